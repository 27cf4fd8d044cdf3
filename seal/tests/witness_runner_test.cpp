// The witness runner: folding finished days (every row, or only those after the newest fold),
// the round's steps, the pointer kept back after a verify that found problems, and the
// command line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "seal/evidence/pins_folder.h"
#include "seal/gate/gate.h"
#include "seal/ledger/text_form.h"
#include "seal/runner/day_fold_writer.h"
#include "seal/runner/runner_command.h"
#include "seal/runner/witness_round.h"
#include "seal/verify/fold_checks.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace std::chrono_literals;

struct Said {
  int code;
  std::string out, err;
};

class Runner : public StoreTest {
 protected:
  std::filesystem::path pins() const { return scratch_.path() / "pins"; }
  std::string folds_text() const { return read_text(store_root() / "folds.jsonl"); }
  Said say(std::vector<std::string> words, RunnerSettings settings = {}) {
    words.insert(words.begin(), {"--root", store_root().string()});
    std::ostringstream out, err;
    const int code = run_runner(words, settings, out, err);
    return {code, out.str(), err.str()};
  }
  // Writes the ledger's rows back in the store text form.
  void put_rows(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& r : rows) text += canonical(r) + "\n";
    write_text(store_root() / "ledger.jsonl", text);
  }
};

TEST_F(Runner, FoldMissingFoldsEveryFinishedDayOldestFirstAndThenNothing) {
  set_time("2026-10-14T10:00:00.000000Z");
  store().write("a.md", "one");
  set_time("2026-10-15T11:00:00.000000Z");
  store().write("a.md", "two");
  store().write("b.md", "three");
  set_time("2026-10-17T09:00:00.000000Z");  // 2026-10-16 had no rows

  const std::vector<Json> folded = fold_missing(store());
  ASSERT_EQ(folded.size(), 3u);
  EXPECT_EQ(folded[0]["day"], "2026-10-14");
  EXPECT_EQ(folded[0]["count"], 1);
  EXPECT_EQ(folded[1]["day"], "2026-10-15");
  EXPECT_EQ(folded[1]["first"], 1);
  EXPECT_EQ(folded[1]["last"], 2);
  EXPECT_EQ(folded[2]["day"], "2026-10-16");
  EXPECT_EQ(folded[2]["count"], 0);
  EXPECT_TRUE(folded[2]["first"].is_null());
  EXPECT_TRUE(folded[2]["last"].is_null());
  // The folds agree with the ledger as verify's fold checks read both.
  EXPECT_TRUE(fold_problems(read_folds(store_root() / "folds.jsonl"), Days::of(store().rows())).empty());
  EXPECT_TRUE(fold_odd_lines(store_root() / "folds.jsonl").empty());

  const std::string before = folds_text();
  EXPECT_TRUE(fold_missing(store()).empty());
  EXPECT_EQ(folds_text(), before);

  EXPECT_EQ(refusal([&] { fold(store(), "2026-10-17"); }), "2026-10-17 has not ended yet, fold it tomorrow");
  EXPECT_EQ(refusal([&] { fold(store(), "2026-10-18"); }), "2026-10-18 has not ended yet, fold it tomorrow");
  EXPECT_EQ(refusal([&] { fold(store(), "2026-10-15"); }), "2026-10-15 is already folded");
  EXPECT_EQ(refusal([&] { fold(store(), "20261015"); }), "2026-10-15 is already folded");
  for (const char* bad : {"2026-02-30", "yesterday", "2026-1-5", ""})
    EXPECT_EQ(refusal([&] { fold(store(), bad); }), std::string("day must look like 2026-10-17: ") + bad);
  EXPECT_EQ(folds_text(), before);
}

