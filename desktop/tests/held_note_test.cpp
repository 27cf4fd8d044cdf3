// The held note, jobs/held.json: its bytes against python3's json.dumps, what reads as no note,
// the trust rule beside a held and an unheld lock, and the writer that writes only a change.
#include "desktop/pelorin_desktop/instance/held_note.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so comparisons are byte for byte. A file that can't be opened gives an
// empty string, which then shows up as a mismatch with the expected text.
std::string held_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Puts bytes in place without going through write_held_note or HeldNoteShare, so a share doesn't
// learn of the change. The temporary stream closes at the end of its statement, so the bytes can
// be read back at once.
void put_held(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The result is dereferenced unchecked, so the text must be one that parse_utc_seconds accepts.
TimePoint at_utc(const char* text) { return *parse_utc_seconds(text); }

// What python3 writes for the record of the test below.
constexpr const char* PYTHON_HELD_NOTE = R"(import json, sys
obj = {"v": 1, "pid": 4242, "ready": True,
       "held": sorted(["notes/\u00e9t\u00e9.md", "AGENTS.md", "notes/b.md"]),
       "pending": {"notes/\u65e5\u8a18.md": "2026-03-29T01:59:59Z", "a.md": "2026-12-31T23:59:59Z"}}
text = json.dumps(obj, sort_keys=True, ensure_ascii=False, separators=(', ', ': ')) + "\n"
sys.stdout.buffer.write(text.encode("utf-8"))
)";

HeldRecord sample_record() {
  HeldRecord record;
  record.pid = 4242;
  record.ready = true;
  // Listed out of order on purpose to match: the note must hold AGENTS.md, notes/b.md, then the
  // accented name, since byte 0x62 sorts before 0xc3.
  record.held = {"notes/\xc3\xa9t\xc3\xa9.md", "AGENTS.md", "notes/b.md"};
  // A time with a part of a second is written as its whole second.
  record.pending = {
      {"notes/\xe6\x97\xa5\xe8\xa8\x98.md", at_utc("2026-03-29T01:59:59Z") + std::chrono::milliseconds(700)},
      {"a.md", at_utc("2026-12-31T23:59:59Z")}};
  return record;
}

TEST(HeldNote, BytesAsPythonWritesThem) {
  TempFolder home;
  const ChildResult python = run_program("/usr/bin/python3", {"-c", PYTHON_HELD_NOTE}, home.path());
  // Stops here if python3 failed, since its output is the expected value for the comparisons that
  // follow.
  ASSERT_EQ(python.exit_code, 0) << python.err;
  const HeldRecord record = sample_record();
  EXPECT_EQ(held_note_text(record), python.out);

  const fs::path root = home.path() / "engine";
  Engine engine(root);
  fs::create_directories(root);
  // The test makes only the engine folder itself and leaves jobs/ to the code being tested.
  write_held_note(engine, record);
  EXPECT_EQ(held_note_path(engine), root / "jobs" / "held.json");
  EXPECT_EQ(held_bytes(held_note_path(engine)), python.out);
  const std::optional<HeldRecord> back = read_held_note(engine);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid, 4242);
  EXPECT_TRUE(back->ready);
  EXPECT_EQ(back->held, record.held);
  // Fields are compared one by one because the whole records differ: the other pending time went
  // in as 01:59:59.700 and comes back as 01:59:59.
  EXPECT_EQ(back->pending.at("a.md"), at_utc("2026-12-31T23:59:59Z"));
  EXPECT_EQ(back->pending.at("notes/\xe6\x97\xa5\xe8\xa8\x98.md"), at_utc("2026-03-29T01:59:59Z"));
  // Only the note itself is left in jobs/.
  EXPECT_EQ(entries_under(root / "jobs"), (std::vector<std::string>{"held.json"}));
}

