// The review of the outside reads log's clears and memory's problems for the status: the
// flagged clear's sentences, the person's seen and clear with their refusals, the page's views,
// and the red and amber sentences over a real engine store with times handed in.
#include "desktop/pelorin_desktop/memory/outside_review.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/memory/declines.h"
#include "desktop/pelorin_desktop/memory/memory_problems.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "memory_store_fixture.h"
#include "seal/public/seal.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;
using RJson = nlohmann::json;

// The entry that opens a session; the flag tests put it first so that there is something to clear.
RJson read_entry(const std::string& session, const std::string& ts = "t0") {
  return {{"event", "read"}, {"session", session}, {"tool", "WebFetch"}, {"ts", ts}};
}
RJson used_after(const std::string& session) {
  return {{"event", "used after clear"}, {"session", session}, {"tool", "Read"}};
}
// A session's own end: session and from are the same, and at is "end". The sentence chosen by
// flagged_clear depends on these fields.
RJson end_clear(const std::string& session, const std::string& ts) {
  return {{"event", "clear"}, {"session", session}, {"from", session}, {"at", "end"}, {"source", "end"}, {"ts", ts}};
}
// A clear made at a start, where by is the session that starts and from the one it clears. Passing
// the same id twice makes a session clear itself.
RJson start_clear(const std::string& by, const std::string& from, const std::string& ts, RJson source = "clear") {
  RJson c = {{"event", "clear"}, {"session", by}, {"from", from}, {"ts", ts}};
  // A null source leaves the key out instead of writing null, so the tests can build entries that
  // do not say what kind of start it was.
  if (!source.is_null()) c["source"] = source;
  return c;
}
// Takes any JSON value and not a number, so that a test can hand in true.
RJson seen_entry(RJson upto) { return {{"event", "seen"}, {"upto", upto}}; }

TEST(FlaggedClear, EachKindOfClearHasItsSentence) {
  // The kept-working sentences end with this; the sentence for a second clear does not.
  const std::string look = "; look at the facts named";
  // In the first five logs A is cleared and then used, and the wording follows who cleared it: its
  // own end, the person, another session's start with source "startup", another's start with no
  // source, or a start under A's own id. The last log has no use after a clear, only two clears by
  // the same session.
  const struct {
    std::vector<RJson> log;
    std::string why;
  } cases[] = {
      {{read_entry("A"), end_clear("A", "T1"), used_after("A")},
       "session A kept working after its own end cleared it at T1: that end did not come from the session ending" +
           look},
      {{read_entry("A"),
        {{"event", "clear"}, {"session", "A"}, {"from", "A"}, {"at", "person"}, {"ts", "T2"}},
        used_after("A")},
       "session A kept working after you cleared its note as ended at T2: it had not ended" + look},
      {{read_entry("A"), start_clear("B", "A", "T3", "startup"), used_after("A")},
       "session A kept working after a session start cleared it at T3: a start by another session cleared it, as "
       "older versions did at their own start when that session looked idle or gone, or gave it no transcript to "
       "look at" +
           look},
      {{read_entry("A"), start_clear("B", "A", "T4", nullptr), used_after("A")},
       "session A kept working after a session start cleared it at T4: a start by another session cleared it" + look},
      {{read_entry("A"), start_clear("A", "A", "T5"), used_after("A")},
       "session A kept working after a session start cleared it at T5: that start did not come from a new session" +
           look},
      // Two first starts by one session: the newer is a second clear.
      {{start_clear("A", "A", "T6", "startup"), start_clear("A", "A", "T7", nullptr)},
       "session A cleared the note a second time at T7"},
  };
  for (const auto& c : cases) {
    // Takes just the entries, with no engine or file, so the logs can be built by hand.
    const std::optional<memory::FlaggedClear> flagged = memory::flagged_clear(c.log);
    ASSERT_TRUE(flagged) << c.why;
    EXPECT_EQ(flagged->why, c.why);
  }
  // Not second clears: a resume, and a start after another session's.
  EXPECT_FALSE(memory::flagged_clear({start_clear("A", "A", "T", "startup"), start_clear("A", "A", "T", "resume")}));
  // Both clears are first starts, but by different sessions, so neither is a second one.
  EXPECT_FALSE(memory::flagged_clear({start_clear("A", "A", "T", "startup"), start_clear("B", "B", "T", "startup")}));
  // A clear with no later use by that session is the normal course and raises nothing.
  EXPECT_FALSE(memory::flagged_clear({read_entry("A"), end_clear("A", "T")}));
  EXPECT_FALSE(memory::flagged_clear({}));
  // The kept-working flag comes before a second clear.
  const auto both = memory::flagged_clear({read_entry("A"), end_clear("A", "T1"), used_after("A"),
                                           start_clear("C", "C", "T8", "startup"), start_clear("C", "C", "T9")});
  ASSERT_TRUE(both);
  // at is the place of the clear, not of the use that exposed it: the end clear is entry 1 and the
  // use entry 2. Had the second clear won, it would be 4.
  EXPECT_EQ(both->at, 1U);
}

