// The seal command lines a person pastes: the POSIX shell's quoting as a table of words, the
// PowerShell form as a pure function, and no line where a word cannot be quoted safely.
#include "mcp_door/seal_door/frame/seal_lines.h"

#include <gtest/gtest.h>

#include "door_test_support.h"
#include "mcp_door/seal_door/core/words.h"

namespace door_testing {
namespace {

TEST(SealLines, PosixWordsStandBareOrQuotedByTheShellsRule) {
  struct Case {
    std::string word;
    std::optional<std::string> shown;
  };
  for (const Case& c : std::vector<Case>{
           {"verify", "verify"},
           {"--root", "--root"},
           {"/tmp/a_b-c.d/x,y:z=1+2%@", "/tmp/a_b-c.d/x,y:z=1+2%@"},
           {"", "''"},
           {"my store", "'my store'"},
           {"it's", "'it'\"'\"'s'"},
           {"$HOME", "'$HOME'"},
           {"`date`", "'`date`'"},
           {"a;b", "'a;b'"},
           {"caf\u00e9", "'caf\u00e9'"},
           {"line\nbreak", "'line\nbreak'"},
           {"it\u2019s", std::nullopt},
           {"\u2018x", std::nullopt},
           {"\u201a", std::nullopt},
           {"\u201b", std::nullopt},
           {"\u201c is fine", "'\u201c is fine'"},
           {std::string("a\0b", 3), std::nullopt},
       }) {
    EXPECT_EQ(door::posix_line({"seal", c.word}), c.shown ? std::optional("seal " + *c.shown) : std::nullopt) << c.word;
  }
  // A pasted line gives the shell back exactly the words.
  const std::vector<std::string> words = {"printf", "[%s]", "--root", "it's $x `y` \\z", "--", "a b.md", ""};
  const auto line = door::posix_line(words);
  ASSERT_TRUE(line);
  const Ran echoed = run({"/bin/sh", "-c", *line});
  EXPECT_EQ(echoed.out, "[--root][it's $x `y` \\z][--][a b.md][]");
}

TEST(SealLines, PowerShellWordsAndTheCharactersNoQuotingMakesSafe) {
  EXPECT_EQ(door::powershell_line("C:\\Program Files\\Pelorin\\seal.exe", {"--root", "C:\\x y", "verify", "--", "a-1"}),
            "& 'C:\\Program Files\\Pelorin\\seal.exe' --root 'C:\\x y' verify '--' a-1");
  EXPECT_EQ(door::powershell_line("seal.exe", {"it's", "", "a.md", "REASON"}), "& 'seal.exe' 'it''s' '' 'a.md' REASON");
  for (const std::string& unsafe :
       std::vector<std::string>{"$x", "a`b", "it\u2019s", "\u2018", "\u201a", "\u201b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(door::powershell_line("seal.exe", {"--root", unsafe})) << unsafe;
    EXPECT_FALSE(door::powershell_line(std::string("C:\\") + unsafe + "\\seal.exe", {"verify"})) << unsafe;
  }
}

TEST(SealLines, TheLinesNameTheSealProgramBesideTheDoor) {
  const door::SealLines posix(fs::path("/opt/pelorin"), door::LineShell::posix);
  EXPECT_EQ(posix.seal_line({"--root", "/s", "verify"}), "/opt/pelorin/seal --root /s verify");
  EXPECT_EQ(posix.check_line("verify-bundle", "/s/exports/b.zip"), "/opt/pelorin/seal verify-bundle /s/exports/b.zip");
  EXPECT_EQ(posix.check_line("verify-proof", "/s/it\u2019s.json"), door::NO_SAFE_LINE);
  const door::SealLines windows(fs::path("C:/Pelorin"), door::LineShell::powershell);
  EXPECT_EQ(windows.seal_line({"verify"}), "& 'C:/Pelorin/seal.exe' verify");
  EXPECT_EQ(windows.check_line("verify-proof", "C:/s/$x.json"), door::NO_SAFE_LINE);
  EXPECT_STREQ(door::shell_word(door::LineShell::powershell), "powershell");
  EXPECT_STREQ(door::shell_word(door::line_shell()), "posix");
}

}  // namespace
}  // namespace door_testing
