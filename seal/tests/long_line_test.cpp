// A ledger line longer than any row is never held whole by a reader of the ledger's lines:
// each hands on a short stand-in instead, and the stand-in reads exactly as the whole line
// does, so every reader, however it came by the line, judges it the same.
#include "seal/ledger/long_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/evidence/pin_view.h"
#include "seal/ledger/ledger_copy.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/lines_holding.h"
#include "seal/store/row_reader.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

constexpr std::string_view HELD_TEXT = "\"witnesses\"";
const std::string ROW = R"({"kind":"pause","witnesses":{"k":1}})";
constexpr std::size_t ROW_MOST = MAX_ROW_BYTES;

// How a reader takes a line: as a row, or as an unreadable line and its text.
std::string judged_line(std::string_view line) {
  const LedgerLine read = LedgerLine::of(line);
  return read.readable() ? "row " + read.json().dump() : "unreadable " + read.unreadable->text;
}

// The file's lines split here, whole.
std::vector<std::string_view> whole_lines(const std::string& text) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    out.push_back(std::string_view(text).substr(from, lf - from));
    from = lf + 1;
  }
  return out;
}

class LongLines : public StoreTest {};

TEST_F(LongLines, EveryReaderHandsOnAShortStandInThatReadsAsTheWholeLine) {
  const std::string x(3u << 20, 'x');
  const std::string crs(2u << 20, '\r');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a long line between rows", ROW + "\n" + std::string(HELD_TEXT) + x + "\n" + ROW + "\n"},
      {"a row followed by many CRs", ROW + "\n" + ROW + crs + "\n" + ROW + "\n"},
      {"a CR where the kept start ends",
       ROW + "\n" + std::string(HELD_TEXT) + std::string(ROW_MOST - HELD_TEXT.size(), 'x') + "\r" + x + "\n"},
      {"a row's length of text, then CRs", std::string(ROW_MOST, 'x') + crs + "\n" + ROW + "\n"},
      {"nothing but CRs", crs + "\n" + ROW + "\n"},
      {"a cut-off long last line", ROW + "\n" + std::string(HELD_TEXT) + x},
      {"a cut-off row followed by CRs", ROW + "\n" + ROW + crs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(store_root());
    const std::filesystem::path file = store().ledger();
    write_text(file, c.text);
    std::vector<std::string> expected;
    std::vector<LedgerLine> whole;
    for (const std::string_view line : whole_lines(c.text)) {
      expected.push_back(judged_line(line));
      whole.push_back(LedgerLine::of(line));
    }
    const auto count = static_cast<std::int64_t>(expected.size());
    std::vector<std::int64_t> every;
    for (std::int64_t i = 0; i < count; ++i) every.push_back(i);

    // Each reader's lines, judged, and never longer than the kept start and a CR.
    std::vector<std::string> lines, holding, at, copied_at, copied_holding, by_index;
    const auto keep = [](std::vector<std::string>& into) {
      return [&into](std::int64_t, std::string_view line) {
        EXPECT_LE(line.size(), LONG_LINE_KEPT + 1);
        into.push_back(judged_line(line));
        return true;
      };
    };
    for_each_line(file, keep(lines));
    for_each_line_holding(file, HELD_TEXT, keep(holding));
    EXPECT_EQ(for_each_line_at(file, every, [&](std::int64_t i, std::string_view line) { keep(at)(i, line); }), count);
    LedgerCopy copy(file, {std::string(HELD_TEXT)});
    for_each_line_holding(copy, HELD_TEXT, keep(copied_holding));
    EXPECT_EQ(for_each_line_at(copy, every, [&](std::int64_t i, std::string_view line) { keep(copied_at)(i, line); }),
              count);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(at, expected);
    EXPECT_EQ(copied_at, expected);
    std::vector<std::string> expected_holding;
    for_each_line(file, [&](std::int64_t, std::string_view line) {
      if (line.find(HELD_TEXT) != std::string_view::npos) expected_holding.push_back(judged_line(line));
      return true;
    });
    EXPECT_EQ(holding, expected_holding);
    EXPECT_EQ(copied_holding, expected_holding);

    // The store's own reads: every row at once, the tree over the lines, and one row again by
    // its index from where the tree's read says it starts.
    std::vector<std::string> rows;
    for (const LedgerLine& line : store().rows())
      rows.push_back(line.readable() ? "row " + line.json().dump() : "unreadable " + line.unreadable->text);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(store().refresh_leaves().root(), tree_of(whole).root());
    RowReader reader(file, store().leaves());
    for (std::int64_t i = 0; i < count; ++i) {
      const LedgerLine line = reader(i);
      by_index.push_back(line.readable() ? "row " + line.json().dump() : "unreadable " + line.unreadable->text);
    }
    EXPECT_EQ(by_index, expected);
    store_.reset();
    std::filesystem::remove_all(store_root());
  }
}

// Read back from its end through a reader that may give fewer bytes where the file ends: a
// line that could be a row comes whole, a longer one as its stand-in, and one cut back while
// it is read as what could be read.
TEST(LongLineRead, ALineIsReadWholeOnlyWhenItCouldBeARow) {
  const auto reading = [](const std::string& file) {
    return [&file](std::int64_t at, std::size_t size) {
      return at >= static_cast<std::int64_t>(file.size()) ? std::string()
                                                          : file.substr(static_cast<std::size_t>(at), size);
    };
  };
  const std::string row_long(LONG_LINE_KEPT, 'r');
  const std::string longer = std::string(LONG_LINE_KEPT + 10, 'y') + std::string(70000, '\r');
  const std::string cr_start = std::string(ROW_MOST, 'z') + "\r" + std::string(10, 'z');
  const struct {
    const char* name;
    std::string file;
    std::int64_t length;
    std::string read;
  } cases[] = {
      {"a short line", "abc", 3, "abc"},
      {"a line of the kept length", row_long, static_cast<std::int64_t>(row_long.size()), row_long},
      {"a longer line ending in CRs", longer, static_cast<std::int64_t>(longer.size()),
       std::string(LONG_LINE_KEPT, 'y') + "\r"},
      {"a CR where the kept start ends", cr_start, static_cast<std::int64_t>(cr_start.size()),
       std::string(ROW_MOST, 'z') + " "},
      {"cut back before its start was read", "abc", static_cast<std::int64_t>(LONG_LINE_KEPT) + 5, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_or_stand_in(c.length, reading(c.file)), c.read);
  }
}

}  // namespace
}  // namespace seal::testing
