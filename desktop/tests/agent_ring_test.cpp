// The ring of agent checks: its byte layout, the places rows go, what reads as empty, the
// files it refuses, and the card's words.
#include "desktop/pelorin_desktop/checks/agent_ring.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/pelorin_desktop/checks/ring_card.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "engine_folder_fixture.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// The text must parse as a UTC time to the second, since the optional is dereferenced without a
// check.
TimePoint ring_at(const std::string& utc) { return *parse_utc_seconds(utc); }

// A zone with no offset at any moment, so the clock times in the card's words equal the UTC times
// in the rows whatever zone the machine is set to.
const ZoneOffset RING_UTC = [](std::int64_t) { return 0; };

// Worked out with python3: json.dumps(row, sort_keys=True, separators=(",", ":")).
constexpr const char* FIRST_CHECK = R"({"at":"2026-12-15T09:00:00Z","hook":"check","n":1,"result":"ok"})";
// Keys stand in sorted order, and n counts rows across the whole ring: this start is 2 because the
// check before it took 1, though the two go to different parts.
constexpr const char* FIRST_START = R"({"at":"2026-12-15T09:00:01Z","hook":"start","n":2,"result":"ok"})";
constexpr const char* BLOCKED_7 = R"({"at":"2026-12-15T09:00:02Z","hook":"check","n":3,"result":"blocked","rule":7})";
constexpr const char* READ_CANNOT = R"({"at":"2026-12-15T09:00:03Z","hook":"read","n":4,"result":"cannot check"})";

// A slot is 256 bytes: the JSON, spaces up to byte 255, then a line feed. A text longer than 255
// bytes would be cut by the resize, so callers keep theirs shorter.
std::string slot_of(const std::string& json) {
  std::string slot = json;
  slot.resize(255, ' ');
  return slot + "\n";
}

// The engine folder sits one level down, so the state folder beside it is the test's own.
class AgentRingTest : public EngineFolderTest {
 protected:
  // The base class runs first because it provides root; the folder is then made before the engine
  // is built on it.
  void SetUp() override {
    EngineFolderTest::SetUp();
    folder = root / "pelorin";
    fs::create_directories(folder);
    engine.emplace(folder);
  }
  fs::path ring() const { return root / "pelorin-state" / "agent_checks.ring"; }
  std::string ring_bytes() const { return read_at(ring()); }
  // Takes i from 0 to 63, the ring being 64 slots of 256 bytes. The whole file is read again on
  // each call, so a slot asked for after a write shows that write.
  std::string slot(std::size_t i) const { return ring_bytes().substr(i * 256, 256); }
  // Gives back whether the row was written. The fixed default time keeps the expected bytes the
  // same on every run.
  bool add(std::string_view hook, std::string_view result = "ok", std::optional<std::int64_t> rule = std::nullopt,
           const std::string& when = "2026-12-15T09:00:00Z") {
    return record(&*engine, hook, result, rule, ring_at(when));
  }
  fs::path folder;
  // Optional so that it can stay empty until SetUp has made the folder.
  std::optional<Engine> engine;
};

