/*
 * Checks the rules for a ledger row from its fields up to its place at the end of a file. The
 * first tests work on values in memory: timestamps, the field types each kind demands, whether a
 * row leaves the ledger paused, and the cadence limits. The TipFile tests write exact bytes to a
 * scratch file and read its end through a descriptor, first as a row with its next seq, then as a
 * raw last line. The size limit MAX_ROW_BYTES links the two halves: reading refuses a longer last
 * line, and fits refuses a new row that could become one.
 */
#include "seal/ledger/ledger_row.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/ledger/new_row.h"
#include "seal/ledger/row_value.h"
#include "seal/ledger/timestamp.h"
#include "seal/verify/cadence.h"

namespace seal {
namespace {

TEST(Timestamp, ValidFormAndRealMoments) {
  // 2024 is a leap year, so 29 February is a real day, and the last text is the final microsecond
  // of a year.
  for (const char* ok : {"2024-02-29T00:00:00.000000Z", "0001-01-01T00:00:00.000000Z", "2026-12-31T23:59:59.999999Z"})
    EXPECT_TRUE(valid_ts(std::string_view(ok))) << ok;
  // Each text breaks one rule: a day, month, hour or second that does not exist, five fraction
  // digits instead of six, no Z, an offset in place of Z, or the year 0. The offset form names the
  // same moment as Z and is still refused, because a time has one spelling.
  for (const char* bad :
       {"2023-02-29T00:00:00.000000Z", "2026-01-01T24:00:00.000000Z", "2026-01-01T00:00:60.000000Z",
        "2026-01-01T00:00:00.00000Z", "2026-01-01T00:00:00.000000", "2026-01-01T00:00:00.000000+00:00",
        "0000-01-01T00:00:00.000000Z", "2026-13-01T00:00:00.000000Z", "2026-04-31T00:00:00.000000Z"})
    EXPECT_FALSE(valid_ts(std::string_view(bad))) << bad;
  EXPECT_FALSE(valid_ts(Json(5)));
  // The fraction 000123 must come back with its leading zeros, so this catches a lost microsecond
  // as well as lost padding.
  Moment m = parse_ts("2026-10-17T09:00:00.000123Z");
  EXPECT_EQ(format_ts(m), "2026-10-17T09:00:00.000123Z");
  EXPECT_THROW(parse_ts("2026-10-17"), std::invalid_argument);
}

TEST(RowKinds, TypeProblemsInTheirOrder) {
  // Each field here has a wrong value for a correction. The size is a boolean, which must not pass
  // as the number 1, and the result lists the five problems together instead of stopping at the
  // first.
  Row bad = {{"sha256", "ABC"}, {"size", true}, {"reason", 5}, {"corrects", 1}, {"unsealed", false}};
  EXPECT_EQ(type_problems("correction", bad),
            (std::vector<std::string>{"sha256 as 64 lowercase hex characters", "size as a whole number 0 or more",
                                      "reason as text", "corrects as text or null", "unsealed as true"}));
  // The same bad fields raise nothing on a heartbeat, since the kind decides which fields are
  // judged.
  EXPECT_TRUE(type_problems("heartbeat", bad).empty());
  // A resume's reason need not be text, but a value that counts as empty, such as 0, is refused.
  // The empty text in the next check passes, because it is text.
  EXPECT_EQ(type_problems("resume", Json{{"reason", 0}}),
            std::vector<std::string>{"reason as text, or another value that is not empty, false, zero, or null"});
  EXPECT_TRUE(type_problems("resume", Json{{"reason", ""}}).empty());
  EXPECT_TRUE(type_problems("pause", Json{{"reason", ""}}).empty());
  EXPECT_EQ(type_problems("write", Json{{"size", -1}}), std::vector<std::string>{"size as a whole number 0 or more"});
  // An unknown kind throws; an empty list would read as a row with no problems.
  EXPECT_THROW(type_problems("nope", Json::object()), std::invalid_argument);
  EXPECT_EQ(kind_of(Json{{"ts", "x"}}), "write");
  // A note row needs both a fitting kind and a path that is text. The pause fails on its kind, and
  // the last row, a write by default, fails on its numeric path.
  EXPECT_TRUE(is_note_row(Json{{"kind", "removed"}, {"path", "a"}}));
  EXPECT_FALSE(is_note_row(Json{{"kind", "pause"}, {"path", "a"}}));
  EXPECT_FALSE(is_note_row(Json{{"path", 3}}));
}

TEST(RowKinds, PausedAtTheTip) {
  // A null row is not paused. The cast gives the null the type of a row pointer.
  EXPECT_FALSE(paused_at(static_cast<const RowValue*>(nullptr)));
  const RowValue pause = RowValue::of(Row{{"kind", "pause"}});
  EXPECT_TRUE(paused_at(&pause));
  // These rows have no kind, so unsealed alone makes them paused, and it counts by its truth: 1
  // and "x" work like true.
  for (Json v : {Json(true), Json(1), Json("x")}) {
    const RowValue r = RowValue::of(Row{{"unsealed", v}});
    EXPECT_TRUE(paused_at(&r));
  }
  // The values that count as false, the empty array among them, leave the ledger unpaused even
  // though the field is present.
  for (Json v : {Json(false), Json(0), Json(""), Json(nullptr), Json::array()}) {
    const RowValue r = RowValue::of(Row{{"unsealed", v}});
    EXPECT_FALSE(paused_at(&r)) << r.text();
  }
  // A pause exempts only if its reason holds something besides white space. U+3000, the
  // ideographic space, counts as white space too, so a test for ASCII blanks alone would not do.
  EXPECT_TRUE(exempting_pause(RowValue::of(Json{{"kind", "pause"}, {"reason", " x "}}).view()));
  EXPECT_FALSE(exempting_pause(RowValue::of(Json{{"kind", "pause"}, {"reason", " \t\u3000"}}).view()));
}

TEST(RowKinds, WindowText) {
  // The reason is written as a JSON string: quotes and the line break are escaped, while the
  // accented letter stays raw. The count also picks between "write" and "writes".
  EXPECT_EQ((Window{3, 7, 1, "a \"b\"\n\u00e9"}.text()),
            "unsealed window: row 3 to row 7, 1 write inside, reason: \"a \\\"b\\\"\\n\u00e9\"");
  EXPECT_EQ((Window{3, std::nullopt, 2, ""}.text()),
            "unsealed window: row 3 to still open, 2 writes inside, reason: \"\"");
}

// The setting's text is read at the program's entry and handed down; here it is handed in.
TEST(Cadence, SettingTightensNeverLoosens) {
  EXPECT_EQ(cadence_from_setting(std::nullopt), 3600);
  // The setting can only lower the limit: 60 is kept, while 7200 comes down to 3600.
  for (auto [text, want] : std::vector<std::pair<const char*, int>>{{"60", 60}, {"7200", 3600}, {"3600", 3600}})
    EXPECT_EQ(cadence_from_setting(std::string(text)), want) << text;
  // An empty text is refused, unlike a setting that is absent, which gives 3600.
  for (const char* bad : {"0", "-5", "1.5", "", "abc"})
    EXPECT_THROW(cadence_from_setting(std::string(bad)), std::invalid_argument) << bad;
  // The loop above already requires "0" to throw, so this block only has to pin the message.
  try {
    cadence_from_setting(std::string("0"));
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "SEAL_PIN_INTERVAL_SECONDS must be a positive number of seconds");
  }
  EXPECT_EQ(judged_cadence(Json(60)), 60);
  EXPECT_EQ(judged_cadence(Json(99999)), 3600);
  EXPECT_EQ(judged_cadence(), 3600);
  // The value true must be refused by its JSON type, since as a number it would pass for a cadence
  // of 1.
  for (Json bad : {Json(0), Json(true), Json(1.5), Json(-1)})
    EXPECT_THROW(judged_cadence(bad), std::invalid_argument) << bad;
  try {
    judged_cadence(Json(true));
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "the cadence must be a whole number of seconds above zero, not true");
  }
}