// Whether a line of folds.jsonl read is told by how it read, never by what its members are
// called: a real line named like an unreadable one is judged as the record it is, by verify's
// fold checks and by the runner folding after it.
TEST_F(Runner, AFoldLineIsUnreadableByHowItReadNotByItsMembers) {
  set_time("2026-10-14T10:00:00.000000Z");
  store().write("a.md", "one");
  set_time("2026-10-15T11:00:00.000000Z");
  store().write("a.md", "two");
  set_time("2026-10-17T09:00:00.000000Z");
  const Days days = Days::of(store().rows());
  Json marked = fold_row(days.body("2026-10-14"), GENESIS);
  marked["_unreadable"] = true;
  marked["chain"] = fold_chain(marked);
  const std::string not_read = "FOLD_UNREADABLE: fold 0: not a readable fold";

  struct Case {
    std::string name;
    std::string text;                 // folds.jsonl before the runner folds 2026-10-15
    std::vector<std::string> found;   // what verify's fold checks report of it
    std::optional<std::string> prev;  // the prev of the fold the runner then appends; none: refused
  };
  const std::vector<Case> cases = {
      {"a line that does not read", "{\"_unreadable\":tru\n", {not_read}, std::nullopt},
      {"a real {\"_unreadable\":true} line: fields missing, chained from nothing",
       "{\"_unreadable\":true}\n",
       {not_read},
       GENESIS},
      {"the same outside the fixed form: also FOLD_FORM, which only a line that reads gets",
       "{\"_unreadable\": true}\n",
       {not_read, "FOLD_FORM: fold 0: not written in the fixed text form the witness writes"},
       GENESIS},
      {"a real line with a chain: the fold after it chains to that",
       "{\"_unreadable\":true,\"chain\":\"c\"}\n",
       {not_read},
       "c"},
      {"a complete fold with an extra _unreadable member is a sound fold",
       fold_line(marked),
       {},
       marked["chain"].get<std::string>()},
  };
  const std::filesystem::path folds = store_root() / "folds.jsonl";
  auto fold_checks = [&] {
    Problems found = fold_problems(read_folds(folds), days);
    const Problems odd = fold_odd_lines(folds);
    found.insert(found.end(), odd.begin(), odd.end());
    std::vector<std::string> out;
    for (const Problem& p : found) out.push_back(p.line());
    return out;
  };
  for (const Case& c : cases) {
    write_text(folds, c.text);
    EXPECT_EQ(fold_checks(), c.found) << c.name;
    if (!c.prev) {
      EXPECT_EQ(refusal([&] { fold(store(), "2026-10-15"); }), "folds.jsonl cannot be read as folds; run verify")
          << c.name;
      EXPECT_EQ(folds_text(), c.text) << c.name;
      continue;
    }
    const Json f = fold(store(), "2026-10-15");
    EXPECT_EQ(f["prev"], *c.prev) << c.name;
    EXPECT_EQ(folds_text(), c.text + fold_line(f)) << c.name;
    // The sound fold and the one appended after it pass every fold check.
    if (c.found.empty()) {
      EXPECT_EQ(fold_checks(), std::vector<std::string>{}) << c.name;
    }
  }
}

TEST_F(Runner, TheCommandLinePrintsEachFoldAndRefusesToday) {
  // The command line's store reads the system clock: the first row is three UTC days old.
  const auto today = std::chrono::floor<std::chrono::days>(utc_now());
  now_ = Moment(today - std::chrono::days{3} + 10h);
  store().write("a.md", "one");
  const Said first = say({"fold-missing"});
  ASSERT_EQ(first.code, 0) << first.err;
  std::istringstream lines(first.out);
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), 3u) << first.out;
  const auto folds = read_folds(store_root() / "folds.jsonl");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(printed[i], "folded " + format_ts(Moment(today - std::chrono::days{3 - i})).substr(0, 10) + ": " +
                              (i == 0 ? "1" : "0") + " rows, digest " + (*folds[i])["digest"].get<std::string>());
  const Said again = say({"fold-missing"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "");
  const std::string day = format_ts(Moment(today)).substr(0, 10);
  const Said refused = say({"fold", day});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "refused: " + day + " has not ended yet, fold it tomorrow\n");
}

// The worked vector: a one-row ledger dated 2025-01-03, folding 2025-01-02, gives the line
// runner_vectors.py works out (the store's first fold, of an empty day).
TEST_F(Runner, TheWorkedFoldVectorGivesExactlyItsLine) {
  set_time("2025-01-03T08:00:00.000000Z");
  store().write("a.md", "one");
  const Json f = fold(store(), "2025-01-02");
  EXPECT_EQ(f["digest"], "01fa94dfccb5e8ea2c92e152f319c15fa0917f5658772d1b17e6b2f8c8c45314");
  EXPECT_EQ(folds_text(),
            "{\"chain\":\"d53c562c84ef27dd862da2c39735ce96\",\"count\":0,\"day\":\"2025-01-02\",\"digest\":"
            "\"01fa94dfccb5e8ea2c92e152f319c15fa0917f5658772d1b17e6b2f8c8c45314\",\"first\":null,\"last\":null,"
            "\"prev\":\"00000000000000000000000000000000\"}\n");
}

