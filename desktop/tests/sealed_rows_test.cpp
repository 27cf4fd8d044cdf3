#include "desktop/pelorin_desktop/store/sealed_rows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "program_run.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// What the JSON library's own reader makes of a line: an object, or nothing.
std::optional<nlohmann::json> full_parse(std::string_view line) {
  nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
  if (row.is_discarded() || !row.is_object()) return std::nullopt;
  return row;
}

// Each line read as a view beside the JSON library's reading of it: the same lines are rows,
// and every field the view gives is the library's.
TEST(LedgerRowView, ReadsEachLineAsTheJsonReaderDoes) {
  const std::vector<std::string> lines = {
      R"({"path": "a.md", "by": "watcher", "sha256": "ab", "size": 3})",
      R"({})",
      R"(  {"path" : "b.md" , "kind":"removed"}  )",
      "{\"path\": \"c.md\"}\r",
      "\xEF\xBB\xBF{\"path\": \"bom.md\"}",
      R"({"path": "tab\there", "by": "\u00e9\ud83d\ude00", "ts": "x\/y\\z\"q"})",
      R"({"p\u0061th": "escaped-name.md"})",
      R"({"path": "first.md", "path": "second.md"})",
      R"({"path": "text.md", "path": 7})",
      R"({"path": ["a"], "by": {"x": [1, 2, {"y": null}]}, "kind": true})",
      R"({"n": -0.5e-3, "m": 12345678901234567890123, "k": 1E+2, "z": 0})",
      R"({"n": 1e400})",
      R"({"n": -1e309})",
      R"({"n": 1e-400})",
      "{\"n\": 1" + std::string(320, '0') + "}",
      R"({"n": 01})",
      R"({"n": 1.})",
      R"({"n": .5})",
      R"({"n": -})",
      R"({"a": 1,})",
      R"({"a": [1,]})",
      R"({"a" 1})",
      R"({"a": 1} x)",
      R"({"a": "\ud800"})",
      R"({"a": "\udc00"})",
      R"({"a": "\ud800\u0041"})",
      R"({"a": "\x"})",
      R"({"a": "\u00G0"})",
      "{\"a\": \"\x01\"}",
      "{\"a\": \"\xC0\x80\"}",
      "{\"a\": \"\xED\xA0\x80\"}",
      "{\"a\": \"\xF4\x90\x80\x80\"}",
      "{\"a\": \"\xE2\x82\xAC\"}",
      "{\"a\": \"\xF0\x9F\x98\x80\"}",
      std::string("{\"a\": \"\0\"}", 10),
      std::string("{\"path\": \"nul.md\"} \0 after", 26),
      std::string("{\"a\": 1\0}", 9),
      std::string("\0{}", 3),
      R"({"a": tru})",
      R"({"a": nul, "b": 1})",
      R"([{"path": "a.md"}])",
      R"("path")",
      R"(not a row)",
      "",
      R"({"_unreadable": "x", "path": "u.md"})",
      R"({"finished": 3, "removes": "gone.md"})",
      "{\"deep\": " + std::string(300, '[') + std::string(300, ']') + "}",
      "{\"deep\": " + std::string(300, '[') + std::string(299, ']') + "}",
      R"({"a": {"b": [1, {"c": {}}], "d": []}, "path": "after.md"})",
      R"({"a": {"b" : [ 1 , 2 ] } , "path" : "spaced.md" })",
      R"({"a": {"b": 1,}})",
      R"({"a": {1: 2}})",
  };
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  const LedgerRows rows = ledger_rows(bytes);
  ASSERT_EQ(rows->size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i) + ": " + lines[i]);
    const LedgerRow& row = (*rows)[i];
    const std::optional<nlohmann::json> full = full_parse(lines[i]);
    EXPECT_EQ(row.line(), lines[i]);
    ASSERT_EQ(row.is_object(), full.has_value());
    EXPECT_EQ(reads_as_object(lines[i]), full.has_value());
    if (!full) {
      EXPECT_FALSE(row.readable());
      EXPECT_EQ(row.json(), (nlohmann::json{{"_unreadable", lines[i]}}));
      EXPECT_EQ(row.path(), std::nullopt);
      continue;
    }
    EXPECT_EQ(row.json(), *full);
    EXPECT_EQ(row.readable(), !full->contains("_unreadable"));
    for (const std::string key : {"path", "by", "kind", "ts", "sha256", "removes", "finished"}) {
      const auto found = full->find(key);
      const std::optional<std::string> expected =
          found != full->end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
      EXPECT_EQ(row.text(key), expected) << key;
      EXPECT_EQ(row.has(key), found != full->end()) << key;
    }
    EXPECT_EQ(row.path(), full->contains("path") && (*full)["path"].is_string()
                              ? std::optional<std::string>((*full)["path"].get<std::string>())
                              : std::nullopt);
    EXPECT_EQ(row.has(RowField::finished), full->contains("finished"));
  }
  // Spot checks of what the table holds.
  EXPECT_EQ((*rows)[5].path(), "tab\there");
  EXPECT_EQ((*rows)[5].by(), "\u00e9\U0001F600");
  EXPECT_EQ((*rows)[6].path(), "escaped-name.md");
  EXPECT_EQ((*rows)[7].path(), "second.md");
  EXPECT_EQ((*rows)[8].path(), std::nullopt);
  EXPECT_FALSE((*rows)[44].readable());
  EXPECT_TRUE((*rows)[44].is_object());
}

