// Verify over small ledgers written directly in the store text form, each showing one way a
// store goes wrong, and the verifier's carried state.
#include "seal/verify/verify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <set>

#include "ledger_builder.h"
#include "seal/core/problem_codes.h"
#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/store/day_folds.h"
#include "seal/tests/problem_lists.h"
#include "seal/verify/note_checks.h"
#include "seal/verify/verifier.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace seal::codes;

class Verify : public StoreTest {
 protected:
  LedgerBuilder& ledger() {
    if (!ledger_) ledger_.emplace(store_root());
    return *ledger_;
  }
  // Ten notes, one row each.
  void ten_notes() {
    for (int i = 0; i < 10; ++i) ledger().note("n" + std::to_string(i) + ".md", "note " + std::to_string(i));
  }
  Problems run(const VerifyOptions& options = {}) { return verify(store(), options); }
  std::optional<LedgerBuilder> ledger_;
};

TEST_F(Verify, ACleanStoreAndAnEmptyLedgerPass) {
  std::filesystem::create_directories(store_root());
  EXPECT_EQ(run(), Problems{});
  store().write("a.md", "one");
  store().pause("moving");
  store().write("a.md", "two");
  store().resume();
  store().correct("a.md", "two", "settled after the move");
  store().heartbeat(3600);
  EXPECT_EQ(run(), Problems{});
}

// A store folder that is not there is never a pass, whoever asks.
TEST_F(Verify, AMissingStoreIsAlwaysEmptyStore) {
  StoreCore gone(scratch_.path() / "gone");
  auto found = verify(gone);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, EMPTY_STORE);
  EXPECT_EQ(found[0].message, "the store folder " + (scratch_.path() / "gone").string() +
                                  " is not there; a removed store is never a pass");
  EXPECT_FALSE(found[0].index);
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "gone"));
  EXPECT_EQ(check(gone, "a.md"), (Problems{{"a.md: no such note and no row for it", std::nullopt, "a.md", NO_NOTE}}));
}

struct Case {
  const char* name;
  std::function<void(LedgerBuilder&)> make;  // starts from ten notes, saved after
  std::vector<std::string> codes;
  std::string first;  // the first problem's line, when it matters
};