TEST_F(Runner, FoldingAfterTheNewestFoldReadsOnlyTheRowsFromItsLastRowAndMatchesAFullRead) {
  set_time("2026-10-10T10:00:00.000000Z");
  store().write("a.md", "one");
  store().write("a.md", "two");
  set_time("2026-10-11T10:00:00.000000Z");
  store().write("b.md", "three");
  set_time("2026-10-12T09:00:00.000000Z");
  ASSERT_EQ(fold_missing(store()).size(), 2u);
  store().write("b.md", "four");
  set_time("2026-10-14T10:00:00.000000Z");
  store().write("c.md", "five");
  set_time("2026-10-15T09:00:00.000000Z");

  // Row 1, before the newest fold's last row, is broken: a full read refuses it, the read
  // after the newest fold never parses it.
  std::vector<Row> rows = this->rows();
  const Row good = rows[1];
  rows[1]["ts"] = "not a time";
  put_rows(rows);
  const std::vector<Json> fast = fold_missing(store());
  ASSERT_EQ(fast.size(), 3u);
  EXPECT_EQ(fast[0]["day"], "2026-10-12");
  EXPECT_EQ(fast[2]["day"], "2026-10-14");
  const std::string after_fast = folds_text();

  // The same folds again from every row.
  rows[1] = good;
  put_rows(rows);
  std::filesystem::remove(store_root() / "folds.jsonl");
  ASSERT_EQ(fold_missing(store()).size(), 5u);
  EXPECT_EQ(folds_text(), after_fast);

  // A full read names the row at fault.
  rows[1]["ts"] = "not a time";
  put_rows(rows);
  std::filesystem::remove(store_root() / "folds.jsonl");
  EXPECT_EQ(refusal([&] { fold_missing(store()); }), "row 1 has no real timestamp (not a time), run verify");
}

// The read after the newest fold takes a line in the fixed form in place and hands every
// other line to the general reader; lines of both sorts give the folds a full read gives.
TEST_F(Runner, LinesOutsideTheFixedFormFoldAfterTheNewestFoldAsAFullReadFoldsThem) {
  set_time("2026-10-10T10:00:00.000000Z");
  store().write("a.md", "one");
  store().write("a.md", "two");
  set_time("2026-10-11T10:00:00.000000Z");
  store().write("b.md", "three");
  set_time("2026-10-12T09:00:00.000000Z");
  ASSERT_EQ(fold_missing(store()).size(), 2u);
  const std::string two_folds = folds_text();
  for (int i = 0; i < 6; ++i) store().write("c.md", "row " + std::to_string(i));
  set_time("2026-10-13T10:00:00.000000Z");
  store().write("d.md", "last");
  set_time("2026-10-14T09:00:00.000000Z");

  const std::vector<Row> rows = this->rows();
  std::vector<std::string> lines;
  for (const Row& r : rows) lines.push_back(canonical(r));
  const auto swap = [](std::string& line, const std::string& from, const std::string& to) {
    const std::size_t at = line.find(from);
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at, from.size(), to);
  };
  const auto chain_member = [&](std::size_t i) { return "\"chain\":\"" + rows[i]["chain"].get<std::string>() + "\""; };
  char escaped_first[8];
  std::snprintf(escaped_first, sizeof escaped_first, "\\u%04x", rows[5]["chain"].get<std::string>()[0]);

  swap(lines[3], ",\"", ", \"");   // a space after a comma
  lines[4] += "\r";                // a CR before the LF
  swap(lines[5], chain_member(5),  // an escaped chain
       "\"chain\":\"" + std::string(escaped_first) + rows[5]["chain"].get<std::string>().substr(1) + "\"");
  swap(lines[6], "Z\"", "\\u005a\"");               // an escaped ts
  swap(lines[7], chain_member(7) + ",", "");        // no chain
  swap(lines[8], chain_member(8), "\"chain\":12");  // a chain not text
  lines.insert(lines.begin() + 9, "{not a row");    // an unreadable line
  const auto ledger_of = [](const std::vector<std::string>& ls) {
    std::string text;
    for (const std::string& l : ls) text += l + "\n";
    return text;
  };

  // Row 1, before the newest fold's last row, is broken, so only the read after it can fold.
  std::vector<std::string> broken = lines;
  swap(broken[1], "\"ts\":\"2026-10-10T10:00:00.000000Z\"", "\"ts\":\"not a time\"");
  write_text(store_root() / "ledger.jsonl", ledger_of(broken));
  ASSERT_EQ(fold_missing(store()).size(), 2u);
  const std::string after_fast = folds_text();

  write_text(store_root() / "ledger.jsonl", ledger_of(lines));
  std::filesystem::remove(store_root() / "folds.jsonl");
  ASSERT_EQ(fold_missing(store()).size(), 4u);
  EXPECT_EQ(folds_text(), after_fast);

  // A row in the fixed form but for a "ts" that is no timestamp is refused as by a full read.
  swap(lines[6], "\"ts\":\"2026-10-12T09:00:00.000000\\u005a\"", "\"ts\":5");
  write_text(store_root() / "ledger.jsonl", ledger_of(lines));
  write_text(store_root() / "folds.jsonl", two_folds);
  EXPECT_EQ(refusal([&] { fold_missing(store()); }), "row 6 has no real timestamp (5), run verify");
}

