// The row view a program walks the ledger with: each line read by the library's own row
// reader when it is in the store text form, by the JSON library's reader otherwise, and every
// answer the JSON library's own reading of the line.
#include "seal/public/row_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "seal/public/seal.h"

namespace seal {
namespace {

const RowFields ASKED{"path", "by", "kind", "ts", "sha256", "removes", "finished", "_unreadable"};

std::optional<std::string> text_in(const nlohmann::json& row, const std::string& key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Each line beside the JSON library's reading of it: the fields asked as each line is read,
// and any field looked up afterwards.
TEST(RowLines, EveryLineAnswersAsTheJsonLibraryReadsIt) {
  const std::vector<std::string> lines = {
      // In the store text form: read in one pass, escapes decoded.
      R"({"by":"watcher","chain":"c","path":"a.md","prev":"p","seq":0,"sha256":"ab","size":3,"ts":"t"})",
      R"({"_unreadable":"x","path":"u.md"})",
      R"({"by":"tab\there \"q\" \\ \u0001","kind":"removed","path":"quote\"d.md","removes":"gone.md"})",
      R"({"approved":true,"finished":3,"path":["a"],"reason":"r\u001f"})",
      "{\"by\":\"\xc3\xa9\xf0\x9f\x98\x80\",\"path\":\"caf\xc3\xa9.md\"}",
      R"({})",
      // Not in the form: white space, keys out of order or twice, escapes it never writes,
      // numbers it never writes, a byte order mark, a carriage return, nesting deeper than
      // it follows.
      R"({"path": "a.md", "by": "watcher"})",
      R"({"path":"b.md","by":"x"})",
      R"({"path":"first.md","path":"second.md"})",
      R"({"p\u0061th":"escaped-name.md","by":"\u00e9"})",
      R"({"n":1.5,"path":"float.md"})",
      R"({"n":12345678901234567890123,"path":"big.md"})",
      "\xEF\xBB\xBF{\"path\":\"bom.md\"}",
      "{\"path\":\"cr.md\"}\r",
      "{\"deep\":" + std::string(40, '[') + std::string(40, ']') + ",\"path\":\"deep.md\"}",
      // No object at all.
      R"({"n":1e400})",
      R"([{"path":"a.md"}])",
      R"({"path":"cut)",
      "not a row",
      "",
  };
  const RowLineReader reader(ASKED);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::string arena;
    const RowLine row = reader.read(line, arena);
    const nlohmann::json full = nlohmann::json::parse(line, nullptr, false);
    const bool object = !full.is_discarded() && full.is_object();
    EXPECT_EQ(row.line(), line);
    ASSERT_EQ(row.is_object(), object);
    if (!object) {
      EXPECT_TRUE(row.json().is_null());
      EXPECT_FALSE(row.has("path"));
      for (std::size_t i = 0; i < ASKED.size(); ++i) EXPECT_FALSE(row.has(i));
      continue;
    }
    EXPECT_EQ(row.json(), full);
    for (std::size_t i = 0; i < ASKED.size(); ++i) {
      const std::string key(ASKED[i]);
      EXPECT_EQ(row.text(i), text_in(full, key)) << key;
      EXPECT_EQ(row.has(i), full.contains(key)) << key;
    }
    for (const std::string key : {"path", "by", "reason", "approved", "n", "size", "missing"}) {
      EXPECT_EQ(row.text(key), text_in(full, key)) << key;
      EXPECT_EQ(row.has(key), full.contains(key)) << key;
      const auto found = full.find(key);
      EXPECT_EQ(row.boolean(key),
                found != full.end() && found->is_boolean() ? std::optional(found->get<bool>()) : std::nullopt)
          << key;
    }
  }
}

// A row the store wrote is a view of its line: nothing of it is copied, not even its texts,
// unless an escape had to be decoded.
TEST(RowLines, RowsTheStoreWroteAreViewsOfTheirLines) {
  testing::ScratchFolder folder;
  Store store(folder.path() / "store");
  store.write("notes/a.md", "one");
  store.pause("two\nlines");
  std::string bytes;
  {
    std::ifstream in(store.ledger(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t lf = bytes.find('\n');
  const std::string_view first(bytes.data(), lf);
  const std::string_view second(bytes.data() + lf + 1, bytes.size() - lf - 2);
  const RowLineReader reader(RowFields{"path", "sha256", "reason"});
  std::string arena;
  const RowLine a = reader.read(first, arena);
  EXPECT_EQ(a.text(0), "notes/a.md");
  EXPECT_GE(a.text(0)->data(), bytes.data());
  EXPECT_LT(a.text(0)->data(), bytes.data() + bytes.size());
  EXPECT_EQ(a.text(1), sha256_hex("one"));
  EXPECT_FALSE(a.has(2));
  EXPECT_TRUE(arena.empty());
  const RowLine b = reader.read(second, arena);
  EXPECT_FALSE(b.has(0));
  EXPECT_EQ(b.text(2), "two\nlines");
  EXPECT_EQ(arena, "two\nlines");

  // Moved onto a copy of the bytes and of the arena, the row reads the copy.
  const std::string copy = bytes;
  const std::string arena_copy = arena;
  RowLine moved = b;
  moved.move_to(bytes.data(), copy.data(), arena_copy);
  EXPECT_EQ(moved.line().data(), copy.data() + lf + 1);
  EXPECT_EQ(moved.text(2)->data(), arena_copy.data());
  EXPECT_EQ(moved.text("kind"), "pause");
}

// The prefix test of a field answers as its text does: escaped texts, texts shorter than the
// bytes kept or than the prefix, values that are no text, prefixes of every length.
TEST(RowLines, APrefixTestAnswersAsTheText) {
  const std::vector<std::string> lines = {
      R"({"path":"connect/guards/a.json"})",
      R"({"path":"conn"})",
      R"({"path":""})",
      R"({"path":"quar\u0061ntine/y.md"})",
      R"({"path":"\u00e9t\u00e9"})",
      R"({"path":3})",
      R"({"by":"connect/x","path":"co"})",
      "not a row",
  };
  const std::vector<std::string_view> prefixes = {
      "", "c", "co", "con", "conn", "conne", "connect/guards/", "quarantine/", "\xC3\xA9t", "x"};
  const RowLineReader reader(RowFields{"path", "by"});
  for (const std::string& line : lines) {
    std::string arena;
    const RowLine row = reader.read(line, arena);
    for (std::size_t field : {0u, 1u}) {
      for (std::string_view prefix : prefixes) {
        const std::optional<std::string_view> text = row.text(field);
        EXPECT_EQ(row.text_starts_with(field, prefix), text && text->starts_with(prefix))
            << line << " / " << field << " / " << prefix;
      }
    }
  }
}

TEST(RowLines, AReaderAsksAtMostEightFields) {
  EXPECT_THROW(RowFields({"a", "b", "c", "d", "e", "f", "g", "h", "i"}), std::logic_error);
  EXPECT_EQ(RowFields({"a", "b"}).size(), 2u);
}

}  // namespace
}  // namespace seal