// A ledger file in a fresh temporary folder, opened for reading.
class TipFile : public ::testing::Test {
 protected:
  // The process id and the test's name keep test runs and the tests of this fixture out of each
  // other's folders.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("seal-tip-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call rewrites the same file in place, so a descriptor from an earlier call then reads the
  // new bytes. Finish with one before making the next.
  int open_with(const std::string& bytes) {
    auto p = dir_ / "ledger.jsonl";
    // The stream is a temporary, closed and flushed at the end of this statement, so the bytes are
    // in the file before it is opened.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    int fd = ::open(p.c_str(), O_RDONLY);
    fds_.push_back(fd);
    return fd;
  }
  // An empty result means that tip_of accepted the bytes. Exceptions other than Refused pass
  // through and fail the test.
  std::string refusal(const std::string& bytes) {
    try {
      tip_of(open_with(bytes));
    } catch (const Refused& e) {
      return e.what();
    }
    return "";
  }
  ~TipFile() override {
    // The destructor runs after TearDown, so the descriptors outlive the folder, which POSIX
    // allows for removed files.
    for (int fd : fds_) ::close(fd);
  }
  std::vector<int> fds_;
};

TEST_F(TipFile, ReadsTheLastRowAndItsSeq) {
  EXPECT_FALSE(tip_of(open_with("")).has_value());
  EXPECT_EQ(next_seq(open_with(""), std::nullopt), 0);
  // The tip is the row with seq 1: its CR LF and the empty line after it are passed over, and the
  // next seq is 1 + 1 = 2.
  int fd = open_with("{\"seq\":0}\n{\"seq\":1,\"x\":\"y\"}\r\n\n");
  auto tip = tip_of(fd);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->json()["x"], "y");
  EXPECT_EQ(next_seq(fd, tip), 2);
  // An older ledger without seq counts its lines; a cut-off last line counts too.
  int old = open_with("{\"a\":1}\n{\"a\":2}\n{\"a\":3}");
  auto old_tip = tip_of(old);
  EXPECT_EQ(next_seq(old, old_tip), 3);
}