TEST_F(Runner, RowsOutOfOrderAndAFoldOfTodayAreRefusedButTheRoundStillPins) {
  set_time("2026-10-10T10:00:00.000000Z");
  store().write("a.md", "one");
  store().write("a.md", "two");
  set_time("2026-10-12T09:00:00.000000Z");
  std::vector<Row> rows = this->rows();
  rows[1]["ts"] = "2026-10-09T10:00:00.000000Z";
  rows[1]["chain"] = chain_of(rows[1]);
  put_rows(rows);
  EXPECT_EQ(refusal([&] { fold_missing(store()); }), "row 1 is dated before the row above it, run verify");
  const Round round = run_round(store(), pins(), 3600, RoundOptions{.heartbeat = false});
  ASSERT_TRUE(round.refused);
  EXPECT_EQ(*round.refused, "row 1 is dated before the row above it, run verify");
  EXPECT_TRUE(round.path);

  rows = this->rows();
  rows[1]["ts"] = "2026-10-10T11:00:00.000000Z";
  put_rows(rows);
  write_text(store_root() / "folds.jsonl", canonical(fold_row(body_of("2026-10-12", {}), GENESIS)) + "\n");
  EXPECT_EQ(refusal([&] { fold_missing(store()); }),
            "folds.jsonl holds a fold for 2026-10-12, a day that has not ended, run verify");
}

// A row that carries a field named like an unreadable line's stand-in is still a row: its
// order is checked, by a full read and by the read after the newest fold.
TEST_F(Runner, ARowWithItsOwnUnreadableFieldIsStillOrderChecked) {
  set_time("2026-10-10T10:00:00.000000Z");
  store().write("a.md", "one");
  store().write("a.md", "two");
  set_time("2026-10-12T09:00:00.000000Z");
  std::vector<Row> rows = this->rows();
  rows[1]["_unreadable"] = "mine";
  rows[1]["ts"] = "2026-10-09T10:00:00.000000Z";
  put_rows(rows);
  EXPECT_EQ(refusal([&] { fold_missing(store()); }), "row 1 is dated before the row above it, run verify");

  rows[1]["ts"] = "2026-10-10T11:00:00.000000Z";
  put_rows(rows);
  ASSERT_EQ(fold_missing(store()).size(), 2u);
  store().write("b.md", "three");
  store().write("b.md", "four");
  set_time("2026-10-14T09:00:00.000000Z");
  rows = this->rows();
  rows[3]["_unreadable"] = "mine";
  rows[3]["ts"] = "2026-10-11T10:00:00.000000Z";
  put_rows(rows);
  EXPECT_EQ(refusal([&] { fold_missing(store()); }), "row 3 is dated before the row above it, run verify");
}