TEST(FlaggedClear, OnlyTheSeenEndsIt) {
  std::vector<RJson> log = {read_entry("A"), end_clear("A", "T1"), used_after("A")};
  // A later clear of A does not end it.
  log.push_back(end_clear("A", "T2"));
  ASSERT_TRUE(memory::flagged_clear(log));
  // The newer clear at place 3 has no use after it, so the flag stays on place 1, the clear that
  // the use at 2 followed.
  EXPECT_EQ(memory::flagged_clear(log)->at, 1U);
  // A seen naming entries past its own place covers nothing; true is no number.
  log.push_back(seen_entry(10));
  log.push_back(seen_entry(true));
  // The entry naming 10 stands at place 4, so it claims more than came before it and is ignored.
  // If true were read as 1, this would give 1 instead of 0.
  EXPECT_EQ(memory::seen_upto(log), 0U);
  ASSERT_TRUE(memory::flagged_clear(log));
  // upto is a count, so 3 covers places 0 to 2: the read, the clear and the use after it. That is
  // just enough to end the flag.
  log.push_back(seen_entry(3));
  EXPECT_EQ(memory::seen_upto(log), 3U);
  EXPECT_FALSE(memory::flagged_clear(log));
  // A use after another clear flags again.
  log.push_back(used_after("A"));
  // The new use is at place 7, and A's last clear before it is the one at 3, which lies outside
  // the seen entries. The flag therefore moves to 3 and does not return to 1.
  const auto again = memory::flagged_clear(log);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at, 3U);
  EXPECT_EQ(memory::kept_sessions(memory::unseen_kept_working(log)), std::vector<std::string>{"A"});
}

class ReviewTest : public MemoryStoreTest {};

TEST_F(ReviewTest, ThePersonsSeenAndItsRefusals) {
  // The log is still empty, so even a count of 1 is more than it holds.
  EXPECT_EQ(refusal([&] { memory::seen_kept_working(engine(), 1); }),
            "memory/outside_reads.jsonl is shorter than the page said; look again");
  logged({read_entry("A"), end_clear("A", ""), used_after("A")});
  // The count comes from the page as loose JSON, so the type is checked as well as the range: true
  // must not pass as 1, 1.5 must not be rounded, and "2" must not be parsed.
  for (const RJson& bad : {RJson(0), RJson(true), RJson(-1), RJson(1.5), RJson("2")}) {
    EXPECT_EQ(refusal([&] { memory::seen_kept_working(engine(), bad); }),
              "the page did not say how much of the outside reads log it showed")
        << bad;
  }
  // The log has three entries, so 4 would mark as seen something the page cannot have shown.
  EXPECT_EQ(refusal([&] { memory::seen_kept_working(engine(), 4); }),
            "memory/outside_reads.jsonl is shorter than the page said; look again");
  // A count of 2 takes in the read and the clear but stops before the use at the third place, so
  // nothing within it is waiting for the person.
  EXPECT_EQ(refusal([&] { memory::seen_kept_working(engine(), 2); }),
            "no session that kept working after a clear is waiting for you to look");
  // upto is the length of the log as shown. The page hands it back to seen_kept_working, so
  // entries added in between are not marked as seen by mistake.
  const std::optional<RJson> kept = memory::kept_working(engine());
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["upto"], 3);
  EXPECT_EQ((*kept)["session"], "A");
  EXPECT_EQ((*kept)["sessions"], RJson::array({"A"}));
  const RJson entry = memory::seen_kept_working(engine(), (*kept)["upto"]);
  EXPECT_EQ(entry["upto"], 3);
  // The seen is recorded as a row of the person's, which keeps it apart from what an agent writes.
  const RJson row = rows().back();
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["note"], "outside reads: seen, the person looked at a session that kept working after a clear");
  // The seen quiets both the page's prompt and the flag behind it, and it does so through the log
  // read back from disk.
  EXPECT_FALSE(memory::kept_working(engine()));
  EXPECT_FALSE(memory::flagged_clear(*memory::read_log(engine())));
  // The views: the clear flagged as kept working.
  const std::vector<RJson> views = memory::clears(engine());
  // The seen ends the waiting, not the history: the clear is still listed with its flag.
  ASSERT_EQ(views.size(), 1U);
  EXPECT_EQ(views[0]["flag"], "session A kept working after this");
  EXPECT_EQ(views[0]["end"], true);
  EXPECT_EQ(views[0]["from"], "A");
}

