// The scan for lines holding a text gives exactly the lines, indexes and stops that reading
// every line and testing each would, across the 1 MiB pieces the file is read in.
#include "seal/ledger/lines_holding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "scratch_folder.h"
#include "seal/ledger/ledger_lines.h"

namespace seal::testing {
namespace {

using Found = std::vector<std::pair<std::int64_t, std::string>>;

// The quotes are part of the text searched for, so the bare word without them is no match.
constexpr std::string_view NEEDLE = "\"witnesses\"";

// The plain reference for the quicker ways: it tests each line itself. Returning false from the
// callback ends the read, and a stop_after of 0 means no limit. With 2, the first hit returns 1 <
// 2 and reads on, and the second returns false.
Found by_every_line(const std::filesystem::path& file, std::size_t stop_after = 0) {
  Found out;
  for_each_line(file, [&](std::int64_t i, std::string_view line) {
    if (line.find(NEEDLE) == std::string_view::npos) return true;
    out.emplace_back(i, std::string(line));
    return stop_after == 0 || out.size() < stop_after;
  });
  return out;
}

// The callback sees only lines that hold the needle, yet the index must still be the line's number
// in the file, so the scan has to count the lines it skips.
Found by_scan(const std::filesystem::path& file, std::size_t stop_after = 0) {
  Found out;
  for_each_line_holding(file, NEEDLE, [&](std::int64_t i, std::string_view line) {
    out.emplace_back(i, std::string(line));
    return stop_after == 0 || out.size() < stop_after;
  });
  return out;
}

// The same through a copy of the ledger that keeps the needle's lines.
Found by_copy(const std::filesystem::path& file, std::size_t stop_after = 0) {
  // The copy is given two needles and asked for the second, so it must find the lines by needle
  // and not just hand out those of the first.
  LedgerCopy copy(file, {"\"namespace\"", std::string(NEEDLE)});
  Found out;
  for_each_line_holding(copy, NEEDLE, [&](std::int64_t i, std::string_view line) {
    out.emplace_back(i, std::string(line));
    return stop_after == 0 || out.size() < stop_after;
  });
  return out;
}

std::string filler(std::size_t bytes) { return std::string(bytes, 'x'); }

TEST(LinesHolding, GivesWhatEveryLineReadGives) {
  const std::string hit = R"({"kind":"pause","witnesses":{"k":1}})";
  // A body of many short lines, so hits fall on both sides of every piece's end.
  std::string many;
  // Every 997th line is a hit, 61 in all, in about 2.5 MiB of text. The number after each hit
  // makes those lines differ, so a hit reported with another's bytes or index is caught.
  for (int i = 0; i < 60000; ++i) many += (i % 997 == 0 ? hit + std::to_string(i) : filler(40 + i % 7)) + "\n";
  // A line with two hits must be given once, and a cut-off last line counts as a line. In the last
  // case the 1 MiB mark falls four bytes into the hit's text, so the line lies on both sides of
  // it.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no hit", "a\nb\nc\n"},
      {"hit on the first line", hit + "\nb\n"},
      {"two hits on one line", hit + hit + "\nb\n" + hit + "\n"},
      {"empty lines around", "\n\n" + hit + "\n\n"},
      {"cut-off last line that hits", "a\n" + hit},
      {"cut-off last line that misses", hit + "\nabc"},
      {"CR before LF", hit + "\r\nx\r\n" + hit + "\r\n"},
      {"many lines over several pieces", many},
      {"a line longer than a piece", "a\n" + filler(3 << 20) + hit + filler(5) + "\nb\n" + hit + "\n"},
      {"a hit across a piece's end", filler((1 << 20) - 4) + hit + "\n" + hit},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder / "ledger.jsonl";
    write_text(file, c.text);
    EXPECT_EQ(by_scan(file), by_every_line(file));
    // Stopping after two hits must end at the same line in each way of reading, also where the
    // file has fewer than two.
    EXPECT_EQ(by_scan(file, 2), by_every_line(file, 2));
    EXPECT_EQ(by_copy(file), by_every_line(file));
    EXPECT_EQ(by_copy(file, 2), by_every_line(file, 2));
  }
}

// The lines at chosen indexes, and the count of lines, as reading every line gives them.
TEST(LinesAt, GivesWhatEveryLineReadGives) {
  // The lines come to 2,118,878 bytes, just past 2 MiB. Each ends in its own number, so a line
  // given for the wrong index shows up.
  std::string many;
  for (int i = 0; i < 30000; ++i) many += filler(60 + i % 11) + std::to_string(i) + "\n";
  // An index past the last line gives no call and no error: with two lines, 2 and 7 are passed
  // over. In the long text the last line is 29999, so 30000 tests the same edge after several
  // pieces.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::int64_t> wanted;
  } cases[] = {
      {"empty", "", {0, 1}},
      {"first and last", "a\nb\nc\n", {0, 2}},
      {"past the end", "a\nb\n", {1, 2, 7}},
      {"empty lines", "\n\nx\n\n", {0, 1, 2, 3}},
      {"cut-off last line", "a\nb", {1}},
      {"cut-off last line not wanted", "a\nb", {0}},
      {"CR before LF", "a\r\nb\r\n", {0, 1}},
      {"across pieces", many, {0, 9999, 15000, 15001, 29999, 30000}},
      {"a line longer than a piece", "a\n" + filler(3 << 20) + "\nb\nc", {1, 2, 3}},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder / "ledger.jsonl";
    write_text(file, c.text);
    Found expected;
    std::int64_t lines = 0;
    for_each_line(file, [&](std::int64_t i, std::string_view line) {
      // The last index plus one is the count of lines, and it stays 0 for an empty file because
      // the callback never runs.
      lines = i + 1;
      if (std::find(c.wanted.begin(), c.wanted.end(), i) != c.wanted.end()) expected.emplace_back(i, std::string(line));
      return true;
    });
    Found got;
    // The result counts the whole file, not just the lines asked for. For "a\nb" with only index 0
    // wanted it must still be 2, so the read cannot stop at the last wanted line.
    EXPECT_EQ(
        for_each_line_at(file, c.wanted,
                         [&got](std::int64_t i, std::string_view line) { got.emplace_back(i, std::string(line)); }),
        lines);
    EXPECT_EQ(got, expected);
    // None of these texts holds the needle, so the copy must answer by index for lines it did not
    // keep as hits.
    LedgerCopy copy(file, {std::string(NEEDLE)});
    got.clear();
    EXPECT_EQ(
        for_each_line_at(copy, c.wanted,
                         [&got](std::int64_t i, std::string_view line) { got.emplace_back(i, std::string(line)); }),
        lines);
    EXPECT_EQ(got, expected);
  }
}