TEST_F(AgentRingTest, RowsGoToTheirPartsByteForByte) {
  EXPECT_EQ(state_folder(*engine), root / "pelorin-state");
  EXPECT_EQ(ring_path(*engine), ring());
  EXPECT_FALSE(fs::exists(root / "pelorin-state"));  // asking made nothing
  EXPECT_TRUE(read_ring(&*engine).empty());

  ASSERT_TRUE(add("check"));
  // 64 slots of 256 bytes make 16384. The first write already gives the file its full length, with
  // zero bytes in the slots not yet used.
  std::string expected(16384, '\0');
  // Checks start at slot 8, byte 2048; slots 0 to 7 are kept for the wakes.
  expected.replace(8 * 256, 256, slot_of(FIRST_CHECK));
  EXPECT_EQ(ring_bytes(), expected);
  struct stat st {};
  ASSERT_EQ(::stat(ring().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root / "pelorin-state").c_str(), &st), 0);
  // For the folder only the group and other bits are tested, so its owner bits may be any.
  EXPECT_EQ(st.st_mode & 0077, 0u);

  ASSERT_TRUE(add("start", "ok", std::nullopt, "2026-12-15T09:00:01Z"));
  ASSERT_TRUE(add("check", "blocked", 7, "2026-12-15T09:00:02Z"));
  ASSERT_TRUE(add("read", "cannot check", std::nullopt, "2026-12-15T09:00:03Z"));
  // The start is the second row written yet lands in slot 0, the first of the wakes' part. The
  // read goes to slot 10, in line with the checks.
  expected.replace(0, 256, slot_of(FIRST_START));
  expected.replace(9 * 256, 256, slot_of(BLOCKED_7));
  expected.replace(10 * 256, 256, slot_of(READ_CANNOT));
  EXPECT_EQ(ring_bytes(), expected);

  const auto rows = read_ring(&*engine);
  ASSERT_EQ(rows.size(), 4u);
  // Rows come back by n, not by place in the file: slot 0 holds n 2, but the first row read is n 1
  // from slot 8.
  EXPECT_EQ(rows[0], (RingRow{1, ring_at("2026-12-15T09:00:00Z"), "check", "ok", std::nullopt}));
  EXPECT_EQ(rows[2], (RingRow{3, ring_at("2026-12-15T09:00:02Z"), "check", "blocked", 7}));
  EXPECT_EQ(rows[3].hook, "read");
}

TEST_F(AgentRingTest, TheFiftySeventhCheckGoesBackToSlotEightAndTheWakesStay) {
  ASSERT_TRUE(add("start"));
  ASSERT_TRUE(add("connect"));
  // The start and connect take n 1 and 2, so the checks run from 3 to 59. The 56 slots from 8 to
  // 63 hold n 3 to 58, and the last check, n 59, goes over n 3 in slot 8.
  for (int i = 0; i < 57; ++i) ASSERT_TRUE(add("check"));
  EXPECT_EQ(parse_slot(slot(8))->n, 59);
  EXPECT_EQ(parse_slot(slot(9))->n, 4);
  EXPECT_EQ(parse_slot(slot(63))->n, 58);
  EXPECT_EQ(parse_slot(slot(0))->hook, "start");
  EXPECT_EQ(parse_slot(slot(1))->hook, "connect");
  const auto rows = read_ring(&*engine);
  // Two wakes and 56 checks are left. With n 3 overwritten, the third row read is n 4.
  ASSERT_EQ(rows.size(), 58u);
  EXPECT_EQ(rows.front().n, 1);
  EXPECT_EQ(rows[2].n, 4);
  EXPECT_EQ(rows.back().n, 59);
  // The wakes' part wraps on its own: six more starts fill slots 2 to 7, the seventh goes
  // over slot 0, the oldest of the part.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(add("start"));
  // The seven starts take n 60 to 66: 60 to 65 fill slots 2 to 7 and 66 replaces n 1 in slot 0.
  // The connect in slot 1 is now the oldest of the part and would be next to go.
  EXPECT_EQ(parse_slot(slot(7))->n, 65);
  EXPECT_EQ(parse_slot(slot(0))->n, 66);
  EXPECT_EQ(parse_slot(slot(1))->hook, "connect");
}