// After a ledger is rewritten, the next round still pins, but the pointer keeps naming the
// last pin made over a clean verify, so the gate still compares that pin and refuses.
TEST_F(Runner, APinOverAFoundProblemLeavesThePointerAndTheGateStillRefuses) {
  set_time("2026-10-17T09:00:00.000000Z");
  store().write("a.md", "one");
  store().write("b.md", "two");
  const Round first = run_round(store(), pins(), 3600);
  ASSERT_TRUE(first.path);
  ASSERT_TRUE(first.found && first.found->problems.empty());
  EXPECT_FALSE(first.pointer_kept);
  const std::string pointer_before = read_text(pointer_path(pins()));

  // Rewritten after the fact, every chain made to hold again.
  std::vector<Row> rows = this->rows();
  rows[0]["sha256"] = std::string(64, 'a');
  std::string prev = GENESIS;
  for (Row& r : rows) {
    r["prev"] = prev;
    r.erase("chain");
    r["chain"] = chain_of(r);
    prev = r["chain"].get<std::string>();
  }
  put_rows(rows);

  advance(2h);
  StoreCore fresh(store_root(), [this] { return now_; });
  const Round second = run_round(fresh, pins(), 3600);
  ASSERT_TRUE(second.found);
  EXPECT_FALSE(second.found->problems.empty());
  ASSERT_TRUE(second.path);  // the evidence is fixed in place either way
  EXPECT_TRUE(second.pointer_kept);
  EXPECT_EQ(read_text(pointer_path(pins())), pointer_before);

  std::ostringstream out, err;
  std::filesystem::create_directories(scratch_.path() / "decisions");
  const Verdict v = gate(GateRequest{.root = store_root(), .pins = pins(), .decisions = scratch_.path() / "decisions"});
  EXPECT_FALSE(v.allowed);
  EXPECT_NE(std::find(v.codes.begin(), v.codes.end(), "PIN_DISAGREES"), v.codes.end()) << v.line();
}

TEST_F(Runner, ARoundPinsOnlyWhenDueAndBeatsWithTheHeartbeatFields) {
  set_time("2026-10-17T09:00:00.000000Z");
  store().write("a.md", "one");
  advance(2h);
  const Round first = run_round(store(), pins(), 3600);
  ASSERT_TRUE(first.path);
  ASSERT_TRUE(first.found);
  EXPECT_EQ(first.found->lines.front(),
            "pins: none yet in pins, so this verify compared none; the pin made now is compared next round");
  const Row beat = rows().back();
  std::vector<std::string> keys;
  for (auto it = beat.begin(); it != beat.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"chain", "kind", "prev", "seq", "silence", "ts"}));
  EXPECT_EQ(beat["kind"], "heartbeat");

  advance(10min);
  const Round quiet = run_round(store(), pins(), 3600);
  EXPECT_FALSE(quiet.found);
  EXPECT_FALSE(quiet.path);
  advance(1h);
  EXPECT_TRUE(run_round(store(), pins(), 3600).path);
}

TEST_F(Runner, APinIsDueWhenNoneReadsOrTheNewestIsAnIntervalOldOrInTheFuture) {
  set_time("2026-10-17T09:00:00.000000Z");
  store().write("a.md", "one");
  EXPECT_TRUE(pin_due(pins(), now_, 3600));
  run_round(store(), pins(), 3600, RoundOptions{.heartbeat = false});
  EXPECT_FALSE(pin_due(pins(), now_, 3600));
  EXPECT_FALSE(pin_due(pins(), now_ + 3599s, 3600));
  EXPECT_TRUE(pin_due(pins(), now_ + 3600s, 3600));
  EXPECT_TRUE(pin_due(pins(), now_ - 1s, 3600));  // a clock set back never stops pins
}