TEST_F(ReviewTest, ThePersonsClear) {
  // An empty id and a value that is no string get the same refusal, while a well-formed id that
  // holds nothing gets its own.
  EXPECT_EQ(refusal([&] { memory::person_clear(engine(), ""); }), "the page did not say which session ended");
  EXPECT_EQ(refusal([&] { memory::person_clear(engine(), 5); }), "the page did not say which session ended");
  EXPECT_EQ(refusal([&] { memory::person_clear(engine(), "Z"); }),
            "session Z holds nothing in the outside read note; look again");
  // Open only in the log: the note was deleted.
  logged({read_entry("A")});
  ASSERT_FALSE(std::filesystem::exists(root() / "outside_read.json"));
  // holding counts sessions open in the log as well as those in the note, so deleting the note
  // does not take A off the page.
  EXPECT_EQ(memory::holding(engine()).size(), 1U);
  // The log entry carries "person" in both at and source, and from names the session. The "at"
  // value is what leads flagged_clear to the "you cleared its note as ended" sentence.
  const RJson entry = memory::person_clear(engine(), "A");
  EXPECT_EQ(entry["at"], "person");
  EXPECT_EQ(entry["source"], "person");
  EXPECT_EQ(entry["from"], "A");
  EXPECT_EQ(rows().back()["note"], "outside reads: clear, the person said session A has ended");
  // Clearing a session known only from the log must not bring a note into being.
  EXPECT_FALSE(std::filesystem::exists(root() / "outside_read.json"));
  EXPECT_TRUE(memory::holding(engine()).empty());
  // In the note with another: the other stays.
  memory::write_note(engine(), {{"B", "s", {"WebFetch"}, ""}, {"C", "s", {"WebSearch"}, ""}});
  // B and C are in the note alone, with no read in the log, and that is enough for the clear to be
  // accepted. The note is rewritten with C left in it.
  memory::person_clear(engine(), "B");
  const memory::Note note = memory::read_note(engine());
  ASSERT_EQ(note.sessions.size(), 1U);
  EXPECT_EQ(note.sessions[0].id, "C");
  // Something at the temporary name, or a note that cannot be read: nothing written.
  const std::size_t before = rows().size();
  put("outside_read.json.tmp", "");
  EXPECT_EQ(refusal([&] { memory::person_clear(engine(), "C"); }),
            "something is at outside_read.json.tmp, so the note is not changed");
  // Taken away again so that the next refusal is about the note itself.
  std::filesystem::remove(root() / "outside_read.json.tmp");
  put("outside_read.json", "{");
  EXPECT_EQ(refusal([&] { memory::person_clear(engine(), "C"); }),
            "outside_read.json cannot be read; if you did not write it, take the file away and the sealed log decides");
  EXPECT_EQ(memory::holding_problem(engine()), std::string(memory::NOTE_UNREADABLE_PROBLEM));
  // The row count was taken before the two refusals, so equality shows that both came before
  // anything was recorded.
  EXPECT_EQ(rows().size(), before);
}