TEST_F(AgentRingTest, WhatReadsAsAnEmptySlot) {
  // The sound row that the cases below vary. It is parsed first, so that a refusal further down
  // comes from the change made and not from the row itself.
  const std::string good = R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":5,"result":"ok"})";
  EXPECT_EQ(parse_slot(slot_of(good))->hook, "end");
  // In turn: an unknown hook; an n that is a boolean, zero, above a million million, the largest
  // unsigned 64-bit number, or a fraction; a time before 2020, after 2200, or in another form; a
  // result unknown or absent; an array; and blanks. The unsigned case matters because read as a
  // signed number it would turn into -1.
  const std::string empties[] = {
      R"({"at":"2026-12-15T09:00:00Z","hook":"stop","n":5,"result":"ok"})",
      R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":true,"result":"ok"})",
      R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":0,"result":"ok"})",
      R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":1000000000001,"result":"ok"})",
      R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":18446744073709551615,"result":"ok"})",
      R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":1.5,"result":"ok"})",
      R"({"at":"2019-12-31T23:59:59Z","hook":"end","n":5,"result":"ok"})",
      R"({"at":"2201-01-01T00:00:00Z","hook":"end","n":5,"result":"ok"})",
      R"({"at":"2026-12-15 09:00:00","hook":"end","n":5,"result":"ok"})",
      R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":5,"result":"fine"})",
      R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":5})",
      R"([1,2])",
      std::string(255, ' '),
  };
  for (const std::string& json : empties) EXPECT_EQ(parse_slot(slot_of(json)), std::nullopt) << json;
  EXPECT_EQ(parse_slot(std::string(256, '\0')), std::nullopt);
  // The JSON is whole here, but a slot one byte short is refused.
  EXPECT_EQ(parse_slot(slot_of(good).substr(0, 255)), std::nullopt);
  std::string no_feed = slot_of(good);
  // The closing line feed is part of the format: a full-length slot that ends in a space reads as
  // empty too.
  no_feed.back() = ' ';
  EXPECT_EQ(parse_slot(no_feed), std::nullopt);
  std::string bad_utf8 = slot_of(R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":5,"result":"ok","x":"\xff"})");
  EXPECT_EQ(parse_slot(bad_utf8), std::nullopt);
  // A rule that is not a whole number from 1 to 999,999 is dropped; so is any other key.
  for (const char* rule : {"true", "0", "1000000", "-3", "\"7\"", "7.0"}) {
    const auto row = parse_slot(
        slot_of(std::string(R"({"at":"2026-12-15T09:00:00Z","hook":"check","n":5,"result":"blocked","rule":)") + rule +
                R"(,"why":"x"})"));
    // A bad rule costs the row only its rule. The row itself must survive, or a blocked call would
    // vanish from the record.
    ASSERT_TRUE(row) << rule;
    EXPECT_EQ(row->rule, std::nullopt) << rule;
  }
  // The upper limit itself is accepted.
  EXPECT_EQ(
      parse_slot(slot_of(R"({"at":"2026-12-15T09:00:00Z","hook":"check","n":5,"result":"blocked","rule":999999})"))
          ->rule,
      999999);
}

TEST_F(AgentRingTest, RowsDatedAheadAndRulesOutOfRange) {
  ASSERT_TRUE(add("check", "ok", std::nullopt, "2026-12-15T09:10:00Z"));
  ASSERT_TRUE(add("check", "ok", std::nullopt, "2026-12-15T09:05:00Z"));
  const TimePoint now = ring_at("2026-12-15T09:00:00Z");
  // With now at 09:00, the row dated 09:10 is left out and the one dated 09:05 stays, though the
  // first has the lower n. The filter goes by the row's time alone.
  ASSERT_EQ(read_ring(&*engine, now).size(), 1u);
  EXPECT_EQ(read_ring(&*engine, now)[0].n, 2);  // five minutes ahead is still read
  EXPECT_EQ(read_ring(&*engine).size(), 2u);

  // A rule out of range does not stop the write: the row is stored without the key. The two checks
  // above took slots 8 and 9, so these go to 10 and 11.
  ASSERT_TRUE(add("check", "blocked", 0));
  ASSERT_TRUE(add("check", "blocked", 1000000));
  EXPECT_EQ(slot(10), slot_of(R"({"at":"2026-12-15T09:00:00Z","hook":"check","n":3,"result":"blocked"})"));
  EXPECT_EQ(parse_slot(slot(11))->rule, std::nullopt);
}

