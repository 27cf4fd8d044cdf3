// The guard's trace over a real engine store: noting changes once under the trace lock, the
// append-only check, seen findings, I Approve on the guard's red and Repair the trace.
#include "desktop/pelorin_desktop/guard/guard_trace.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/trace_answers.h"
#include "desktop/pelorin_desktop/guard/trace_history.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "guard_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Puts a recorded guard over a connected engine store, then drives it through three helpers:
// note() writes what differs into the trace, look() compares without approving anything, and
// shown_now() plays the page the person presses I Approve on. The tests change the settings files
// first, then call these in that order, because an approval is judged against the trace and hashes
// as they were when shown.
class GuardTrace : public GuardFixture {
 protected:
  void SetUp() override {
    GuardFixture::SetUp();
    connect_files();
    // Recorded after the files are connected, so the baseline describes the connected state and a
    // test's own edit is the difference that gets found.
    guard::record(engine(), tool(), hooks(), setting());
  }
  // The wait bounds how long a noting tries for the trace lock before it throws TraceLocked; a
  // test that holds the lock passes a tiny one.
  std::vector<Json> note(guard::Programs programs = guard::Programs::quick, double wait = 2.0) {
    return guard::note_changes(engine(), setting(), {.writer = "watcher", .programs = programs, .wait = wait});
  }
  guard::Comparison look() { return guard::compare(engine(), setting(), guard::Programs::full, true); }
  // Reads the sealed copy under sealed/notes, not the live file of the same name in the root. The
  // two can differ, as when the live one is edited by hand.
  std::string trace() const { return read(root() / "sealed" / "notes" / std::string(guard::CHANGES)); }
  // Takes line count and digest from the trace at the moment of the call. A test that needs an
  // outdated page must keep an earlier result or pass in earlier hashes.
  guard::Shown shown_now(const std::optional<std::map<std::string, std::string>>& hashes = std::nullopt) const {
    const guard::TraceSeen seen = guard::trace_seen(engine());
    return {hashes, seen.lines, seen.sha256};
  }
  // Alters the recorded command and also appends an entry with the plain command and an extra key,
  // so the original command is still present in the file. Both changes together are reported as
  // one edited hook.
  void edit_hook() {
    auto data = settings_now();
    data["hooks"]["PreToolUse"][0]["hooks"][0]["command"] = hooks().check + " --quiet";
    data["hooks"]["PreToolUse"][0]["hooks"].push_back({{"type", "command"}, {"command", hooks().check}, {"x", 1}});
    settings_write(data);
  }
  std::string rel() const { return guard::guard_rel("claude_code"); }
  // Returns an empty string when nothing was thrown, so a comparison with a refusal text fails if
  // the act went through. Exceptions other than Error escape and fail the test.
  std::string refusal(const std::function<void()>& act) {
    try {
      act();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(GuardTrace, AChangePutBackStaysRedAsSeenUntilIApprove) {
  const std::string original = read(settings_path());
  edit_hook();
  const std::string what = "the Pelorin PreToolUse hook in " + settings_path().string() + " was edited";
  const std::vector<Json> rows_written = note();
  ASSERT_EQ(rows_written.size(), 1u);
  EXPECT_EQ(rows_written[0]["guard"], "connect_changed");
  EXPECT_EQ(rows_written[0]["by"], "watcher");
  EXPECT_EQ(rows_written[0]["tool"], "Claude Code");
  EXPECT_EQ(rows_written[0]["differed"], what);
  const Json line = Json::parse(trace());
  // Each line carries the digest of the guard record it was measured against, which ties the
  // finding to one version of the guard.
  EXPECT_EQ(line["guard_sha256"], sha256_text(read(root() / rel())));
  EXPECT_EQ(line["update"], false);
  EXPECT_EQ(read(root() / std::string(guard::CHANGES)), trace());
  // Noted again, nothing new is traced.
  EXPECT_TRUE(note().empty());

  // With the original bytes back, the files no longer differ from the record; the finding that
  // remains comes from the traced line alone.
  write(settings_path(), original);
  guard::Comparison c = look();
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_TRUE(c.findings[0].seen);
  EXPECT_EQ(c.findings[0].reason(), "the guard for Claude Code was changed: " + what +
                                        ", seen earlier and not yet looked at; it stays red until you press I Approve");
  // Connect pressed again does not clear it.
  guard::record(engine(), tool(), hooks(), setting(), {.keep = guard::trusted(engine(), "claude_code")});
  EXPECT_EQ(look().findings.size(), 1u);

  // The tool is listed with an empty map: it waits for approval, but no file hash has to be shown,
  // since the files match again.
  EXPECT_EQ(guard::waiting(look().findings),
            (std::map<std::string, std::map<std::string, std::string>>{{"claude_code", {}}}));
  const Json row = guard::accept_update(engine(), setting(), "claude_code", shown_now());
  EXPECT_EQ(row["guard"], "update_accepted");
  EXPECT_EQ(row["approved"], true);
  EXPECT_EQ(row["note"], "I Approve: a change to the guard");
  // The mark counts the trace lines covered by the approval. One line was noted, so it becomes 1,
  // and that line stops being reported.
  EXPECT_EQ(guard::trusted(engine(), "claude_code")->at("trace_cleared"), 1);
  EXPECT_TRUE(look().findings.empty());
  EXPECT_TRUE(look().problems.empty());
  // The same difference recurring under the new guard version is traced again.
  edit_hook();
  EXPECT_EQ(note().size(), 1u);
}

// A walk waiting to be traced is traced when it is of a folder this engine folder guards; one of
// any other folder is left waiting, and with nothing waiting and nothing changed nothing is
// sealed.
TEST_F(GuardTrace, OnlyTheWaitingWalksOfGuardedFoldersAreTraced) {
  EXPECT_TRUE(note(guard::Programs::full).empty());
  const Json record = Json::parse(read(root() / rel()));
  ASSERT_FALSE(record["manifests"].empty());
  const std::string target = record["manifests"].begin().key();
  const TimePoint at{std::chrono::seconds(1772600000)};
  // Two walks are queued with the same time, so the folder is what decides between them: the first
  // is a key of the record's manifests, the second is not.
  guard::put_back_untraced(engine().kept().manifests.get(), {{target, "lib/a.so", at}, {"/elsewhere", "b.so", at}});
  const std::vector<Json> rows_written = note(guard::Programs::full);
  ASSERT_EQ(rows_written.size(), 1u);
  EXPECT_EQ(rows_written[0]["guard"], "walk_unreadable");
  EXPECT_EQ(rows_written[0]["folder"], target);
  EXPECT_EQ(rows_written[0]["file"], "lib/a.so");
  // Taken out after the noting, so what comes back is what the noting declined to trace.
  const std::vector<guard::UntracedWalk> left = guard::take_untraced(engine().kept().manifests.get());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].target, "/elsewhere");
  EXPECT_TRUE(note(guard::Programs::full).empty());
}

TEST_F(GuardTrace, TwoFindingsInOneTurnAreTwoRowsEachAPrefixOfTheCopy) {
  edit_hook();
  write(local_path(), R"({"env": {"BASH_ENV": "/x"}})");
  const std::vector<Json> written = note();
  ASSERT_EQ(written.size(), 2u);
  const std::string copy = trace();
  // The position of the first newline plus one is the length of the first line with its newline
  // included, which is the prefix the first row must describe.
  const std::size_t first_end = copy.find('\n') + 1;
  EXPECT_EQ(written[0]["size"], first_end);
  EXPECT_EQ(written[0]["sha256"], sha256_text(copy.substr(0, first_end)));
  // The second row covers both lines, so the two rows stand for two successive states of a file
  // that only grew.
  EXPECT_EQ(written[1]["size"], copy.size());
  EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt);
  // The lines' own form: sorted keys, ", " and ": ", non-ASCII escaped.
  EXPECT_EQ(copy.substr(0, 10), "{\"file\": \"");
  // The fields are given as tool, name, file, what and update, yet come out in key order; the last
  // two fields do not appear in the line.
  EXPECT_EQ(guard::change_line({"t", "N\u00e9", "f", "w", true, false, ""}, "s"),
            "{\"file\": \"f\", \"guard_sha256\": \"s\", \"name\": \"N\\u00e9\", \"tool\": \"t\", \"update\": true, "
            "\"what\": \"w\"}\n");
}