// A copy held for several reads answers for the file as it is at each read: grown, cut,
// rewritten in place or replaced, it is read again; a needle it keeps no lines for is
// searched in the file itself.
TEST(LedgerCopy, EachReadAnswersForTheFileAsItIsThen) {
  ScratchFolder folder;
  const auto file = folder / "ledger.jsonl";
  const std::string hit = R"({"witnesses":{"k":1}})";
  // The copy is made before the file exists and is used through all the steps below, so what it
  // holds from one step must not leak into the next.
  LedgerCopy copy(file, {std::string(NEEDLE)});
  // Each step compares the copy with a fresh read of the file, both for the needle and by index.
  // The second call of for_each_line_holding and for_each_line_at in the "unchanged" step must
  // give the same answer as the first.
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    Found got;
    for_each_line_holding(copy, NEEDLE, [&](std::int64_t i, std::string_view line) {
      got.emplace_back(i, std::string(line));
      return true;
    });
    EXPECT_EQ(got, by_every_line(file));
    Found rows;
    std::int64_t lines = 0;
    for_each_line(file, [&](std::int64_t i, std::string_view) {
      lines = i + 1;
      return true;
    });
    // With fewer than four lines some of these indexes are past the end, and the count returned
    // must follow the file as it grows and shrinks.
    EXPECT_EQ(for_each_line_at(copy, {0, 2, 3},
                               [&rows](std::int64_t i, std::string_view line) { rows.emplace_back(i, line); }),
              lines);
    Found expected;
    for_each_line(file, [&](std::int64_t i, std::string_view line) {
      if (i == 0 || i == 2 || i == 3) expected.emplace_back(i, std::string(line));
      return true;
    });
    EXPECT_EQ(rows, expected);
  };
  check("missing");
  write_text(file, "a\n" + hit + "\nb\n");
  check("written");
  check("unchanged");
  write_text(file, "a\n" + hit + "\nb\n" + hit + "\n");
  check("grown");
  write_text(file, "a\n" + hit);
  check("cut");
  write_text(file, "c\n" + hit);
  // The new text has the same length as the old, so the size cannot show the change. Moving the
  // time on by five seconds makes it visible even if both writes fell within one tick of the file
  // system's clock.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  check("rewritten in place, same size");
  write_text(folder / "other.jsonl", hit + "\n" + hit + "\nd\ne\n");
  // The rename puts a different file under the same path, where the earlier steps wrote to the one
  // already there.
  std::filesystem::rename(folder / "other.jsonl", file);
  check("replaced");
  Found other;
  for_each_line_holding(copy, "\"d\"", [&](std::int64_t i, std::string_view line) {
    other.emplace_back(i, std::string(line));
    return true;
  });
  EXPECT_TRUE(other.empty());
  for_each_line_holding(copy, "d", [&](std::int64_t i, std::string_view line) {
    other.emplace_back(i, std::string(line));
    return true;
  });
  EXPECT_EQ(other, (Found{{2, "d"}}));
}