TEST_F(AgentRingTest, ACutFileReadsItsWholeSlotsAndTheNextWriteExtendsIt) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(add("start"));
  ASSERT_TRUE(add("connect"));
  // 1000 bytes hold three whole slots, 768 bytes, and 232 bytes of the connect in slot 3, so only
  // the three starts can be read.
  fs::resize_file(ring(), 1000);
  const auto rows = read_ring(&*engine);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.back().n, 3);
  ASSERT_TRUE(add("check"));
  EXPECT_EQ(fs::file_size(ring()), 16384u);
  // The torn slot keeps its bytes and reads as empty.
  EXPECT_EQ(slot(3).substr(0, 10), R"({"at":"202)");
  // The 24 bytes that the cut took from slot 3 come back as zeros when the file is extended, so
  // the slot has no closing line feed.
  EXPECT_EQ(slot(3).substr(1000 - 768), std::string(256 - (1000 - 768), '\0'));
  EXPECT_EQ(parse_slot(slot(3)), std::nullopt);
  // The next n follows the highest one that can still be read. The torn connect had 4, but it no
  // longer counts, so this check takes 4 again.
  EXPECT_EQ(parse_slot(slot(8))->n, 4);
  // A longer file is cut back to the ring's length; what lies beyond is never read.
  {
    std::ofstream out(ring(), std::ios::binary | std::ios::app);
    out << slot_of(R"({"at":"2026-12-15T09:00:00Z","hook":"end","n":99,"result":"ok"})");
  }
  // Three starts and one check; the row with n 99 starts at byte 16384, past the last slot.
  EXPECT_EQ(read_ring(&*engine).size(), 4u);
  ASSERT_TRUE(add("check"));
  EXPECT_EQ(fs::file_size(ring()), 16384u);
  // Numbering goes on from 4 to 5 and not from 99 to 100, so bytes past the end do not affect it
  // either.
  EXPECT_EQ(parse_slot(slot(9))->n, 5);
}