// The running program's light, carried in the note: its bytes as python3 writes them, read back.
TEST(HeldNote, TheLightItCarries) {
  // With sorted keys the light falls between "held" and "pending", and the quotes inside its
  // reason have to be escaped as python3 escapes them.
  TempFolder home;
  const ChildResult python = run_program("/usr/bin/python3", {"-c", R"(import json, sys
obj = {"v": 1, "pid": 7, "ready": True, "held": [], "pending": {},
       "light": {"state": "red", "reason": "r\u00e9d: a \"quoted\" reason"}}
text = json.dumps(obj, sort_keys=True, ensure_ascii=False, separators=(', ', ': ')) + "\n"
sys.stdout.buffer.write(text.encode("utf-8")))"},
                                         home.path());
  ASSERT_EQ(python.exit_code, 0) << python.err;
  HeldRecord record;
  record.pid = 7;
  record.ready = true;
  // The literal is split because d is a hex digit: written together, \xa9d would be read as one
  // escape.
  record.light = Status::red(
      "r\xc3\xa9"
      "d: a \"quoted\" reason");
  EXPECT_EQ(held_note_text(record), python.out);
  EXPECT_EQ(parse_held_note(python.out), record);
  // Without a light (an older program's note) it reads with none.
  record.light.reset();
  EXPECT_EQ(parse_held_note(held_note_text(record)), record);
  // Left open so that each light below, plus a closing brace, completes the object. The keys are
  // not in sorted order here, and the green case at the end shows that such a note still parses.
  const std::string start = R"({"held": [], "pending": {}, "pid": 7, "ready": true, "v": 1, "light": )";
  // In turn: not an object, no reason, no state, an unknown state, a blank reason for red, a state
  // in the wrong case, and a reason that is not a string.
  for (const std::string light : {R"("red")", R"({"state": "red"})", R"({"reason": "x"})",
                                  R"({"state": "purple", "reason": "x"})", R"({"state": "red", "reason": " "})",
                                  R"({"state": "RED", "reason": "x"})", R"({"state": "red", "reason": 1})"}) {
    // A bad light makes the whole note unreadable; it is not dropped while the rest is kept.
    EXPECT_EQ(parse_held_note(start + light + "}"), std::nullopt) << light;
  }
  // An empty reason is accepted for green, though a blank one is refused for red. This also proves
  // that the shared prefix is sound, so the refusals above come from the light.
  EXPECT_EQ(parse_held_note(start + R"({"state": "green", "reason": ""}})")->light, Status::green(""));
}

TEST(HeldNote, WhatReadsAsNoNote) {
  const std::string good =
      R"({"held": ["a"], "pending": {"b": "2026-01-02T03:04:05Z"}, "pid": 7, "ready": true, "v": 1})";
  // Checked first, so that the refusals below can't come from a parser that turns everything away.
  ASSERT_TRUE(parse_held_note(good));
  // The version must be the integer 1: 2, true, 1.0 and a missing key all fail. The pid must be an
  // integer too, and 18446744073709551615, which is 2^64 - 1, is refused although it is valid
  // JSON. Pending times need whole seconds, the closing Z and a real month. A repeated key fails
  // even when both values agree, and so does a byte such as 0xff that is not UTF-8.
  const std::vector<std::string> none = {
      "",
      R"({"held": ["a"], "pending": {}, "pid": 7, "ready": true, "v": 1)",  // half written
      "[]",
      "null",
      R"({"held": [], "pending": {}, "pid": 7, "ready": true, "v": 2})",
      R"({"held": [], "pending": {}, "pid": 7, "ready": true, "v": true})",
      R"({"held": [], "pending": {}, "pid": 7, "ready": true, "v": 1.0})",
      R"({"held": [], "pending": {}, "pid": 7, "ready": true})",
      R"({"held": [], "pending": {}, "pid": true, "ready": true, "v": 1})",
      R"({"held": [], "pending": {}, "pid": 7.5, "ready": true, "v": 1})",
      R"({"held": [], "pending": {}, "pid": "7", "ready": true, "v": 1})",
      R"({"held": [], "pending": {}, "pid": 18446744073709551615, "ready": true, "v": 1})",
      R"({"held": [], "pending": {}, "ready": true, "v": 1})",
      R"({"held": [], "pending": {}, "pid": 7, "ready": 1, "v": 1})",
      R"({"held": [], "pending": {}, "pid": 7, "v": 1})",
      R"({"held": [1], "pending": {}, "pid": 7, "ready": true, "v": 1})",
      R"({"held": "a", "pending": {}, "pid": 7, "ready": true, "v": 1})",
      R"({"pending": {}, "pid": 7, "ready": true, "v": 1})",
      R"({"held": [], "pending": [], "pid": 7, "ready": true, "v": 1})",
      R"({"held": [], "pid": 7, "ready": true, "v": 1})",
      R"({"held": [], "pending": {"b": "2026-01-02T03:04:05.5Z"}, "pid": 7, "ready": true, "v": 1})",
      R"({"held": [], "pending": {"b": "2026-01-02T03:04:05"}, "pid": 7, "ready": true, "v": 1})",
      R"({"held": [], "pending": {"b": "2026-13-02T03:04:05Z"}, "pid": 7, "ready": true, "v": 1})",
      R"({"held": [], "pending": {"b": 5}, "pid": 7, "ready": true, "v": 1})",
      R"({"held": [], "pending": {}, "pid": 7, "pid": 7, "ready": true, "v": 1})",
      "{\"held\": [\"\xff\"], \"pending\": {}, \"pid\": 7, \"ready\": true, \"v\": 1}",
  };
  for (const std::string& bytes : none) EXPECT_EQ(parse_held_note(bytes), std::nullopt) << bytes;
  TempFolder home;
  Engine engine(home.path());
  EXPECT_EQ(read_held_note(engine), std::nullopt);  // no file
  // Makes jobs/ and then a folder called held.json inside it; reading that must give no note and
  // not throw.
  fs::create_directories(held_note_path(engine));   // a folder at the name
  EXPECT_EQ(read_held_note(engine), std::nullopt);
}