TEST_F(Verify, EachWayARowGoesWrongHasItsCode) {
  const std::vector<Case> cases = {
      {"deleted row",
       [](LedgerBuilder& l) { l.rows.erase(l.rows.begin() + 5); },
       {CHAIN_BROKEN, SEQ_MISMATCH, NO_ROW},
       "CHAIN_BROKEN: row 5: chain broken, prev does not match row 4"},
      {"inserted row",
       [](LedgerBuilder& l) {
         Row extra = l.rows[3];
         extra["path"] = "x.md";
         extra["prev"] = l.chain(2);
         extra["seq"] = 3;
         extra.erase("chain");
         extra["chain"] = chain_of(extra);
         l.rows.insert(l.rows.begin() + 3, extra);
       },
       {CHAIN_BROKEN, SEQ_MISMATCH, FILE_MISSING},
       "CHAIN_BROKEN: row 4: chain broken, prev does not match row 3"},
      {"reordered rows",
       [](LedgerBuilder& l) { std::swap(l.rows[3], l.rows[4]); },
       {CHAIN_BROKEN, TS_ORDER, CHAIN_BROKEN, CHAIN_BROKEN, SEQ_MISMATCH, SEQ_MISMATCH},
       ""},
      {"edited row",
       [](LedgerBuilder& l) { l.rows[4]["size"] = 99; },
       {CHAIN_VALUE, FILE_CHANGED},
       "CHAIN_VALUE: row 4: chain value does not match its contents"},
      {"first row not from genesis",
       [](LedgerBuilder& l) {
         l.rows[0]["prev"] = std::string(32, 'f');
         l.rechain(1);
         l.rows[0].erase("chain");
         l.rows[0]["chain"] = chain_of(l.rows[0]);
         l.rechain(1);
       },
       {CHAIN_BROKEN},
       "CHAIN_BROKEN: row 0: chain broken, first row does not start from genesis"},
      {"seq as text",
       [](LedgerBuilder& l) {
         l.rows[2]["seq"] = "2";
         l.rechain(2);
       },
       {SEQ_MISMATCH},
       "SEQ_MISMATCH: row 2: seq '2' is not a whole number"},
      {"seq as a boolean",
       [](LedgerBuilder& l) {
         l.rows[1]["seq"] = true;
         l.rechain(1);
       },
       {SEQ_MISMATCH},
       "SEQ_MISMATCH: row 1: seq true is not a whole number"},
      {"one seq off",
       [](LedgerBuilder& l) {
         l.rows[9]["seq"] = 12;
         l.rechain(9);
       },
       {SEQ_MISMATCH},
       "SEQ_MISMATCH: row 9: seq is 12, but the row is at position 9"},
      {"seq at the lowest whole number",
       [](LedgerBuilder& l) {
         l.rows[9]["seq"] = std::numeric_limits<std::int64_t>::min();
         l.rechain(9);
       },
       {SEQ_MISMATCH},
       "SEQ_MISMATCH: row 9: seq is -9223372036854775808, but the row is at position 9"},
      {"a seq off by the lowest whole number, then an unreadable line",
       [](LedgerBuilder& l) {
         l.rows[7]["seq"] = std::numeric_limits<std::int64_t>::min() + 7;
         l.rechain(7);
         l.rows[8] = Json("not a row");
       },
       {ROW_UNREADABLE, SEQ_MISMATCH, NO_ROW},
       ""},
      {"unreadable line",
       [](LedgerBuilder& l) { l.rows[6] = Json("not a row"); },
       {ROW_UNREADABLE, NO_ROW},
       "ROW_UNREADABLE: row 6: not a readable row"},
      {"unreadable first line",
       [](LedgerBuilder& l) { l.rows[0] = Json("{\"ts\":"); },
       {ROW_UNREADABLE, NO_ROW},
       "ROW_UNREADABLE: row 0: not a readable row"},
      {"unreadable last line",
       [](LedgerBuilder& l) { l.rows[9] = Json::array(); },
       {ROW_UNREADABLE, NO_ROW},
       "ROW_UNREADABLE: row 9: not a readable row"},
      {"a row with a field of its own named like an unreadable line's stand-in",
       [](LedgerBuilder& l) {
         l.rows[4]["_unreadable"] = "mine";
         l.rechain(4);
       },
       {},
       ""},
      {"a row that is only such a field",
       [](LedgerBuilder& l) {
         l.rows[6] = Json{{"_unreadable", "not a row"}};
       },
       {MISSING_FIELDS, NO_ROW},
       "MISSING_FIELDS: row 6: missing fields ts, path, sha256, size, prev, chain"},
      {"unknown kind",
       [](LedgerBuilder& l) {
         l.rows[9]["kind"] = "rename";
         l.rechain(9);
       },
       {UNKNOWN_KIND, NO_ROW},
       "UNKNOWN_KIND: row 9: unknown kind 'rename'"},
      {"missing fields",
       [](LedgerBuilder& l) {
         l.rows[9].erase("sha256");
         l.rows[9].erase("size");
         l.rechain(9);
       },
       {MISSING_FIELDS, FILE_CHANGED},
       "MISSING_FIELDS: row 9: missing fields sha256, size"},
      {"prev not text",
       [](LedgerBuilder& l) { l.rows[9]["prev"] = 5; },
       {MISSING_FIELDS},
       "MISSING_FIELDS: row 9: missing fields prev as text"},
      {"fields of the wrong type",
       [](LedgerBuilder& l) {
         l.rows[9]["size"] = -1;
         l.rows[9]["unsealed"] = false;
         l.rechain(9);
       },
       {MISSING_FIELDS, FILE_CHANGED},
       "MISSING_FIELDS: row 9: missing fields of the type the spec gives: size as a whole number 0 or more; unsealed "
       "as true"},
      {"bad timestamp",
       [](LedgerBuilder& l) {
         l.rows[9]["ts"] = "2026-02-30T09:00:00.000000Z";
         l.rechain(9);
       },
       {BAD_TS},
       "BAD_TS: row 9: ts '2026-02-30T09:00:00.000000Z' is not a timestamp like 2026-10-17T09:00:00.000000Z"},
      {"switch row dated back",
       [](LedgerBuilder& l) {
         l.rows[9]["ts"] = "2026-10-17T08:00:00.000000Z";
         l.rows[9]["namespace"] = "notes";
         l.rechain(9);
       },
       {TS_ORDER_SWITCH},
       "TS_ORDER_SWITCH: row 9: a switch row (it seals namespace) dated 2026-10-17T08:00:00.000000Z, earlier than row "
       "8 "
       "before it (2026-10-17T09:08:00.000000Z), so it could make its rule look in force for rows sealed before it"},
      {"path leaving notes",
       [](LedgerBuilder& l) {
         l.rows[9]["path"] = "../x.md";
         l.rechain(9);
       },
       {BAD_PATH, NO_ROW},
       "BAD_PATH: row 9: path leaves notes/: '../x.md'"},
      {"line not in the fixed form",
       [](LedgerBuilder&) {},
       {ROW_FORM},
       "ROW_FORM: row 3: not written in the fixed text form the store writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(store_root());
    ledger_.reset();
    ten_notes();
    c.make(ledger());
    auto lines = ledger().lines();
    if (std::string(c.name) == "line not in the fixed form") lines[3].insert(1, " ");
    ledger().save(lines);
    auto found = run();
    EXPECT_EQ(codes_in(found), c.codes);
    if (!c.first.empty() && !found.empty()) {
      EXPECT_EQ(found[0].line(), c.first);
    }
    // The same answers in the same order when the ledger is read in small pieces, on one
    // thread and on several.
    for (int threads : {1, 4}) {
      StoreCore pieces(store_root());
      pieces.read_threads = threads;
      pieces.read_piece_bytes = 150;
      EXPECT_EQ(verify(pieces), found) << threads << " threads";
      EXPECT_EQ(pieces.head(), store().head()) << threads << " threads";
    }
    // And by a verify that builds no tree, as a program that verifies once and ends; a head
    // asked of the same object afterwards builds the tree from the first byte.
    StoreCore once(store_root());
    once.keep_ledger_digest = false;
    once.verify_builds_tree = false;
    EXPECT_EQ(verify(once), found);
    EXPECT_EQ(once.head(), store().head());
  }
}

TEST_F(Verify, ARemovedRowShiftsSeqOnceAndAnUnreadableLineNotAtAll) {
  ten_notes();
  auto lines = ledger().lines();
  lines.erase(lines.begin() + 5);
  lines.erase(lines.begin() + 8);  // the last row too, so three follow the first shifted one
  ledger().save(lines);
  auto found = run();
  ASSERT_EQ(codes_in(found), (std::vector<std::string>{CHAIN_BROKEN, SEQ_MISMATCH, NO_ROW, NO_ROW}));
  EXPECT_EQ(found[1].message,
            "row 5: seq is 6, but the row is at position 5, and 2 rows after it are off by the same amount");
  EXPECT_EQ(found[1].path, "n6.md");

  lines = ledger().lines();
  lines[4] = "{not json";
  ledger().save(lines);
  EXPECT_EQ(codes_in(run()), (std::vector<std::string>{ROW_UNREADABLE, NO_ROW}));
}

TEST_F(Verify, ARechainedRewriteIsCaughtByItsDayFold) {
  ten_notes();
  ledger().save();
  // The day's fold, as the runner would have written it.
  auto body = Days::of(ledger().rows).body("2026-10-17");
  write_text(store_root() / "folds.jsonl", fold_line(fold_row(body, GENESIS)));
  ASSERT_EQ(run(), Problems{});
  // Rewritten later: new bytes for one note, every chain after it made again.
  ledger().put("n4.md", "rewritten");
  ledger().rows[4]["sha256"] = sha256_hex("rewritten");
  ledger().rows[4]["size"] = 9;
  ledger().rechain(4);
  ledger().save();
  EXPECT_EQ(codes_in(run()), std::vector<std::string>{FOLD_MISMATCH});
}

TEST_F(Verify, PauseAndNoteStateRules) {
  struct StateCase {
    const char* name;
    std::function<void(LedgerBuilder&)> make;
    std::vector<std::string> codes;
    std::string first;
  };
  const std::vector<StateCase> cases = {
      {"pause twice, resume not paused",
       [](LedgerBuilder& l) {
         l.add({{"kind", "pause"}, {"reason", "a"}});
         l.add({{"kind", "pause"}, {"reason", "b"}});
         l.add({{"kind", "resume"}});
         l.add({{"kind", "resume"}});
       },
       {PAUSE_TWICE, RESUME_NOT_PAUSED},
       "PAUSE_TWICE: row 1: pause while already paused"},
      {"pause without reason, heartbeat inside",
       [](LedgerBuilder& l) {
         l.add({{"kind", "pause"}, {"reason", " "}});
         l.add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
         l.add({{"kind", "resume"}});
       },
       {PAUSE_NO_REASON, HEARTBEAT_IN_PAUSE},
       "PAUSE_NO_REASON: row 0: pause has no reason"},
      {"unsealed mark missing inside a pause, present outside",
       [](LedgerBuilder& l) {
         l.add({{"kind", "pause"}, {"reason", "away"}});
         l.note("a.md", "a");
         l.add({{"kind", "resume"}});
         l.note("b.md", "b", {{"unsealed", true}});
       },
       {UNSEALED_MARK, UNSEALED_MARK, UNSEALED_TIP},
       "UNSEALED_MARK: row 1: a.md: unsealed mark is wrong for a row inside a pause"},
      {"correction without reason and without a link",
       [](LedgerBuilder& l) {
         l.note("a.md", "a");
         l.note("a.md", "b", {{"kind", "correction"}, {"reason", ""}, {"corrects", l.chain(0)}});
         l.note("c.md", "c", {{"kind", "correction"}, {"reason", "fix"}, {"corrects", nullptr}});
         l.note("a.md", "d", {{"kind", "correction"}, {"reason", "fix"}, {"corrects", l.chain(0)}});
       },
       {CORRECTION_NO_REASON, CORRECTION_LINK, CORRECTION_LINK},
       "CORRECTION_NO_REASON: row 1: a.md: correction has no reason"},
      {"plain write after an unsealed one",
       [](LedgerBuilder& l) {
         l.add({{"kind", "pause"}, {"reason", "away"}});
         l.note("a.md", "a", {{"unsealed", true}});
         l.add({{"kind", "resume"}});
         l.note("a.md", "b");
       },
       {PLAIN_RESEAL},
       "PLAIN_RESEAL: row 3: a.md: sealed again by a plain write after the unsealed row 1, only a correction with a "
       "reason "
       "may seal an edit made while paused"},
      {"adoptions",
       [](LedgerBuilder& l) {
         l.note("a.md", "a", {{"kind", "adopted"}});
         l.note("b.md", "b", {{"kind", "adopted"}});
         l.note("c.md", "c");
         l.note("d.md", "d", {{"kind", "adopted"}});
         l.note("e.md", "e", {{"kind", "adopted"}, {"reason", ""}});
         l.note("c.md", "c2", {{"kind", "adopted"}, {"reason", "found again"}});
       },
       {ADOPT_WITHOUT_REASON, ADOPT_WITHOUT_REASON, ADOPT_AFTER_ROW},
       "ADOPT_WITHOUT_REASON: row 3: d.md: adopted with no reason after the first time batch, so a file found later "
       "was "
       "sealed without saying why"},
      {"synced rows",
       [](LedgerBuilder& l) {
         l.note("a.md", "a");
         l.note("a.md", "a2", {{"kind", "synced"}, {"reason", "edit"}, {"corrects", l.chain(0)}, {"unsealed", true}});
         l.add({{"kind", "pause"}, {"reason", "away"}});
         l.note("a.md", "a3", {{"kind", "synced"}, {"reason", "other"}, {"corrects", l.chain(1)}, {"unsealed", true}});
         l.add({{"kind", "resume"}});
       },
       {SYNC_OUTSIDE_PAUSE, SYNC_REASON},
       "SYNC_OUTSIDE_PAUSE: row 1: a.md: synced row outside a pause, an edit made outside the store is sealed outside "
       "a "
       "pause only by a correction with a reason"},
      {"a synced row settled by its pause",
       [](LedgerBuilder& l) {
         l.note("a.md", "a");
         l.add({{"kind", "pause"}, {"reason", "away"}});
         l.note("a.md", "a2", {{"kind", "synced"}, {"reason", "away"}, {"corrects", l.chain(0)}, {"unsealed", true}});
         l.add({{"kind", "resume"}});
       },
       {},
       ""},
      {"heartbeat with a field it must not carry",
       [](LedgerBuilder& l) {
         l.add({{"kind", "heartbeat"}, {"note", "x"}});
       },
       {codes::HEARTBEAT_FIELDS},
       "HEARTBEAT_FIELDS: row 0: heartbeat carries fields it must not: note"},
      {"heartbeat naming another silence rule",
       [](LedgerBuilder& l) {
         l.add({{"kind", "heartbeat"}, {"silence", "notes"}});
       },
       {codes::HEARTBEAT_FIELDS},
       "HEARTBEAT_FIELDS: row 0: heartbeat names a silence rule there is not: 'notes'"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(store_root());
    ledger_.reset();
    c.make(ledger());
    ledger().save();
    auto found = run();
    EXPECT_EQ(codes_in(found), c.codes);
    if (!c.first.empty() && !found.empty()) {
      EXPECT_EQ(found[0].line(), c.first);
    }
    // The same answers in the same order when the ledger is read in small pieces, on one
    // thread and on several.
    for (int threads : {1, 4}) {
      StoreCore pieces(store_root());
      pieces.read_threads = threads;
      pieces.read_piece_bytes = 150;
      EXPECT_EQ(verify(pieces), found) << threads << " threads";
      EXPECT_EQ(pieces.head(), store().head()) << threads << " threads";
    }
    // And by a verify that builds no tree, as a program that verifies once and ends; a head
    // asked of the same object afterwards builds the tree from the first byte.
    StoreCore once(store_root());
    once.keep_ledger_digest = false;
    once.verify_builds_tree = false;
    EXPECT_EQ(verify(once), found);
    EXPECT_EQ(once.head(), store().head());
  }
}

TEST_F(Verify, SilenceBeyondTheCadence) {
  // No heartbeat: rows far apart are no silence.
  ledger().note("a.md", "a");
  ledger().skip(24h);
  ledger().note("b.md", "b");
  ledger().save();
  EXPECT_EQ(run(), Problems{});

  // Under the heartbeat rule, notes every minute for three hours and no heartbeat: one gap,
  // at the first row past 7200 seconds.
  std::filesystem::remove_all(store_root());
  ledger_.reset();
  ledger().add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
  for (int i = 0; i < 180; ++i) ledger().note("n" + std::to_string(i) + ".md", "x");
  ledger().save();
  auto found = run();
  ASSERT_EQ(codes_in(found), std::vector<std::string>{SILENT_GAP});
  EXPECT_EQ(found[0].message, "sealer was silent from 2026-10-17T09:00:00.000000Z to 2026-10-17T11:01:00.000000Z");
  EXPECT_EQ(found[0].index, 121);
  // A tighter cadence finds it sooner; a cadence can never loosen the limit.
  found = run(VerifyOptions{.cadence = 600});
  ASSERT_EQ(codes_in(found), std::vector<std::string>{SILENT_GAP});
  EXPECT_EQ(found[0].index, 21);
  EXPECT_EQ(run(VerifyOptions{.cadence = 100000})[0].index, 121);
}

TEST_F(Verify, AWeekLongPauseIsExemptOnlyWithAReason) {
  for (const char* reason : {"travelling", ""}) {
    SCOPED_TRACE(reason);
    std::filesystem::remove_all(store_root());
    ledger_.reset();
    ledger().add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
    ledger().add({{"kind", "pause"}, {"reason", reason}});
    ledger().skip(std::chrono::hours(24 * 7));
    ledger().add({{"kind", "resume"}});
    ledger().add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
    ledger().save();
    auto found = run();
    if (*reason) {
      EXPECT_EQ(found, Problems{});
    } else {
      EXPECT_EQ(codes_in(found), (std::vector<std::string>{PAUSE_NO_REASON, SILENT_GAP}));
    }
  }
}

TEST_F(Verify, UnsealedWindowsAndTheirTips) {
  ledger().add({{"kind", "pause"}, {"reason", "moving \"house\""}});
  ledger().note("a.md", "a", {{"unsealed", true}});
  ledger().note("b.md", "b", {{"unsealed", true}});
  ledger().save();
  auto outcome = verify_outcome(store());
  ASSERT_EQ(outcome.windows.size(), 1u);
  EXPECT_EQ(outcome.windows[0].text(),
            "unsealed window: row 0 to still open, 2 writes inside, reason: \"moving \\\"house\\\"\"");
  ASSERT_EQ(codes_in(outcome.problems), (std::vector<std::string>{UNSEALED_TIP, UNSEALED_TIP}));
  EXPECT_EQ(outcome.problems[0].line(),
            "UNSEALED_TIP: a.md: last written at row 1 in the unsealed window that opened at row 0 and is still open");

  ledger().add({{"kind", "resume"}});
  ledger().note("b.md", "b2", {{"kind", "correction"}, {"reason", "checked"}, {"corrects", ledger().chain(2)}});
  ledger().save();
  outcome = verify_outcome(store());
  EXPECT_EQ(outcome.windows, (std::vector<Window>{Window{0, 3, 2, "moving \"house\""}}));
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_EQ(
      outcome.problems[0].line(),
      "UNSEALED_TIP: a.md: last written at row 1 in the unsealed window row 0 to row 3, never corrected after resume");
}

TEST_F(Verify, NoteFilesChangedMissingStrayAndLinked) {
  ledger().note("a.md", "alpha");
  ledger().note("b.md", "beta");
  ledger().note("sub/c.md", "gamma");
  ledger().note("gone.md", "x");
  ledger().note("gone.md", "", {{"kind", "removed"}, {"reason", "old"}, {"corrects", ledger().chain(3)}});
  ledger().save();
  std::filesystem::remove(store_root() / "notes/gone.md");
  ASSERT_EQ(run(), Problems{});

  write_text(store_root() / "notes/a.md", "alphA");                // same size, other bytes
  std::filesystem::remove(store_root() / "notes/b.md");            // deleted
  write_text(store_root() / "notes/gone.md", "back");              // removed, yet there
  write_text(store_root() / "notes/stray.md", "no row");           // no row
  write_text(store_root() / "notes/sub/c.md.sealtmp", "cut off");  // a cut-off write's leftover
  auto found = run();
  EXPECT_EQ(codes_in(found), (std::vector<std::string>{FILE_CHANGED, FILE_MISSING, FILE_NOT_REMOVED, NO_ROW, NO_ROW}));
  EXPECT_EQ(found[0].line(), "FILE_CHANGED: a.md: file does not match its last row (0)");
  EXPECT_EQ(found[1].line(), "FILE_MISSING: b.md: file is missing, last sealed at row 1");
  EXPECT_EQ(found[2].line(), "FILE_NOT_REMOVED: gone.md: file is there, but its last row (4) removed it");
  EXPECT_EQ(found[3].line(), "NO_ROW: stray.md: file has no row in the ledger");
  EXPECT_EQ(found[4].path, "sub/c.md.sealtmp");

  // A folder above a note made a link: that note is not opened through it.
  std::filesystem::remove(store_root() / "notes/stray.md");
  std::filesystem::remove(store_root() / "notes/sub/c.md.sealtmp");
  std::filesystem::rename(store_root() / "notes/sub", scratch_.path() / "elsewhere");
  std::filesystem::create_directory_symlink(scratch_.path() / "elsewhere", store_root() / "notes/sub");
  found = run();
  ASSERT_EQ(codes_in(found), (std::vector<std::string>{FILE_CHANGED, FILE_MISSING, FILE_NOT_REMOVED, BAD_PATH}));
  EXPECT_EQ(found[3].line(),
            "BAD_PATH: sub/c.md: notes/sub is a link, so its file is not the note's own; verify did not open it");

  // The notes folder itself a link: one problem for it, no file opened through it.
  std::filesystem::rename(store_root() / "notes", scratch_.path() / "real-notes");
  std::filesystem::create_directory_symlink(scratch_.path() / "real-notes", store_root() / "notes");
  found = run();
  ASSERT_EQ(codes_in(found), std::vector<std::string>{BAD_PATH});
  EXPECT_FALSE(found[0].index);
  EXPECT_EQ(check(store(), "a.md"), found);
}

// The notes' files checked on several threads give the same findings in the same order as on
// one: every kind of file finding, in folders that several threads share, beside the walk for
// files with no row.
TEST_F(Verify, NoteFilesCheckedOnSeveralThreadsAsOnOne) {
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 12; ++i)
      ledger().note("f" + std::to_string(f) + "/n" + std::to_string(i) + ".md", "note " + std::to_string(i));
  ledger().note("gone.md", "x");
  ledger().note("gone.md", "", {{"kind", "removed"}, {"reason", "old"}, {"corrects", ledger().chain(72)}});
  ledger().add({{"kind", "pause"}, {"reason", "moving"}});
  ledger().note("f5/late.md", "late", {{"unsealed", true}});
  ledger().add({{"kind", "resume"}});
  ledger().save();
  const std::filesystem::path notes = store_root() / "notes";
  write_text(notes / "f0/n3.md", "note X");             // same size, other bytes
  write_text(notes / "f1/n4.md", "a longer note now");  // another size
  std::filesystem::remove(notes / "f2/n5.md");          // deleted
  write_text(notes / "gone.md", "back");                // removed, yet there
  write_text(notes / "stray.md", "no row");             // no row
  std::filesystem::create_directory(notes / "f4/deeper");
  write_text(notes / "f4/deeper/stray.md", "no row");
  std::filesystem::remove(notes / "f2/n7.md");
  std::filesystem::create_symlink(notes / "f2/n8.md", notes / "f2/n7.md");  // the note's own entry a link
  std::filesystem::rename(notes / "f3", scratch_.path() / "elsewhere");
  std::filesystem::create_directory_symlink(scratch_.path() / "elsewhere", notes / "f3");  // a folder a link
  const VerifyOptions one{.note_threads = 1};
  const Problems found = run(one);
  EXPECT_EQ(codes_in(found),
            (std::vector<std::string>{FILE_CHANGED, FILE_CHANGED, FILE_MISSING,     BAD_PATH, BAD_PATH,
                                      BAD_PATH,     BAD_PATH,     BAD_PATH,         BAD_PATH, BAD_PATH,
                                      BAD_PATH,     BAD_PATH,     BAD_PATH,         BAD_PATH, BAD_PATH,
                                      BAD_PATH,     UNSEALED_TIP, FILE_NOT_REMOVED, NO_ROW,   NO_ROW}));
  for (int threads : {2, 3, 8}) EXPECT_EQ(run(VerifyOptions{.note_threads = threads}), found) << threads << " threads";
  EXPECT_EQ(run(), found);
  // Told where entries were made, the walk is made or left out alike.
  const std::set<std::string> made{"f4/deeper/stray.md"};
  EXPECT_EQ(run(VerifyOptions{.new_entries = made, .note_threads = 1}),
            run(VerifyOptions{.new_entries = made, .note_threads = 4}));
  const std::set<std::string> none_there{"f0/nothing.md"};
  const Problems unwalked = run(VerifyOptions{.new_entries = none_there, .note_threads = 1});
  EXPECT_EQ(codes_in(unwalked).size(), found.size() - 2);
  EXPECT_EQ(run(VerifyOptions{.new_entries = none_there, .note_threads = 4}), unwalked);
}

// The walk for files with no row made ahead, beside the ledger's read, finds what the walk
// made after the file checks finds, on one thread and on several.
TEST_F(Verify, WalkMadeAheadFindsWhatTheWalkMadeAfterFinds) {
  for (int i = 0; i < 6; ++i) ledger().note("f" + std::to_string(i % 2) + "/n" + std::to_string(i) + ".md", "note");
  ledger().save();
  const std::filesystem::path notes = store_root() / "notes";
  write_text(notes / "stray.md", "no row");
  std::filesystem::create_directories(notes / "f1/deeper");
  write_text(notes / "f1/deeper/stray.md", "no row");
  std::filesystem::create_symlink(notes / "f0/n0.md", notes / "f0/link.md");  // a link with no row
  std::filesystem::rename(notes / "f1/n1.md", scratch_.path() / "n1.md");
  std::filesystem::create_symlink(scratch_.path() / "n1.md", notes / "f1/n1.md");  // a note's own entry a link
  auto hold = store().locked();
  const CheckedLedger checked = checked_ledger(store());
  const Problems after = note_file_problems(notes, checked.result, {}, std::nullopt, 1);
  EXPECT_EQ(codes_in(after), (std::vector<std::string>{BAD_PATH, NO_ROW, NO_ROW, NO_ROW}));
  for (int threads : {1, 3}) {
    NotesWalkAhead ahead(notes);
    EXPECT_EQ(note_file_problems(notes, checked.result.last, checked.result, {}, std::nullopt, threads, &ahead), after)
        << threads;
  }
  // Nothing to walk: no listing, and no file without a row.
  EXPECT_TRUE(NotesWalkAhead(scratch_.path() / "no-such-notes").take().empty());
  EXPECT_TRUE(list_notes(store_root() / "ledger.jsonl").empty());
}

TEST(NoteCheckThreads, OneForEveryFewNotesUpToTheCores) {
  EXPECT_EQ(note_check_threads(0, std::nullopt, 8), 1);
  EXPECT_EQ(note_check_threads(NOTES_PER_CHECK_THREAD - 1, std::nullopt, 8), 1);
  EXPECT_EQ(note_check_threads(3 * NOTES_PER_CHECK_THREAD, std::nullopt, 8), 3);
  EXPECT_EQ(note_check_threads(100 * NOTES_PER_CHECK_THREAD, std::nullopt, 6), 6);
  EXPECT_EQ(note_check_threads(100 * NOTES_PER_CHECK_THREAD, std::nullopt, 0), 1);
  EXPECT_EQ(note_check_threads(5, 4, 1), 4);  // asked for: as many as asked
  EXPECT_EQ(note_check_threads(5, 0, 8), 1);
}

TEST_F(Verify, ACutTailIsJudgedButNeverCarried) {
  ten_notes();
  auto lines = ledger().lines();
  lines.back().resize(lines.back().size() / 2);
  ledger().save(lines, /*last_lf=*/false);
  auto found = run();
  EXPECT_EQ(codes_in(found), (std::vector<std::string>{ROW_UNREADABLE, NO_ROW}));
  EXPECT_EQ(found[0].index, 9);
  // A whole last row that only lacks its line ending is not in the fixed form.
  lines = ledger().lines();
  ledger().save(lines, false);
  EXPECT_EQ(codes_in(run()), std::vector<std::string>{ROW_FORM});
}

// Only how a line read decides that it is unreadable: a last line without its line ending
// that is a row carrying its own "_unreadable" field is judged as a row.
TEST_F(Verify, ACutTailWithItsOwnUnreadableFieldIsStillARow) {
  ten_notes();
  ledger().rows[9]["_unreadable"] = "mine";
  ledger().rechain(9);
  ledger().save(ledger().lines(), /*last_lf=*/false);
  EXPECT_EQ(codes_in(run()), std::vector<std::string>{ROW_FORM});
  ledger().save();
  EXPECT_EQ(run(), Problems{});
}

TEST_F(Verify, TheOneNoteCheck) {
  ledger().add({{"kind", "pause"}, {"reason", "a"}});
  ledger().add({{"kind", "pause"}, {"reason", "b"}});
  ledger().add({{"kind", "resume"}});
  ledger().note("a.md", "a");
  ledger().add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
  ledger().skip(10h);
  ledger().note("b.md", "b");
  ledger().note("b.md", "b2");
  ledger().save();
  write_text(store_root() / "notes/a.md", "changed");
  write_text(store_root() / "notes/free.md", "x");
  // The PAUSE_TWICE anywhere stays, the silence and the other note's file are left out.
  EXPECT_EQ(codes_in(check(store(), "a.md")), (std::vector<std::string>{PAUSE_TWICE, FILE_CHANGED}));
  EXPECT_EQ(codes_in(check(store(), "b.md")), std::vector<std::string>{PAUSE_TWICE});
  EXPECT_EQ(codes_in(check(store(), "free.md")), (std::vector<std::string>{PAUSE_TWICE, NO_ROW}));
  EXPECT_EQ(codes_in(check(store(), "none.md")), (std::vector<std::string>{PAUSE_TWICE, NO_NOTE}));
  // No file has a name holding a NUL: the system would look the name up only as far as the NUL.
  EXPECT_EQ(codes_in(check(store(), std::string("free.md\0x", 9))), (std::vector<std::string>{PAUSE_TWICE, NO_NOTE}));
  EXPECT_THROW(check(store(), "../x.md"), std::invalid_argument);
}

// Feeding the verifier in one batch, line by line, or from a carried state read back from
// its JSON gives the same findings in the same order.
TEST_F(Verify, BatchesAndACarriedStateReportTheSame) {
  LedgerBuilder l(store_root());
  l.note("a.md", "a", {{"kind", "adopted"}});
  l.add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
  l.add({{"kind", "pause"}, {"reason", "away"}});
  l.note("a.md", "b", {{"unsealed", true}});
  l.add({{"kind", "resume"}});
  l.skip(5h);
  l.note("a.md", "c");
  l.rows[4]["seq"] = 9;
  l.add({{"kind", "pause"}, {"reason", "again"}});
  l.note("b.md", "b", {{"unsealed", true}});
  std::vector<LedgerLine> rows;
  for (const Row& row : l.rows) rows.push_back(LedgerLine{RowValue::of(row), {}});
  rows.insert(rows.begin() + 2, LedgerLine{std::nullopt, UnreadableLine{"x"}});

  Verifier whole;
  whole.feed(rows, {}, 0);
  const auto expected = whole.result();
  ASSERT_FALSE(expected.rows.empty());

  for (std::size_t cut = 0; cut <= rows.size(); ++cut) {
    SCOPED_TRACE(cut);
    Verifier first;
    first.feed(std::span(rows).first(cut), {}, 0);
    Json state = Json::parse(first.state().dump());  // as a checkpoint keeps it
    auto before = first.result();
    Verifier rest = Verifier::carried(std::nullopt, static_cast<std::int64_t>(cut), state, before.last, before.days);
    rest.feed(std::span(rows).subspan(cut), {}, static_cast<std::int64_t>(cut));
    auto after = rest.result();
    // A seq run still open at the cut is carried, and reported once, by the second part.
    Problems all = before.rows;
    if (!state["seq"]["run"].is_null()) {
      auto first_row = state["seq"]["run"][0].get<std::int64_t>();
      std::erase_if(all, [&](const Problem& p) { return p.code == SEQ_MISMATCH && p.index == first_row; });
    }
    all.insert(all.end(), after.rows.begin(), after.rows.end());
    auto order = [](Problem a, Problem b) {
      return std::tie(a.index, a.code, a.message) < std::tie(b.index, b.code, b.message);
    };
    Problems want = expected.rows;
    std::sort(all.begin(), all.end(), order);
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(all, want);
    EXPECT_EQ(after.windows, expected.windows);
    EXPECT_EQ(after.waiting, expected.waiting);
    EXPECT_EQ(after.last, expected.last);
    EXPECT_EQ(after.size, expected.size);
  }

  Verifier one_by_one;
  for (std::size_t i = 0; i < rows.size(); ++i)
    one_by_one.feed(std::span(rows).subspan(i, 1), {}, static_cast<std::int64_t>(i));
  EXPECT_EQ(one_by_one.result().rows, expected.rows);
  EXPECT_EQ(one_by_one.state(), whole.state());

  Verifier late;
  try {
    late.feed(std::span(rows).first(1), {}, 3);
    FAIL() << "fed out of turn";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "rows fed out of turn: 3 after 0");
  }
  EXPECT_EQ(late.count(), 0);
}

