// seal_log.txt: each line byte for byte, the restart line and its test, and whether the log
// holds evidence of earlier seals.
#include "desktop/pelorin_desktop/sealing/seal_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// The time and hash are fixed so that the expected lines can be written out in full. A log line
// shows only the first 16 of the 64 hex digits, 5891b5b522d5df08.
const char* const TS = "2026-10-17T09:00:00.000000Z";
const char* const SHA = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";

// The row of a plain write with no note, at seq 0. Each case below starts from it and changes only
// the fields it is about, so a difference in the line comes from that field.
nlohmann::json write_row(std::int64_t size) {
  return {{"ts", TS}, {"path", "notes.txt"}, {"sha256", SHA}, {"size", size}, {"by", "watcher"}, {"seq", 0}};
}

TEST(SealLog, LinesOfWritesAndRemovals) {
  // A row paired with the whole line it must give, newline included.
  struct Case {
    nlohmann::json row;
    std::string line;
  };
  // The row number is taken from the row's own seq, 12 here, and the note follows the author after
  // a comma.
  nlohmann::json noted = write_row(6);
  noted["note"] = "I Approve";
  noted["seq"] = 12;
  // An empty note counts as no note: the line ends at the author, with no trailing comma.
  nlohmann::json empty_note = write_row(0);
  empty_note["note"] = "";
  // With both fields the line says the record was found wiped and quotes the acknowledgement. With
  // after_wipe alone, as in found_empty, it says the record was found empty. The value of
  // after_wipe itself, x or y, appears in neither line.
  nlohmann::json acked = write_row(1);
  acked["after_wipe"] = "x";
  acked["wipe_ack"] = "moved computers";
  nlohmann::json found_empty = write_row(2);
  found_empty["after_wipe"] = "y";
  // A removal has no size or hash to show. Its note is printed, but its reason, "gone", is not.
  nlohmann::json removal = {{"ts", TS},     {"kind", "removed"}, {"path", "practice/p.txt"}, {"reason", "gone"},
                            {"by", "tour"}, {"seq", 3},          {"note", "the tour's own"}};
  // A row without a size still gives a line, and the size reads as 0 bytes.
  nlohmann::json no_size = write_row(0);
  no_size.erase("size");
  const Case cases[] = {
      {write_row(6), std::string(TS) + " sealed notes.txt, row 0, 6 bytes, sha256 5891b5b522d5df08, by watcher\n"},
      {write_row(1), std::string(TS) + " sealed notes.txt, row 0, 1 byte, sha256 5891b5b522d5df08, by watcher\n"},
      {empty_note, std::string(TS) + " sealed notes.txt, row 0, 0 bytes, sha256 5891b5b522d5df08, by watcher\n"},
      {no_size, std::string(TS) + " sealed notes.txt, row 0, 0 bytes, sha256 5891b5b522d5df08, by watcher\n"},
      {noted, std::string(TS) + " sealed notes.txt, row 12, 6 bytes, sha256 5891b5b522d5df08, by watcher, I Approve\n"},
      {acked, std::string(TS) +
                  " sealed notes.txt, row 0, 1 byte, sha256 5891b5b522d5df08, by watcher, the first row of the record "
                  "started again after it was found wiped; acknowledged: moved computers\n"},
      {found_empty, std::string(TS) +
                        " sealed notes.txt, row 0, 2 bytes, sha256 5891b5b522d5df08, by watcher, the first row of the "
                        "record started again after it was found empty\n"},
      {removal, std::string(TS) + " sealed the removal of practice/p.txt, row 3, by tour, the tour's own\n"},
  };
  // The path to show is passed beside the row instead of being read from it by log_line.
  for (const Case& c : cases) EXPECT_EQ(log_line(c.row, c.row.value("path", "")), c.line);
}