TEST_F(TipFile, RefusesEndsTheStoreNeverWrote) {
  const std::string not_row = "the ledger tip is not a valid row, run verify";
  // Valid JSON is not enough, since a row must be an object.
  EXPECT_EQ(refusal("[1]\n"), not_row);
  EXPECT_EQ(refusal("\n\r\n"), not_row);
  // A broken last line is refused; the good row before it is not taken in its place.
  EXPECT_EQ(refusal("{\"a\":1}\n{broken"), not_row);
  // The braces, key and quotes take 8 bytes, so the row is exactly MAX_ROW_BYTES long, and the one
  // filled with MAX_ROW_BYTES - 7 is one byte over.
  std::string exact = "{\"a\":\"" + std::string(MAX_ROW_BYTES - 8, 'x') + "\"}";
  ASSERT_EQ(exact.size(), MAX_ROW_BYTES);
  EXPECT_TRUE(tip_of(open_with("{}\n" + exact + "\n")).has_value());
  std::string longer = "{\"a\":\"" + std::string(MAX_ROW_BYTES - 7, 'x') + "\"}";
  EXPECT_EQ(refusal("{}\n" + longer + "\n"),
            "the ledger's last line is longer than 1048576 bytes, so it is not a row the store wrote, run verify");
  EXPECT_EQ(
      refusal("{}\n" + std::string(MAX_ROW_BYTES + 5000, '\n')),
      "the ledger ends in more than 1048576 bytes of empty lines, so its end is not one the store wrote, run verify");
  // A long run of empty lines within the limit is still crossed to reach the row before it.
  EXPECT_TRUE(tip_of(open_with("{}\n" + std::string(MAX_ROW_BYTES - 5000, '\n'))).has_value());
}

// Unlike tip_of, last_line_of does not pass over empty lines or parse anything: "{\"a\":1}\n\n"
// gives an empty last line. Its limit covers the line without its ending, so a line of
// MAX_ROW_BYTES followed by CR LF still fits.
TEST_F(TipFile, TheLastLineIsSplitAsAWholeReadSplitsIt) {
  EXPECT_EQ(last_line_of(open_with("")), std::nullopt);
  const std::string exact(MAX_ROW_BYTES, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> line;  // none: too long
  };
  const std::vector<Case> cases = {
      {"a final LF ends the last line", "{\"a\":1}\n{\"b\":2}\n", "{\"b\":2}"},
      {"a cut-off last line", "{\"a\":1}\n{\"b\"", "{\"b\""},
      {"CR LF is one line ending", "{\"a\":1}\r\n", "{\"a\":1}"},
      {"an empty line after the last row", "{\"a\":1}\n\n", ""},
      {"a lone LF", "\n", ""},
      {"one byte", "x", "x"},
      {"a line across several blocks", "{}\n" + std::string(10000, 'y') + "\n", std::string(10000, 'y')},
      {"a line of the largest size", "{}\n" + exact + "\n", exact},
      {"the largest size with CR LF", exact + "\r\n", exact},
      {"one byte more", "{}\nx" + exact + "\n", std::nullopt},
      {"a whole file past the largest size", exact + exact, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LastLine> got = last_line_of(open_with(c.bytes));
    ASSERT_TRUE(got) << c.what;
    // A line that is too long is reported by the flag and comes with no bytes, not with a cut
    // piece.
    EXPECT_EQ(got->too_long, !c.line) << c.what;
    EXPECT_EQ(got->bytes, c.line.value_or("")) << c.what;
  }
}

TEST(Fits, RefusesRowsThatCouldGrowPastTheLimit) {
  const NewRow small = NewRow::from_json(Row{{"ts", "t"}, {"path", "a"}});
  // Comparing addresses shows that fits hands back the very row it was given, so a call can be
  // wrapped around the row in place.
  EXPECT_EQ(&fits(small), &small);
  // As JSON this row would be 187 bytes under the limit: the reason is 200 short and its key,
  // quotes and braces add 13. It is refused all the same, because fits leaves room for growth.
  const NewRow big = NewRow::from_json(Row{{"reason", std::string(MAX_ROW_BYTES - 200, 'x')}});
  try {
    fits(big);
    FAIL();
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "the row would be longer than 1048576 bytes, the most the store writes");
  }
}

}  // namespace
}  // namespace seal