TEST_F(GuardTrace, IApproveRefusesATraceItWasNotShown) {
  // A trailing newline changes the file's hash but not its parsed settings, so the finding is one
  // that I Approve can clear by hash.
  write(settings_path(), read(settings_path()) + "\n");
  note();
  const auto hashes = guard::waiting(look().findings).at("claude_code");
  EXPECT_EQ(hashes.size(), 1u);
  guard::Shown shown = shown_now(hashes);
  // The line count is held as JSON, so its type has to be checked too. One line is traced here,
  // yet true, 1.5 and "1" must not pass for the number 1.
  for (const Json& length : {Json(true), Json(-1), Json(1.5), Json("1")}) {
    guard::Shown bad = shown;
    bad.trace_lines = length;
    EXPECT_EQ(refusal([&] { guard::accept_update(engine(), setting(), "claude_code", bad); }), guard::TRACE_UNSEEN);
  }
  // The line count is right here, which leaves the missing digest as the reason for the refusal.
  guard::Shown no_digest = shown;
  no_digest.trace_sha256 = nullptr;
  EXPECT_EQ(refusal([&] { guard::accept_update(engine(), setting(), "claude_code", no_digest); }), guard::TRACE_UNSEEN);
  // A line traced after the page showed the red.
  write(local_path(), "{}");
  note();
  const auto now_hashes = guard::waiting(look().findings).at("claude_code");
  // The hashes are brought up to date while the line count and digest stay old, so the refusal can
  // come only from the trace having grown.
  shown.hashes = now_hashes;
  EXPECT_EQ(refusal([&] { guard::accept_update(engine(), setting(), "claude_code", shown); }), guard::TRACE_AGAIN);
  // A hash that moved since the page showed it.
  guard::Shown stale = shown_now(hashes);
  EXPECT_EQ(refusal([&] { guard::accept_update(engine(), setting(), "claude_code", stale); }), guard::PROGRAM_AGAIN);
  // A tool with a finding I Approve may not clear.
  edit_hook();
  // While the hook edit is in place the whole tool is refused, even though the local file's change
  // alone could be approved.
  EXPECT_EQ(refusal([&] { guard::accept_update(engine(), setting(), "claude_code", shown_now()); }),
            guard::NOTHING_TO_APPROVE);
  fs::remove(local_path());
}