TEST_F(Verify, TheCarriedStateHasItsFileShape) {
  Verifier v;
  Json s = v.state();
  EXPECT_EQ(s, Json::parse(R"({
    "rows": {"want": "00000000000000000000000000000000", "last_ts": null},
    "seq": {"offset": 0, "unreadable": 0, "run": null},
    "state": {"paused": false, "reason": null, "last_chain": {}, "waiting": {}, "adopting": true, "adopted_seen": false},
    "gap": {"first": null, "last": null, "beat": null, "by_beat": false, "paused": false, "longest": 0},
    "windows": {"closed": [], "open": null}})"));
  EXPECT_EQ(to_json(carry_from_json(s)), s);
  EXPECT_THROW(carry_from_json(Json::object()), std::invalid_argument);
}

// verify() reads the notes' newest rows where the kept verifier holds them, with no copy;
// verify_outcome() and a store object reading the ledger for the first time copy them. Over
// one kept store object changed step by step, all three find the same, in the same order.
TEST_F(Verify, TheNewestRowsReadInPlaceFindWhatACopyFinds) {
  ten_notes();
  ledger().save();
  const auto alike = [&](const char* step, const VerifyOptions& options = {}) {
    SCOPED_TRACE(step);
    const Problems kept = verify(store(), options);
    EXPECT_EQ(kept, verify_outcome(store(), options).problems);
    StoreCore fresh(store_root(), [this] { return now_; });
    EXPECT_EQ(kept, verify(fresh, options));
    return kept;
  };
  EXPECT_EQ(alike("clean"), Problems{});
  ledger().note("n3.md", "note 3 again");
  ledger().save();
  EXPECT_EQ(alike("a row appended"), Problems{});
  write_text(store_root() / "notes/n3.md", "note 3 agaiN");
  write_text(store_root() / "notes/stray.md", "no row");
  EXPECT_EQ(codes_in(alike("a file changed and one with no row")), (std::vector<std::string>{FILE_CHANGED, NO_ROW}));
  // Vouched for, a note's file is not opened: the same either way.
  VerifyOptions vouching;
  vouching.vouched = [](const std::string& path, std::int64_t) { return path != "n5.md"; };
  vouching.new_entries = std::set<std::string>{};
  EXPECT_EQ(alike("vouched for", vouching), Problems{});
  write_text(store_root() / "notes/n3.md", "note 3 again");
  std::filesystem::remove(store_root() / "notes/stray.md");
  ledger().add({{"kind", "pause"}, {"reason", "moving"}});
  ledger().note("n7.md", "note 7 inside", {{"unsealed", true}});
  ledger().save();
  EXPECT_EQ(codes_in(alike("a note written in an open window")), (std::vector<std::string>{UNSEALED_TIP}));
  // A cut-off last line is judged on a copy as one more row, its note among the newest rows.
  std::vector<std::string> lines = ledger().lines();
  ledger().note("n8.md", "note 8 cut");
  lines.push_back(ledger().lines().back());
  ledger().save(lines, false);
  const Problems cut = alike("a cut-off last line");
  EXPECT_FALSE(cut.empty());
}

}  // namespace
}  // namespace seal::testing