TEST(SealLog, RestartLines) {
  const std::string line = restart_line(TS, "2026-10-17T090000Z");
  EXPECT_EQ(line, std::string(TS) +
                      " set aside the unheaded first row of sealed/ledger.jsonl and its copy to "
                      "sealed/quarantine/2026-10-17T090000Z/, and the record was started again\n");
  // The newline that restart_line adds is cut off here, so that the test is given one bare line.
  EXPECT_TRUE(is_restart_line(line.substr(0, line.size() - 1)));
  // Trimmed first, any first word, any folder between.
  EXPECT_TRUE(is_restart_line(
      "  \tx set aside the unheaded first row of sealed/ledger.jsonl and its copy to sealed/, and the record was "
      "started again \r"));
  // With no word in front, where the time normally stands, the same wording is not a restart line.
  EXPECT_FALSE(is_restart_line(
      "set aside the unheaded first row of sealed/ledger.jsonl and its copy to sealed/q/, and the record was started "
      "again"));
  EXPECT_FALSE(is_restart_line(std::string(TS) + " sealed notes.txt, row 0, 6 bytes, sha256 5891b5b522d5df08"));
  // The wording fits and there is a first word, but that word is a byte that is not UTF-8, so the
  // line is not taken for a restart.
  EXPECT_FALSE(
      is_restart_line("\xff set aside the unheaded first row of sealed/ledger.jsonl and its copy to "
                      "sealed/q/, and the record was started again"));
}

// Restart lines are written by the app itself when it starts the record again, so they are no
// evidence of earlier seals. Blank lines, even with tabs or a carriage return, are none either.
TEST(SealLog, HoldsLinesOnlyForLinesThatAreNotBlankOrRestarts) {
  const std::string restart = restart_line(TS, "2026-10-17T090000Z");
  EXPECT_FALSE(log_holds_lines(""));
  EXPECT_FALSE(log_holds_lines("\n \n\t\r\n"));
  EXPECT_FALSE(log_holds_lines(restart + restart + "\n"));
  // A last line counts even when no newline ends it.
  EXPECT_TRUE(log_holds_lines(restart + "x"));
  EXPECT_TRUE(log_holds_lines(std::string(TS) + " sealed a, row 0, 1 byte, sha256 0, by watcher\n"));
  // Bytes that are not UTF-8 are a line someone wrote.
  EXPECT_TRUE(log_holds_lines("\xff\n"));
}

TEST(SealLog, StateOfTheFileAtItsName) {
  TempFolder folder;
  Engine engine(folder.path());
  const fs::path log = folder.path() / "seal_log.txt";
  // A log that does not exist yet is no problem and holds no lines.
  EXPECT_EQ(read_log_state(engine).problem, std::nullopt);
  EXPECT_FALSE(read_log_state(engine).holds_lines);
  std::ofstream(log) << restart_line(TS, "q");
  // The file now exists with content, but its only line is a restart line, so the answer is still
  // no.
  EXPECT_FALSE(read_log_state(engine).holds_lines);
  append_log(engine, "a line\n");
  EXPECT_TRUE(read_log_state(engine).holds_lines);
  fs::remove(log);
  fs::create_directory(log);
  EXPECT_EQ(read_log_state(engine).problem,
            "seal_log.txt is in the way: it is not a plain file; move it aside by hand");
  try {
    append_log(engine, "x\n");
    FAIL() << "appended into a folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::system);
    EXPECT_STREQ(e.what(), "seal_log.txt is in the way: it is not a plain file; move it aside by hand");
  }
  fs::remove(log);
  std::ofstream(folder.path() / "elsewhere") << "a line\n";
  // The link leads to a plain file that holds a line, yet it is refused: what stands at the name
  // itself is judged, not what it points to.
  fs::create_symlink(folder.path() / "elsewhere", log);
  EXPECT_EQ(read_log_state(engine).problem,
            "seal_log.txt is in the way: it is not a plain file; move it aside by hand");
  EXPECT_THROW(append_log(engine, "x\n"), Error);
  fs::remove(log);
  // An ordinary blocking open of a FIFO waits until the other end is opened, and nobody opens it
  // here. The reader and the appender must therefore both answer without waiting on it, or this
  // test would hang.
  ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
  EXPECT_EQ(read_log_state(engine).problem,
            "seal_log.txt is in the way: it is not a plain file; move it aside by hand");
  EXPECT_THROW(append_log(engine, "x\n"), Error);
}

}  // namespace
}  // namespace desktop::testing