TEST_F(GuardTrace, IApproveTakesInTheShownHashes) {
  write(settings_path(), read(settings_path()) + "\n");
  write(local_path(), "{}");
  // Nothing has been noted in this test: the findings come straight from the comparison, and the
  // approval is given against an empty trace.
  const auto hashes = guard::waiting(look().findings).at("claude_code");
  ASSERT_EQ(hashes.size(), 2u);
  const Json row = guard::accept_update(engine(), setting(), "claude_code", shown_now(hashes));
  EXPECT_EQ(row["tool"], "Claude Code");
  EXPECT_TRUE(look().findings.empty());
  // Entry 2 of the record's files is the local settings file. Approving stores the hash that was
  // shown, here that of the two bytes written above.
  EXPECT_EQ(guard::trusted(engine(), "claude_code")->at("files")[2]["sha256"], sha256_text("{}"));
  fs::remove(local_path());
  const auto gone = guard::waiting(look().findings).at("claude_code");
  // A missing file is shown as the word "gone" in place of a hash; once approved, the record
  // stores null for it.
  EXPECT_EQ(gone.at(local_path().string()), "gone");
  guard::accept_update(engine(), setting(), "claude_code", shown_now(gone));
  EXPECT_EQ(guard::trusted(engine(), "claude_code")->at("files")[2]["sha256"], nullptr);
  EXPECT_TRUE(look().findings.empty());
}