// Belief needs three things at once: the lock is held, the note's pid is the holder's, and ready
// is true. This process plays the holder, so the test breaks one condition at a time.
TEST(HeldNote, BelievedOnlyFromTheRunningHolderOnceReady) {
  TempFolder home;
  const fs::path root = home.path() / "engine";
  Engine engine(root);
  fs::create_directories(root);
  HeldRecord record;
  record.pid = ::getpid();
  record.ready = true;
  record.held = {"AGENTS.md"};
  write_held_note(engine, record);
  // No app.lock, then one nobody holds.
  EXPECT_EQ(trusted_held_note(engine), std::nullopt);
  {
    Guard guard(engine);
    ASSERT_TRUE(guard.acquire());
    guard.release();
  }
  EXPECT_EQ(trusted_held_note(engine), std::nullopt);
  // The note still reads on its own, so the refusal just above is due to the lock and not to the
  // file.
  EXPECT_TRUE(read_held_note(engine));

  // Held until the test ends, so the refusals from here on come from what the note says.
  Guard guard(engine);
  ASSERT_TRUE(guard.acquire());
  EXPECT_EQ(trusted_held_note(engine), record);
  record.ready = false;
  write_held_note(engine, record);
  EXPECT_EQ(trusted_held_note(engine), std::nullopt);
  record.ready = true;
  // The lock's holder is still this process, so any other number will do; no process with that pid
  // has to exist.
  record.pid = ::getpid() + 1;
  write_held_note(engine, record);
  EXPECT_EQ(trusted_held_note(engine), std::nullopt);
  // A note of this process with a fractional pending time is no note at all.
  put_held(held_note_path(engine), R"({"held": [], "pending": {"b": "2026-01-02T03:04:05.25Z"}, "pid": )" +
                                       std::to_string(::getpid()) + R"(, "ready": true, "v": 1})" + "\n");
  EXPECT_EQ(read_held_note(engine), std::nullopt);
  EXPECT_EQ(trusted_held_note(engine), std::nullopt);
}

// share returns true when it wrote and false when it had nothing new. It judges by the record it
// last wrote, not by the bytes on disk, which is why foreign bytes can serve as a marker.
TEST(HeldNote, TheShareWritesOnlyAChange) {
  TempFolder home;
  const fs::path root = home.path() / "engine";
  Engine engine(root);
  fs::create_directories(root);
  HeldNoteShare share(engine);
  HeldRecord record = sample_record();
  EXPECT_TRUE(share.share(record));
  // The same record again writes nothing: bytes put in its place stay.
  put_held(held_note_path(engine), "left alone\n");
  EXPECT_FALSE(share.share(record));
  // A time inside the same second is the same note.
  record.pending["a.md"] += std::chrono::milliseconds(300);
  // a.md moves from 23:59:59.000 to 23:59:59.300, which is still written as 2026-12-31T23:59:59Z.
  EXPECT_FALSE(share.share(record));
  // The marker is intact, so neither of the two false answers touched the file.
  EXPECT_EQ(held_bytes(held_note_path(engine)), "left alone\n");
  record.ready = false;
  EXPECT_TRUE(share.share(record));
  EXPECT_EQ(held_bytes(held_note_path(engine)), held_note_text(record));

  // A failed write is tried again at the next share.
  fs::remove_all(root / "jobs");
  std::ofstream(root / "jobs") << "x";  // a file where the folder goes
  // The record has to differ from the last one written; otherwise share would skip the write and
  // there would be no failure to see.
  record.held.insert("b.md");
  EXPECT_ANY_THROW(share.share(record));
  fs::remove(root / "jobs");
  // The same record as in the failed call, yet it is written now: a record counts as shared only
  // once its write has succeeded.
  EXPECT_TRUE(share.share(record));
  EXPECT_EQ(held_bytes(held_note_path(engine)), held_note_text(record));
}

}  // namespace
}  // namespace desktop::testing