class ProblemsTest : public MemoryStoreTest {
 protected:
  // problems takes the time as an argument, so rules that depend on age can be tested without
  // waiting; ahead moves it forward from now.
  memory::MemoryProblems now_problems(std::chrono::system_clock::duration ahead = 0s) {
    return memory::problems(engine(), std::chrono::system_clock::now() + ahead);
  }
};

TEST_F(ProblemsTest, AFreshFolderHasNone) {
  const memory::MemoryProblems found = now_problems();
  // red[0] is evaluated only when the expectation fails, that is when red has an entry, so the
  // message does not index an empty list.
  EXPECT_TRUE(found.red.empty()) << found.red[0];
  EXPECT_TRUE(found.amber.empty());
}

TEST_F(ProblemsTest, TheIndexAgainstTheLiveFacts) {
  // Leaves editor live and shell retired, so the index written below is wrong in both directions.
  memory::add(engine(), about("editor"), "Uses vim.");
  memory::add(engine(), about("shell"), "Uses zsh.");
  memory::retire(engine(), "shell");
  // Hand-made: the index lists the retired fact and leaves out the live one.
  put("memory/INDEX.md", "# Memory index\n\n## Facts\n\n- facts/shell.md: Uses zsh.\n");
  const memory::MemoryProblems found = now_problems();
  // Both directions of the mismatch come in one sentence, not in two problems.
  ASSERT_EQ(found.red.size(), 1U);
  EXPECT_EQ(found.red[0],
            "memory/INDEX.md does not match the live facts (it lists what is not a live fact: memory/facts/shell.md; "
            "it leaves out live facts: memory/facts/editor.md)");
  // One byte over the cap of 8000. The size is reported first, ahead of the index not matching the
  // facts.
  put("memory/INDEX.md", std::string(8001, 'x'));
  EXPECT_EQ(now_problems().red[0], "memory/INDEX.md is 8001 bytes, over its cap of 8000");
  put("memory/INDEX.md", "\xff");
  EXPECT_EQ(now_problems().red[0], "memory/INDEX.md is not UTF-8 text");
}

TEST_F(ProblemsTest, SupersedesAFactTheRecordNoLongerHasOrNeverHad) {
  // The fact is added and retired through the program before its file is removed, so the record
  // knows of it.
  memory::add(engine(), about("editor"), "Uses vim.");
  memory::retire(engine(), "editor");
  // The person takes the retired fact away through the program: a row of theirs names it.
  std::filesystem::remove(root() / "memory/facts/editor.md");
  // The "removes" field of this row names the fact. That is what lets a later supersedes point at
  // a file that is no longer there.
  seal_now(engine(), "RESUME.md", std::string("the retired fact is gone\n"), "person",
           {{"removes", "memory/facts/editor.md"}});
  const std::string fence = "---\n";
  // Corrects the removed fact by its full path, which is accepted because a row tells of the
  // removal.
  put("memory/facts/new.md", fence +
                                 "type: person\ndate: 2026-01-02\nrank: 2\nsource: P\nsubject: editor now\nstatus: "
                                 "pending\nsupersedes: memory/facts/editor.md\n" +
                                 fence + "\nUses emacs.\n");
  // Gives a bare name that was not in the record. The expected sentence shows it resolved to
  // memory/facts/never.md.
  put("memory/facts/odd.md", fence +
                                 "type: person\ndate: 2026-01-02\nrank: 2\nsource: P\nsubject: odd\nstatus: "
                                 "pending\nsupersedes: never\n" +
                                 fence + "\nOdd.\n");
  const memory::MemoryProblems found = now_problems();
  EXPECT_EQ(found.red, std::vector<std::string>{
                           "memory/facts/odd.md says it corrects memory/facts/never.md, which is not in the record"});
}