TEST(LedgerRowView, OtherFieldsAreLookedUpOnRequest) {
  const LedgerRows rows = ledger_rows(
      R"({"approved": true, "reason": "r\u00e9", "set_aside_from": "notes/a.md", "approved": false, "size": 3})"
      "\n");
  const LedgerRow& row = rows->front();
  EXPECT_EQ(row.boolean("approved"), false);
  EXPECT_EQ(row.boolean("size"), std::nullopt);
  EXPECT_EQ(row.text("reason"), "r\u00e9");
  EXPECT_EQ(row.text("size"), std::nullopt);
  EXPECT_TRUE(row.has("size"));
  EXPECT_FALSE(row.has("missing"));
  EXPECT_EQ(ledger_rows("")->size(), 0u);
  EXPECT_EQ(ledger_rows("\n")->size(), 1u);
}

// The newest row naming a path is the last one, whatever lies after it; a line that is no row,
// a path that is not text and a path that only starts alike never count.
TEST(LedgerRowView, TheNewestRowOnAPathIsTheLastThatNamesIt) {
  const LedgerRows rows = ledger_rows(
      "{\"path\": \"a.md\", \"by\": \"agent\"}\n"
      "{\"path\": \"a.md\", \"by\": \"person\"}\n"
      "{\"path\": \"a.md.old\", \"by\": \"watcher\"}\n"
      "{\"path\": [\"a.md\"], \"by\": \"watcher\"}\n"
      "not a row a.md\n");
  const LedgerRow* newest = newest_row_on(*rows, "a.md");
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest, &(*rows)[1]);
  EXPECT_EQ(newest->by(), "person");
  EXPECT_EQ(newest_row_on(*rows, "b.md"), nullptr);
  EXPECT_EQ(newest_row_on(*ledger_rows(""), "a.md"), nullptr);
}

class LedgerRowCache : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    fs::create_directories(folder.path() / "sealed");
    std::ofstream(folder.path() / "sealed/ledger.jsonl", std::ios::binary | std::ios::trunc) << bytes;
  }
  testing::TempFolder folder;
  Engine engine{folder.path()};
};