// The pieces are sized to the file as it was when the read began; lines appended while it
// reads are read too, every one of them, however far the file grew past that size.
TEST(LinesRead, LinesAddedWhileTheFileIsReadAreReadToo) {
  ScratchFolder folder;
  const auto file = folder / "ledger.jsonl";
  const std::string hit = R"({"kind":"pause","witnesses":{"k":1}})";
  std::string added;
  for (int i = 0; i < 40000; ++i) added += (i % 101 == 0 ? hit : filler(70)) + std::to_string(i) + "\n";
  // The callback appends while the read is under way. Without the flag each line read would add
  // 40,000 more and the read would never end. The temporary stream is flushed before the callback
  // returns, so the lines are in the file when the reader goes on.
  const auto grow_once = [&](bool& grown) {
    if (grown) return;
    grown = true;
    std::ofstream(file, std::ios::app | std::ios::binary) << added;
  };
  // The opening text needs a hit of its own: the scan calls back only for hits, so without one the
  // file would never grow.
  const std::string start = "a\n" + hit + "\nb\n";
  Found all_lines, holding;
  write_text(file, start);
  bool grown = false;
  for_each_line(file, [&](std::int64_t i, std::string_view line) {
    grow_once(grown);
    all_lines.emplace_back(i, std::string(line));
    return true;
  });
  // Writing the opening text again removes the added lines, so the second read also meets a file
  // that grows under it.
  write_text(file, start);
  grown = false;
  for_each_line_holding(file, NEEDLE, [&](std::int64_t i, std::string_view line) {
    grow_once(grown);
    holding.emplace_back(i, std::string(line));
    return true;
  });
  ASSERT_EQ(all_lines.size(), 3u + 40000u);
  // Three opening lines and 40,000 added ones make 40,002 the last index. 39999 leaves 3 when
  // divided by 101, so that line is filler and not a hit.
  EXPECT_EQ(all_lines.back(), (std::pair<std::int64_t, std::string>{40002, filler(70) + "39999"}));
  // The file has stopped growing by now, so this reference read sees the added lines in full.
  EXPECT_EQ(holding, by_every_line(file));
}

TEST(LinesHolding, MissingFileGivesNothingAndALinkIsRefused) {
  ScratchFolder folder;
  EXPECT_TRUE(by_scan(folder / "none.jsonl").empty());
  write_text(folder / "real.jsonl", "\"witnesses\"\n");
  std::filesystem::create_symlink(folder / "real.jsonl", folder / "link.jsonl");
  // The link's target is a good file with a hit, so the refusal comes from the link itself. A
  // missing file, by contrast, reads as one with no lines.
  EXPECT_ANY_THROW(by_scan(folder / "link.jsonl"));
  EXPECT_EQ(for_each_line_at(folder / "none.jsonl", {0}, [](std::int64_t, std::string_view) { FAIL(); }), 0);
  EXPECT_ANY_THROW(for_each_line_at(folder / "link.jsonl", {0}, [](std::int64_t, std::string_view) {}));
  EXPECT_TRUE(by_copy(folder / "none.jsonl").empty());
  EXPECT_ANY_THROW(by_copy(folder / "link.jsonl"));
}

}  // namespace
}  // namespace seal::testing