TEST_F(Runner, APausedStoreWithoutANamespaceSkipsThePin) {
  set_time("2026-10-17T09:00:00.000000Z");
  // A hand-made paused ledger that never sealed a namespace.
  Row pause{
      {"kind", "pause"}, {"reason", "quiet"}, {"ts", "2026-10-17T08:00:00.000000Z"}, {"seq", 0}, {"prev", GENESIS}};
  pause["chain"] = chain_of(pause);
  std::filesystem::create_directories(store_root());
  put_rows({pause});
  const Round round = run_round(store(), pins(), 3600);
  ASSERT_TRUE(round.skipped);
  EXPECT_EQ(*round.skipped,
            "pin: skipped, the store is paused and has sealed no namespace yet, so there is no name to pin it "
            "under; the first round after it is resumed seals one and pins");
  EXPECT_FALSE(round.path);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(Runner, TheCheckpointLiesOutsideTheStoreAndThePins) {
  std::filesystem::create_directories(store_root());
  const auto outside = scratch_.path() / "cp.json";
  EXPECT_EQ(checkpoint_for(store(), pins(), std::nullopt).first, scratch_.path() / "pins.checkpoint.json");
  EXPECT_EQ(checkpoint_for(store(), pins(), outside).first, outside);
  EXPECT_EQ(refusal([&] { checkpoint_for(store(), pins(), pins() / "cp.json"); }),
            "the checkpoint " + (pins() / "cp.json").string() + " is inside the pins folder " + pins().string() +
                "; give a path outside both");
  EXPECT_EQ(refusal([&] { checkpoint_for(store(), pins(), store_root() / "cp.json"); }),
            "the checkpoint " + (store_root() / "cp.json").string() + " is inside the store root " +
                store_root().string() + "; give a path outside both");
  auto [none, note] = checkpoint_for(store(), store_root() / "pins", std::nullopt);
  EXPECT_FALSE(none);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->rfind("checkpoint: the pins are inside the store root", 0), 0u);
}

TEST_F(Runner, RunChecksItsCadenceAndPausesHalfOfItWithinASecondAndAMinute) {
  for (const auto& [every, sentence] : std::vector<std::pair<std::string, std::string>>{
           {"3601", "refused: --every may only tighten the cadence: it must be at most 3600 seconds, not 3601\n"},
           {"0", "refused: --every must be a positive number of seconds\n"},
           {"-5", "refused: --every must be a positive number of seconds\n"}}) {
    const Said said = say({"run", "--once", "--every", every});
    EXPECT_EQ(said.code, 2) << every;
    EXPECT_EQ(said.err, sentence);
  }
  EXPECT_EQ(pause_seconds(1), 1);
  EXPECT_EQ(pause_seconds(100), 50);
  EXPECT_EQ(pause_seconds(3600), 60);
  const Said usage = say({"run", "--bogus"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: seal-runner"), std::string::npos);
  EXPECT_EQ(say({"-h"}).code, 0);
  EXPECT_EQ(say({"run", "-h"}).code, 0);
}

TEST_F(Runner, RunOncePrintsTheVerifyAndThePinAndExitsOneWhenItFoundProblems) {
  store().write("a.md", "one");  // the command line's store reads the system clock
  const Said said = say({"--pins", pins().string(), "run", "--once"});
  ASSERT_EQ(said.code, 0) << said.err;
  EXPECT_NE(said.out.find("verify: pins: none yet in pins, so this verify compared none;"), std::string::npos);
  EXPECT_NE(said.out.find("verify: OK 0 problems\n"), std::string::npos);
  EXPECT_NE(said.out.find("pinned to " + pins().string() + "/pin-"), std::string::npos);
  EXPECT_EQ(rows().back()["kind"], "heartbeat");

  write_text(store_root() / "notes" / "a.md", "changed");
  std::filesystem::remove(scratch_.path() / "pins.checkpoint.json");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(pins())) names.push_back(entry.path().string());
  for (const auto& name : names) std::filesystem::remove(name);  // so a pin is due at once
  const Said found = say({"--pins", pins().string(), "run", "--once"});
  EXPECT_EQ(found.code, 1) << found.out << found.err;
  EXPECT_NE(found.out.find("verify: FAIL "), std::string::npos);
  EXPECT_NE(found.out.find("pinned to "), std::string::npos);
  EXPECT_NE(found.out.find(POINTER_KEPT_LINE), std::string::npos);
}

TEST_F(Runner, PinOnAnEmptyLedgerNeedsANamespace) {
  std::filesystem::create_directories(store_root());
  const Said refused = say({"--pins", pins().string(), "pin"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err.rfind("refused: ", 0), 0u);
  const Said said = say({"--pins", pins().string(), "pin", "--namespace", "n"});
  ASSERT_EQ(said.code, 0) << said.err;
  EXPECT_EQ(said.out.rfind("pinned row -1 chain " + std::string(64, '0') + " to " + pins().string() + "/pin-", 0), 0u)
      << said.out;
}

}  // namespace
}  // namespace seal::testing