// A ledger that only grew keeps the rows already read: only the lines after the old bytes are
// read, a last line that had no line feed yet is read again, and a change anywhere before the
// new bytes reads everything.
TEST_F(LedgerRowCache, AGrownLedgerReadsOnlyItsNewLines) {
  const std::string a = R"({"path": "a.md"})"
                        "\n";
  const std::string b = R"({"path": "b\u002emd"})"
                        "\n";
  write(a + b);
  ASSERT_EQ(sealed_rows(engine)->size(), 2u);
  const std::uint64_t whole = ledger_parses(engine);
  const std::uint64_t read = ledger_lines_read(engine);

  write(a + b +
        R"({"path": "c.md"})"
        "\n");
  LedgerRows rows = sealed_rows(engine);
  EXPECT_EQ(ledger_parses(engine), whole);
  EXPECT_EQ(ledger_lines_read(engine), read + 1);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].path(), "a.md");
  EXPECT_EQ((*rows)[1].path(), "b.md");
  EXPECT_EQ((*rows)[2].path(), "c.md");

  // A cut-off line, then the same line finished: read again whole.
  write(a + b +
        R"({"path": "c.md"})"
        "\n"
        R"({"path": "d)");
  rows = sealed_rows(engine);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_FALSE((*rows)[3].is_object());
  write(a + b +
        R"({"path": "c.md"})"
        "\n"
        R"({"path": "d.md"})"
        "\n");
  const LedgerRows finished = sealed_rows(engine);
  ASSERT_EQ(finished->size(), 4u);
  EXPECT_EQ((*finished)[3].path(), "d.md");
  EXPECT_EQ(ledger_parses(engine), whole);
  // The rows handed out before stay as they were read.
  EXPECT_FALSE((*rows)[3].is_object());
  EXPECT_EQ((*rows)[1].path(), "b.md");

  // A byte changed before the new ones: everything read again.
  write(R"({"path": "A.md"})"
        "\n" +
        b +
        R"({"path": "c.md"})"
        "\n"
        R"({"path": "d.md"})"
        "\n" +
        a);
  rows = sealed_rows(engine);
  EXPECT_EQ(ledger_parses(engine), whole + 1);
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ((*rows)[0].path(), "A.md");
  EXPECT_EQ((*rows)[4].path(), "a.md");
}

// Rows read from bytes the caller read itself are kept: the next look that finds the ledger
// holding exactly those bytes reads no row again. The look compares every byte, piece by piece:
// one byte changed far into a large ledger, or the ledger cut, reads everything again.
TEST_F(LedgerRowCache, RowsOfBytesReadByTheCallerAreKeptUntilAnyByteDiffers) {
  std::string bytes;
  for (int i = 0; bytes.size() < 600 * 1024; ++i) {
    bytes += R"({"path": "note-)" + std::to_string(i) + R"(.md", "by": "watcher", "pad": ")" + std::string(100, 'x') +
             "\"}\n";
  }
  write(bytes);
  const LedgerRows primed = sealed_rows_read(engine, bytes);
  const std::uint64_t whole = ledger_parses(engine);
  const std::uint64_t read = ledger_lines_read(engine);
  EXPECT_EQ(sealed_rows(engine).get(), primed.get());
  EXPECT_EQ(ledger_parses(engine), whole);
  EXPECT_EQ(ledger_lines_read(engine), read);

  // The same size, one byte changed past the first pieces.
  std::string changed = bytes;
  const std::size_t at = changed.rfind("note-");
  changed[at] = 'N';
  write(changed);
  const LedgerRows again = sealed_rows(engine);
  EXPECT_EQ(ledger_parses(engine), whole + 1);
  ASSERT_EQ(again->size(), primed->size());
  EXPECT_TRUE(again->back().path()->starts_with("Note-"));
  EXPECT_TRUE(primed->back().path()->starts_with("note-"));

  // Cut short by its last line.
  const std::string cut = changed.substr(0, changed.rfind('\n', changed.size() - 2) + 1);
  write(cut);
  EXPECT_EQ(sealed_rows(engine)->size(), primed->size() - 1);
  EXPECT_EQ(ledger_parses(engine), whole + 2);
  EXPECT_EQ(ledger_bytes(engine), cut);
}

// A ledger of many megabytes (its room asked for in large pages) is read whole, every byte.
TEST_F(LedgerRowCache, ALedgerOfManyMegabytesIsReadWhole) {
  std::string bytes;
  const std::string pad(200, 'y');
  for (int i = 0; bytes.size() < (std::size_t{9} << 20) + 12345; ++i) {
    bytes += R"({"path": "n)" + std::to_string(i) + R"(.md", "pad": ")" + pad + "\"}\n";
  }
  bytes += R"({"path": "last)";
  write(bytes);
  EXPECT_EQ(ledger_bytes(engine), bytes);
  const LedgerRows rows = sealed_rows(engine);
  EXPECT_EQ(static_cast<std::size_t>(whole_lines(*rows)), rows->size() - 1);
  EXPECT_EQ(rows->front().path(), "n0.md");
  EXPECT_FALSE(rows->back().is_object());
}