TEST_F(GuardTrace, ARemovedTraceIsRebuiltEmptyWithEveryMarkReset) {
  write(settings_path(), read(settings_path()) + "\n");
  note();
  guard::accept_update(engine(), setting(), "claude_code",
                       shown_now(guard::waiting(look().findings).at("claude_code")));
  // The mark has to be above zero before the trace is removed; otherwise an empty trace would
  // still agree with the record.
  EXPECT_EQ(guard::trusted(engine(), "claude_code")->at("trace_cleared"), 1);
  seal_removal(engine(), std::string(guard::CHANGES), "person", "gone");
  // The mark now lies past the end of what is left, so the guard no longer matches the trace.
  EXPECT_EQ(look().problems,
            (std::vector<std::string>{std::string(guard::TRACE_SHORTENED),
                                      "the guard record " + rel() + " does not match the guard's trace"}));
  // A shortened trace calls for a rebuild, not the plain repair used for a blocked lock, because
  // lines are lost and marks that count them mean nothing.
  EXPECT_EQ(guard::repair_kind(engine()), std::string(guard::REBUILD));
  EXPECT_TRUE(guard::trace_gone(engine()));
  EXPECT_TRUE(refusal([&] {
                guard::accept_update(engine(), setting(), "claude_code", shown_now());
              }).starts_with(guard::TRACE_SHORTENED));

  const guard::Repaired repaired = guard::repair_trace(engine());
  EXPECT_TRUE(repaired.rebuilt);
  EXPECT_EQ(repaired.reset, std::vector<std::string>{"Claude Code"});
  EXPECT_EQ(repaired.row["reason"], "trace rebuilt; earlier clearances reset");
  EXPECT_EQ(trace(), "");
  // Zero is the one mark that fits an empty trace, so the record and the trace agree again and
  // both problems go away.
  EXPECT_EQ(guard::trusted(engine(), "claude_code")->at("trace_cleared"), 0);
  EXPECT_EQ(rows().back()["guard"], "trace_rebuilt");
  EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt);
  EXPECT_EQ(guard::repair_kind(engine()), std::nullopt);
  EXPECT_TRUE(look().problems.empty());
}

TEST_F(GuardTrace, AnUnwritableLockIsMovedAsideAndNotingCarriesOn) {
  // With the trace intact, repair refuses, so pressing it needlessly changes nothing.
  EXPECT_EQ(refusal([&] { guard::repair_trace(engine()); }), guard::NOTHING_TO_REPAIR);
  // A folder where the lock file belongs makes taking the lock fail at once, without relying on
  // file permissions.
  fs::create_directories(root() / "jobs" / "guard_trace.lock");
  write(settings_path(), read(settings_path()) + "\n");
  try {
    note();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_TRUE(guard::trace_failure(e).starts_with(guard::TRACE_FAILED_START));
    // This must not be reported as a held lock: waiting would never help, and only a repair gets
    // past it.
    EXPECT_EQ(dynamic_cast<const guard::TraceLocked*>(&e), nullptr);
  }
  EXPECT_EQ(guard::repair_kind(engine()), std::string(guard::REPAIR));
  const guard::Repaired repaired = guard::repair_trace(engine());
  EXPECT_FALSE(repaired.rebuilt);
  ASSERT_EQ(repaired.moved.size(), 1u);
  EXPECT_TRUE(repaired.moved[0].starts_with("jobs/guard_trace.lock.broken-")) << repaired.moved[0];
  // The obstacle is renamed, not deleted, so whatever was in the way can still be looked at.
  EXPECT_TRUE(fs::is_directory(root() / repaired.moved[0]));
  EXPECT_EQ(repaired.row["reason"], "trace repaired");
  // The change that could not be noted earlier was not lost: it is still a difference, and is
  // traced now.
  EXPECT_EQ(note().size(), 1u);
  EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt);
}

TEST_F(GuardTrace, ALockHeldPastTheWaitIsTraceLockedAndTheNextNotingGoesOn) {
  write(settings_path(), read(settings_path()) + "\n");
  {
    // Held for this block only. The lock is released at the closing brace, before the noting below
    // that must succeed.
    const guard::TraceLock holder = guard::TraceLock::take(engine(), 1.0);
    try {
      note(guard::Programs::quick, 0.05);
      FAIL();
    } catch (const guard::TraceLocked& e) {
      EXPECT_EQ(guard::trace_failure(e), guard::TRACE_LOCKED);
    }
  }
  EXPECT_EQ(note().size(), 1u);
}