TEST_F(ProblemsTest, PendingFactsWaitSevenDaysUnlessDeclined) {
  const std::string waiting = pending("editor");
  const std::string declined = pending("shell");
  // Time is counted from the last row's own timestamp and not from the system clock, so the limits
  // below are exact to the minute.
  const TimePoint first = *parse_utc_micro(rows().back()["ts"].get<std::string>());
  // One minute past seven days, just enough for an undeclined fact to be reported.
  const TimePoint check = first + 24h * 7 + 1min;
  // The person declines the second a day before the check.
  FixedClock day_before(check - 24h);
  // The decline carries the hash of the fact's bytes as they are now, along with the reason that
  // the status repeats later.
  memory::decline(engine(), declined, seal::sha256_hex(read(declined)), "not yet", day_before);
  memory::MemoryProblems found = memory::problems(engine(), check);
  // Both facts are past seven days, but the declined one is left out while its decline still
  // holds.
  ASSERT_EQ(found.amber.size(), 1U) << found.amber[0];
  EXPECT_EQ(found.amber[0],
            "facts have waited more than seven days for you to confirm, decline or drop them: " + waiting);
  // Six days is within the limit, so neither fact is reported.
  EXPECT_TRUE(memory::problems(engine(), first + 24h * 6).amber.empty());
  // Eight days after the decline it has run out, and the status repeats the reason.
  found = memory::problems(engine(), check + 24h * 7);
  ASSERT_EQ(found.amber.size(), 2U);
  EXPECT_EQ(found.amber[1], "your decline of these facts has run out, so they are waiting for you again: " + declined +
                                " (you said: \"not yet\"); confirm, drop, or decline them again");
}

TEST_F(ProblemsTest, TheOutsideReadsLogInTheStatus) {
  // Added before the log has any entry, so it must not turn up later among the facts added since
  // the clear.
  memory::add(engine(), about("before"), "Before.");
  // Puts a read in the log without writing a note, which is the same state as a note that was
  // deleted.
  logged({read_entry("A")});
  // The note deleted with A open.
  EXPECT_EQ(now_problems().amber,
            std::vector<std::string>{
                "the note that your agent read outside content is gone, and no session start or end cleared it; "
                "facts it adds wait for you until each session named ends, or until you press This session has ended "
                "for it on the Memory page"});
  // Closes A, so the gate opens again. This is the clear that the later use will flag.
  logged({end_clear("A", "")});
  // Kept as a copy, since the log returned here is a temporary. Its ts is needed because the
  // expected sentence quotes the time as the log holds it.
  const RJson clear = memory::read_log(engine())->back();
  // A worked on after its end, and ended again: the gate is open, the flag stands.
  logged({used_after("A"), end_clear("A", "")});
  // A's second end has closed it again, so this fact goes live, and because it comes after the
  // flagged clear the sentence must name its path.
  const std::string after = memory::add(engine(), about("after"), "After.").path;
  const memory::MemoryProblems found = now_problems();
  // A single amber: the warning about the note being gone has ended with A's clear, and the
  // flagged clear is what remains.
  ASSERT_EQ(found.amber.size(), 1U);
  EXPECT_EQ(
      found.amber[0],
      "the outside read note was cleared when it should not have been: session A kept working after its own end "
      "cleared it at " +
          clear["ts"].get<std::string>() +
          ": that end did not come from the session ending; look at the facts named; facts added since: " + after +
          "; sessions that kept working after a clear: A; when you have looked, press I have looked on the "
          "Memory page");
  // An unreadable log is red.
  put("memory/outside_reads.jsonl", "x");
  // The live log no longer equals its sealed copy and does not parse either. That is red, where an
  // open session or a flagged clear is amber.
  EXPECT_EQ(now_problems().red, std::vector<std::string>{"memory/outside_reads.jsonl cannot be read"});
}

TEST_F(ProblemsTest, MistakeProblemsAreRed) {
  // Written through seal_now, so the file is in order as a file and the problem lies in the entry
  // alone: M3 has a date and what happened, but no root cause.
  seal_now(engine(), "MISTAKES.md", std::string("# Mistakes\n\n## M3\n\ndate: 2026-01-01\nwhat happened: x\n"),
           "person");
  EXPECT_EQ(now_problems().red, std::vector<std::string>{"MISTAKES.md: entry M3 has no root cause"});
  // Bytes that are not text give one problem for the whole file, with no sentences about its
  // entries.
  put("MISTAKES.md", "\xff\xfe");
  EXPECT_EQ(now_problems().red, std::vector<std::string>{"MISTAKES.md is not UTF-8 text"});
}

}  // namespace
}  // namespace desktop::testing