// Rows pinned for one verdict are given on the pinning thread alone, and only while the pin
// stands; then the ledger is looked at again.
TEST_F(LedgerRowCache, PinnedRowsStandOnTheirThreadWhileThePinStands) {
  write(R"({"path": "a.md"})"
        "\n");
  const LedgerRows read = sealed_rows(engine);
  write(R"({"path": "b.md"})"
        "\n");
  {
    const PinnedRows pin(engine, read);
    EXPECT_EQ(sealed_rows(engine).get(), read.get());
    testing::TempFolder other;
    Engine elsewhere_engine(other.path());
    EXPECT_TRUE(sealed_rows(elsewhere_engine)->empty());
    LedgerRows elsewhere;
    std::thread([&] { elsewhere = sealed_rows(engine); }).join();
    ASSERT_EQ(elsewhere->size(), 1u);
    EXPECT_EQ(elsewhere->front().path(), "b.md");
  }
  EXPECT_EQ(sealed_rows(engine)->front().path(), "b.md");
}

TEST(LedgerRowView, WholeLinesLeaveOutOnlyALastLineCutOff) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"", 0}, {"\n", 1}, {"a\n", 1}, {"a\nb", 1}, {"a\nb\n", 2}, {"a\n\n", 2}, {"a", 0}, {"{\"path\": \"a\"}\n{", 1},
  };
  for (const auto& [bytes, whole] : cases) {
    EXPECT_EQ(whole_lines(*ledger_rows(bytes)), whole) << bytes;
  }
}

// The path's prefix test, turning rows away on the first bytes kept in the row, answers as the
// path's own text does: escaped paths, paths shorter than their first bytes or than the prefix,
// paths that are no text, lines that are no object, prefixes of every length.
TEST(LedgerRowView, ThePathsPrefixTestAnswersAsItsText) {
  const std::string lines = R"({"path": "connect/guards/a.json"}
{"path": "conn"}
{"path": "co"}
{"path": ""}
{"path": "quarantine/x/m.md", "by": "watcher"}
{"path": "quar\u0061ntine/y.md"}
{"p\u0061th": "connect/guards/b.json"}
{"path": "\u00e9t\u00e9/\u00e9"}
{"path": 3}
{"path": "a", "path": "connect/z"}
{"_unreadable": "x", "path": "connect/guards/c"}
not a row
{"path": "connect/guards/cut
)";
  const std::vector<std::string_view> prefixes = {
      "", "c", "co", "con", "conn", "conne", "connect/guards/", "quarantine/", "\xC3\xA9t", "\xC3\xA9t\xC3\xA9/", "x"};
  const LedgerRows rows = ledger_rows(lines);
  ASSERT_EQ(rows->size(), 13u);
  for (const LedgerRow& row : *rows) {
    for (std::string_view prefix : prefixes) {
      const std::optional<std::string_view> path = row.path();
      EXPECT_EQ(row.path_starts_with(prefix), path && path->starts_with(prefix)) << row.line() << " / " << prefix;
    }
  }
  EXPECT_TRUE((*rows)[5].path_starts_with("quarantine/"));
  EXPECT_TRUE((*rows)[9].path_starts_with("connect/"));
}

// The bytes of rows are every byte they were read from, a last line cut off or not, and a
// ledger that grew is given whole, the old rows moved onto its new bytes.
TEST(LedgerRowView, TheBytesOfRowsAreTheBytesTheyWereReadFrom) {
  for (const std::string bytes :
       {"", "\n", "a\n", "a\nb", "a\nb\n", "a\n\n", "a", "{\"path\": \"a\"}\n{", "\xEF\xBB\xBF{}\n"}) {
    const LedgerRows rows = ledger_rows(bytes);
    EXPECT_EQ(bytes_of(*rows), bytes) << bytes;
  }
}

TEST_F(LedgerRowCache, TheBytesOfAGrownLedgersRowsAreTheWholeFile) {
  write(R"({"path": "a.md"})"
        "\n{\"path\": \"b");
  EXPECT_EQ(bytes_of(*sealed_rows(engine)), ledger_bytes(engine));
  write(R"({"path": "a.md"})"
        "\n{\"path\": \"b.md\"}\n{\"path\": \"c.md\"}\n");
  const LedgerRows grown = sealed_rows(engine);
  ASSERT_EQ(grown->size(), 3u);
  EXPECT_EQ(bytes_of(*grown), ledger_bytes(engine));
}

}  // namespace
}  // namespace desktop