TEST_F(AgentRingTest, LinksPipesAndSecondNamesAreNeverReadOrWritten) {
  ASSERT_TRUE(add("start"));
  const std::string before = ring_bytes();
  const fs::path other = root / "other";
  {
    // A hard link: the ring has a second name.
    fs::create_hard_link(ring(), other);
    EXPECT_TRUE(read_ring(&*engine).empty());
    EXPECT_FALSE(add("check"));
    EXPECT_EQ(read_at(other), before);
    // The second name must go before the next case, as the rename below reuses it.
    fs::remove(other);
  }
  fs::rename(ring(), other);
  fs::create_symlink(other, ring());
  EXPECT_TRUE(read_ring(&*engine).empty());
  EXPECT_FALSE(add("check"));
  EXPECT_EQ(read_at(other), before);
  fs::remove(ring());
  // A plain open of a pipe waits until its other end is opened, so a reader or writer that did not
  // guard against this would hang here.
  ASSERT_EQ(::mkfifo(ring().c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(read_ring(&*engine).empty());
  EXPECT_FALSE(add("check"));
  // Neither waited on the pipe (there is no writer at its other end).
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(AgentRingTest, NothingIsWrittenWhereTheStateFolderCannotBe) {
  // With no engine there is no folder to write beside, and record answers false. The next two
  // calls have a good engine but a hook and a result outside the known words.
  EXPECT_FALSE(record(nullptr, "start"));
  EXPECT_FALSE(add("stop"));
  EXPECT_FALSE(add("check", "fine"));
  Engine missing(root / "missing");
  // The state folder for this engine would be the same root / "pelorin-state", so a refused write
  // that still made it would break the link step at the end of the test.
  EXPECT_FALSE(record(&missing, "start", "ok", std::nullopt, ring_at("2026-12-15T09:00:00Z")));
  // An engine folder reached through a link to itself would put the state folder inside it.
  fs::create_directory_symlink(folder, folder / "loop");
  Engine loop(folder / "loop");
  EXPECT_FALSE(record(&loop, "start", "ok", std::nullopt, ring_at("2026-12-15T09:00:00Z")));
  EXPECT_FALSE(fs::exists(folder / "pelorin-state"));
  // A state folder that is a link.
  fs::create_directory(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "pelorin-state");
  EXPECT_FALSE(add("start"));
  // The refusal comes before anything is made through the link, not even an empty file.
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(AgentRingTest, AHeldLockDelaysAWriteAQuarterOfASecondAtMost) {
  // This write makes the lock file, which the open below needs since it does not ask for the file
  // to be created.
  ASSERT_TRUE(add("start"));
  const int fd = ::open((root / "pelorin-state" / "agent_checks.lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file, not to the process, so holding it here shuts out
  // another open of the same file within this test.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto started = std::chrono::steady_clock::now();
  // Once the wait is over the row is written even though the lock is still held: a stuck holder
  // delays a row but does not lose it.
  EXPECT_TRUE(add("check"));
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  // A shorter time would mean the write had not waited for the lock at all.
  EXPECT_GE(took, 250ms);
  EXPECT_EQ(read_ring(&*engine).size(), 2u);
}

RingRow row_of(std::int64_t n, const std::string& hook, const std::string& result, const std::string& when,
               std::optional<std::int64_t> rule = std::nullopt) {
  return {n, ring_at(when), hook, result, rule};
}

TEST(RingLines, EachHookAndResultInPlainWords) {
  // The same day as t, so those lines show the time alone; the last case is dated a day earlier
  // and gets its date in front.
  const TimePoint now = ring_at("2026-12-15T18:00:00Z");
  const std::string t = "2026-12-15T14:14:00Z";
  const std::optional<std::string> bo = "Bo";
  // Each case is a row, the agent's name or none, and the words expected. Without a name the words
  // fall back to "Your agent", and a blocked check without a rule number says "one of your rules".
  const std::tuple<RingRow, std::optional<std::string>, const char*> cases[] = {
      {row_of(1, "connect", "ok", t), bo, "2:14 PM: you connected your agent."},
      {row_of(1, "start", "ok", t), bo, "2:14 PM: Bo started a session and asked Pelorin for its memory."},
      {row_of(1, "start", "ok", t), std::nullopt,
       "2:14 PM: Your agent started a session and asked Pelorin for its memory."},
      {row_of(1, "compact", "ok", t), bo,
       "2:14 PM: Bo's session was about to be shortened, and Pelorin kept its place."},
      {row_of(1, "compact", "cannot check", t), bo,
       "2:14 PM: Bo's session was about to be shortened, and Pelorin could not keep its place."},
      {row_of(1, "end", "ok", t), bo, "2:14 PM: Bo's session ended."},
      {row_of(1, "end", "cannot check", t), bo,
       "2:14 PM: Bo's session ended, and Pelorin's last check did not finish."},
      {row_of(1, "read", "ok", t), bo, "2:14 PM: Bo read something from outside, and Pelorin noted it."},
      {row_of(1, "read", "cannot check", t), bo,
       "2:14 PM: Bo may have read something from outside, and Pelorin could not note it."},
      {row_of(1, "check", "blocked", t, 12), bo,
       "2:14 PM: a tool call was checked against your rules and stopped by rule 12."},
      {row_of(1, "check", "blocked", t), bo,
       "2:14 PM: a tool call was checked against your rules and stopped by one of your rules."},
      {row_of(1, "check", "cannot check", t), bo,
       "2:14 PM: a tool call could not be checked against your rules, so it was stopped."},
      {row_of(1, "check", "ok", "2026-12-14T09:07:00Z"), bo,
       "Dec 14, 9:07 AM: a tool call was checked against your rules and allowed."},
  };
  for (const auto& [row, agent, text] : cases) EXPECT_EQ(line(row, now, agent, RING_UTC), text);
}

TEST_F(AgentRingTest, TheCard) {
  // The second argument says the agent is connected; the card's state then depends on the ring and
  // on the time given.
  const auto at_card = [&](const std::string& when) { return card(&*engine, true, ring_at(when), "Bo", RING_UTC); };
  Card none = card(&*engine, false, ring_at("2026-12-15T09:00:00Z"), "Bo", RING_UTC);
  EXPECT_EQ(none.state, "none");
  EXPECT_EQ(none.detail, NOT_CONNECTED);
  EXPECT_EQ(none.title, "Your agent's checks");
  EXPECT_TRUE(none.headline.empty());
  EXPECT_TRUE(none.lines.empty());

  // Nothing in the ring: a connection made before it existed starts no wait.
  Card fresh = at_card("2026-12-15T09:00:00Z");
  EXPECT_EQ(fresh.state, "new");
  EXPECT_EQ(fresh.headline, NEW);
  EXPECT_EQ(fresh.detail, NEW_DETAIL);
  EXPECT_EQ(waiting_since(&*engine), std::nullopt);

  // This check is older than the connect, so it neither ends the wait nor shows on the waiting
  // card, whose lines begin at the connect.
  ASSERT_TRUE(add("check", "ok", std::nullopt, "2026-12-14T07:00:00Z"));
  ASSERT_TRUE(add("connect", "ok", std::nullopt, "2026-12-14T08:00:00Z"));
  Card hello = at_card("2026-12-14T20:00:00Z");
  EXPECT_EQ(hello.state, "hello");
  EXPECT_EQ(hello.headline, HELLO);
  EXPECT_EQ(hello.detail, HELLO_DETAIL);
  EXPECT_EQ(hello.lines, std::vector<std::string>{"8:00 AM: you connected your agent."});
  // 25 hours after the connect the wait counts as late; at 12 hours, above, it did not.
  Card late = at_card("2026-12-15T09:00:00Z");
  EXPECT_EQ(late.state, "late");
  EXPECT_EQ(late.detail, LATE_DETAIL);
  EXPECT_EQ(waiting_since(&*engine), ring_at("2026-12-14T08:00:00Z"));
  // A connect is not a wake, and neither is the check before it.
  EXPECT_EQ(last_wake(&*engine), std::nullopt);

  // The first start after the connect ends the wait and becomes the card's headline.
  ASSERT_TRUE(add("start", "ok", std::nullopt, "2026-12-15T09:00:00Z"));
  ASSERT_TRUE(add("check", "ok", std::nullopt, "2026-12-15T09:01:00Z"));
  ASSERT_TRUE(add("check", "ok", std::nullopt, "2026-12-15T09:02:00Z"));
  ASSERT_TRUE(add("check", "ok", std::nullopt, "2026-12-15T09:03:00Z"));
  // The blocked check splits the run of allowed ones: 9:01 to 9:03 fold into one line with a
  // count, while the one at 9:05 gets its own.
  ASSERT_TRUE(add("check", "blocked", 3, "2026-12-15T09:04:00Z"));
  ASSERT_TRUE(add("check", "ok", std::nullopt, "2026-12-15T09:05:00Z"));
  Card woke = at_card("2026-12-15T10:00:00Z");
  EXPECT_EQ(woke.state, "woke");
  EXPECT_EQ(woke.headline, "9:00 AM: Bo started a session and asked Pelorin for its memory.");
  // Newest first, without the start, which the headline already tells. Rows from before the
  // connect show again now that the wait is over.
  EXPECT_EQ(woke.lines, (std::vector<std::string>{
                            "9:05 AM: a tool call was checked against your rules and allowed.",
                            "9:04 AM: a tool call was checked against your rules and stopped by rule 3.",
                            "9:01 AM to 9:03 AM: 3 tool calls were checked against your rules and allowed.",
                            "Dec 14, 8:00 AM: you connected your agent.",
                            "Dec 14, 7:00 AM: a tool call was checked against your rules and allowed.",
                        }));
  EXPECT_EQ(waiting_since(&*engine), std::nullopt);
  EXPECT_EQ(last_wake(&*engine), ring_at("2026-12-15T09:00:00Z"));

  // At most six lines.
  for (int i = 0; i < 6; ++i) {
    // The minutes run from 09:30 to 09:35, before the card's 10:00, so none of these rows is left
    // out as dated ahead.
    ASSERT_TRUE(add("end", "ok", std::nullopt, "2026-12-15T09:3" + std::to_string(i) + ":00Z"));
  }
  EXPECT_EQ(at_card("2026-12-15T10:00:00Z").lines.size(), 6u);
}

}  // namespace
}  // namespace desktop::testing
