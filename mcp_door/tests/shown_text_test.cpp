// How the door shows a value it was given inside its sentences: escaped where it does not
// print, whole where it does, and cut to a line's worth where it was refused.
#include "mcp_door/seal_door/core/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace door_testing {
namespace {

using namespace std::string_literals;

TEST(ShownText, WhatDoesNotPrintIsEscapedAndNothingElseChanges) {
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"todo.txt", "todo.txt"},
      {"caf\u00e9/\u65e5\u8a18.md", "caf\u00e9/\u65e5\u8a18.md"},
      {"it's a \\ \"note\"", "it's a \\ \"note\""},
      {"abc\0def.txt"s, "abc\\x00def.txt"},
      {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"line\u2028break\u200bwidth", "line\\u2028break\\u200bwidth"},
      {"bad \xff byte", "bad \\xff byte"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(door::shown(c.given), c.shown) << c.shown;
    EXPECT_EQ(door::shown_cut(c.given), c.shown) << "short values are never cut: " << c.shown;
  }
}

TEST(ShownText, ALongValueIsCutAtACharactersEdgeNeverInsideAnEscape) {
  const struct {
    std::string given;
    std::size_t most;
    std::string shown;
  } cases[] = {
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcdefghij..."},
      {"\u00e9\u00e9\u00e9\u00e9", 7, "\u00e9\u00e9\u00e9..."},  // 8 bytes: the fourth would be split
      {"aaaaa\0bbbbbb"s, 7, "aaaaa..."},                         // \x00 would run to byte 9
      {"aaaaa\0bbbbbb"s, 9, "aaaaa\\x00..."},
      {"aa\0"s, 4, "aa..."},  // short in bytes, longer once escaped
  };
  for (const auto& c : cases) EXPECT_EQ(door::shown_cut(c.given, c.most), c.shown) << c.shown;
  // A value of megabytes costs a line: only its start is read.
  const std::string huge(10 * 1024 * 1024, 'x');
  const std::string shown = door::shown_cut(huge);
  EXPECT_EQ(shown, std::string(door::SHOWN_VALUE_BYTES, 'x') + "...");
}

}  // namespace
}  // namespace door_testing