TEST_F(GuardTrace, AHandEditedLiveTraceStaysAsItIsWhileLinesAreSealed) {
  write(settings_path(), read(settings_path()) + "\n");
  note();
  const fs::path live = root() / std::string(guard::CHANGES);
  // Only the live file is overwritten. Later lines must build on the sealed copy, or the
  // handwritten text would break its append-only history.
  write(live, "hand written\n");
  write(local_path(), "{}");
  EXPECT_EQ(note().size(), 1u);
  EXPECT_EQ(read(live), "hand written\n");
  const std::string copy = trace();
  EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 2);
  EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt);
  // A live file that differs from the sealed copy does not count as damage, so no repair is
  // offered.
  EXPECT_EQ(guard::repair_kind(engine()), std::nullopt);
  const auto held = guard::held(engine());
  EXPECT_TRUE(held.contains(std::string(guard::CHANGES)));
  EXPECT_TRUE(held.contains(rel()));
  // An engine folder without a guard holds nothing, so the check gives an empty set and does not
  // fail.
  Engine none(folder.path() / "none");
  EXPECT_TRUE(guard::held(none).empty());
}

TEST_F(GuardTrace, TwoNotingAtOnceTraceEachKeyOnce) {
  edit_hook();
  write(local_path(), "{}");
  std::vector<Json> a;
  std::vector<Json> b;
  // The long wait lets the second thread outlast the first instead of giving up with TraceLocked.
  std::thread one([&] { a = note(guard::Programs::full, 30); });
  std::thread two([&] { b = note(guard::Programs::full, 30); });
  one.join();
  two.join();
  // Which thread traces which change is left open; only the sum is fixed. Two changes noted twice
  // would give 4.
  EXPECT_EQ(a.size() + b.size(), 2u);
  const std::string copy = trace();
  EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 2);
  EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt);
}

TEST_F(GuardTrace, TwoProcessesNotingAtOnceTraceEachKeyOnce) {
  edit_hook();
  write(local_path(), "{}");
  const std::vector<std::string> watcher{"note-guard", root().string(), home().string(), bin().string(), "watcher"};
  const std::vector<std::string> heartbeat{"note-guard", root().string(), home().string(), bin().string(), "heartbeat"};
  auto one = std::async(std::launch::async, [&] { return run_program(DESKTOP_TEST_HELPER, watcher, folder.path()); });
  auto two = std::async(std::launch::async, [&] { return run_program(DESKTOP_TEST_HELPER, heartbeat, folder.path()); });
  const ChildResult a = one.get();
  const ChildResult b = two.get();
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  // The helper prints how many rows it wrote, so the two outputs must add up to the two changes,
  // however they were split.
  EXPECT_EQ(std::stoi(a.out) + std::stoi(b.out), 2);
  const std::string copy = trace();
  EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 2);
  EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt);
  EXPECT_TRUE(note().empty());
}

// A noting process killed at random points of its writes: every sealed version of the trace
// stays a prefix of the next, and once the unfinished seal is settled, as the watcher's next
// pass does first, the next noting carries on and traces each key once.
TEST_F(GuardTrace, ANotingKilledAtAnyPointLeavesPrefixesAndTheNextCarriesOn) {
  edit_hook();
  write(local_path(), "{}");
  const unsigned seed = std::random_device{}();
  // The seed differs from run to run, so it is attached to failure messages; without it a failing
  // set of kill points could not be repeated.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<std::string> words{"note-guard", root().string(), home().string(), bin().string(), "watcher"};
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> killed = words;
    killed.push_back("--kill-at-write");
    // Gives a write number from 1 to 40: a remainder of 0 kills at the first write, 39 at the
    // fortieth.
    killed.push_back(std::to_string(1 + random() % 40));
    // The exit code is ignored on purpose, since a killed child does not end normally. The store
    // is not reset between rounds, so each one starts from what the last left behind.
    run_program(DESKTOP_TEST_HELPER, killed, folder.path());
    // Must come before the history check, which would otherwise look at a seal that was cut off
    // halfway.
    settle_pending(engine());
    EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt) << round;
  }
  // Run without a kill point. Earlier rounds may already have traced one or both changes, so the
  // total in the trace is checked, not this run's own count.
  const ChildResult last = run_program(DESKTOP_TEST_HELPER, words, folder.path());
  ASSERT_EQ(last.exit_code, 0) << last.err;
  settle_pending(engine());
  const std::vector<Json> lines = guard::trace_lines(trace());
  ASSERT_EQ(lines.size(), 2u) << trace();
  // A count of two would also fit one change traced twice with the other missing, so the lines
  // must differ as well.
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_EQ(guard::trace_history_problem(engine()), std::nullopt);
  EXPECT_TRUE(note().empty());
}

}  // namespace
}  // namespace desktop::testing
