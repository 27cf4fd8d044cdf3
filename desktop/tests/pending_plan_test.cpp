// The plans for a seal that stopped partway, decided from one moment of the folder, and the
// store check's sentences judged from the same kind of moment.
#include "desktop/pelorin_desktop/sealing/pending_plan.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/store_check/store_judgement.h"

namespace desktop::testing {
namespace {

const std::string NAME = "the unfinished seal of notes.txt in seal_pending.json";
const HeadFacts H1{1, std::string(64, 'a')};
const HeadFacts H2{2, std::string(64, 'b')};
const HeadFacts H3{3, std::string(64, 'c')};

// A write of notes.txt by by, begun at 1 row with a head saved there.
PendingFacts write_facts(const std::string& by = "watcher") {
  PendingFacts facts;
  facts.marker = {"notes.txt", std::string(64, 'e'), by, 6, 1, false};
  facts.saved = H1;
  facts.now = H1;
  facts.copy_matches = [] { return true; };
  facts.first_row_refused = [] { return std::optional<std::string>(); };
  facts.first_row_fields = [] { return nlohmann::json::object(); };
  facts.own_removal = [] { return false; };
  return facts;
}

nlohmann::json tip_of(const MarkerFacts& marker) {
  nlohmann::json tip = {{"path", marker.path}, {"sha256", marker.sha256}, {"size", marker.size}, {"by", marker.by}};
  if (marker.removal) tip = {{"path", marker.path}, {"kind", "removed"}, {"by", marker.by}};
  return tip;
}

PendingFacts after_row(PendingFacts facts) {
  facts.now = H2;
  facts.tip = tip_of(facts.marker);
  return facts;
}

TEST(PendingPlan, WriteStoppedAtEachStep) {
  // Marker only, old copy: clear; the copy already the new bytes: row.
  PendingFacts marker_only = write_facts();
  marker_only.copy_matches = [] { return false; };
  EXPECT_EQ(plan_pending(marker_only), (PendingPlan{"clear", NAME + " never put its sealed copy in place"}));
  EXPECT_EQ(plan_pending(write_facts()),
            (PendingPlan{"row", NAME + " put its sealed copy in place and stopped before its row"}));
  // The row landed, the head did not; the head saved with the marker still there: head again.
  const PendingPlan head{"head", NAME + " wrote its row and stopped before saving the head"};
  EXPECT_EQ(plan_pending(after_row(write_facts())), head);
  PendingFacts head_saved = after_row(write_facts("person"));
  head_saved.saved = H2;
  EXPECT_EQ(plan_pending(head_saved), head);
  // Another writer's row with a copy that is not its bytes is stuck; the watcher's is not.
  PendingFacts wrong_copy = after_row(write_facts("person"));
  wrong_copy.copy_matches = [] { return false; };
  EXPECT_EQ(plan_pending(wrong_copy),
            (PendingPlan{"stuck", NAME + " wrote its row, but its sealed copy is not the bytes the row names"}));
  wrong_copy.marker.by = "watcher";
  wrong_copy.tip = tip_of(wrong_copy.marker);
  EXPECT_EQ(plan_pending(wrong_copy).word, "head");
}

TEST(PendingPlan, WriteBesideALedgerThatMoved) {
  PendingFacts moved = write_facts();
  moved.saved = H2;
  EXPECT_EQ(
      plan_pending(moved),
      (PendingPlan{"stuck", NAME + " stopped before its row, and sealed/ledger.jsonl is no longer at the head saved "
                                   "in seal_head.json, so it is not finished on top of it"}));
  PendingFacts other_row = after_row(write_facts());
  other_row.tip->at("sha256") = std::string(64, 'f');
  EXPECT_EQ(plan_pending(other_row),
            (PendingPlan{"stuck", "sealed/ledger.jsonl has a row after 1 row that is not the one " + NAME +
                                      " was writing: it was added outside the app"}));
  PendingFacts grown = write_facts();
  grown.now = H3;
  EXPECT_EQ(plan_pending(grown),
            (PendingPlan{"stuck", NAME + " started at 1 row, but sealed/ledger.jsonl now has 3 rows: "
                                         "rows were added or removed outside the app"}));
  PendingFacts unreadable = write_facts();
  unreadable.unreadable = "seal_pending.json: field v is not 1";
  EXPECT_EQ(plan_pending(unreadable), (PendingPlan{"stuck", "seal_pending.json: field v is not 1"}));
}

TEST(PendingPlan, FirstRows) {
  PendingFacts first = write_facts();
  first.marker.rows = 0;
  first.saved.reset();
  first.now = {0, std::string(64, '0')};
  EXPECT_EQ(plan_pending(first).word, "row");
  first.first_row_refused = [] { return std::optional<std::string>(std::string(FINISH_SETUP)); };
  EXPECT_EQ(plan_pending(first),
            (PendingPlan{"stuck", NAME + " claims the first seal of the record, and " + std::string(FINISH_SETUP)}));

  PendingFacts landed = first;
  landed.first_row_refused = [] { return std::optional<std::string>(); };
  landed.now = H1;
  landed.tip = tip_of(landed.marker);
  EXPECT_EQ(plan_pending(landed).word, "head");
  // A first row without the after_wipe the gate gives now: set aside in setup, stuck elsewhere.
  landed.first_row_fields = [] { return nlohmann::json{{"after_wipe", FOUND_EMPTY}}; };
  const PendingPlan outside = plan_pending(landed);
  EXPECT_EQ(outside.word, "stuck");
  EXPECT_EQ(outside.sentence, NAME +
                                  " wrote a row that starts the record without saying what it starts after, so it is "
                                  "not given a head: run setup again, which moves that row and its copy into "
                                  "sealed/quarantine/ and starts the record again, saying so on its first row");
  landed.inside_setup = true;
  EXPECT_EQ(plan_pending(landed),
            (PendingPlan{"restart", NAME + " wrote a row that starts the record without saying what it starts after; "
                                           "setup sets it aside in sealed/quarantine/ and starts the record again"}));
  (*landed.tip)["after_wipe"] = FOUND_EMPTY;
  EXPECT_EQ(plan_pending(landed).word, "head");
  // The gate refusing now: stuck with its reason, without its opening words.
  landed.first_row_fields = []() -> nlohmann::json { refuse("nothing was sealed: the log is in the way"); };
  EXPECT_EQ(plan_pending(landed),
            (PendingPlan{"stuck", NAME + " wrote a row that starts the record, and the log is in the way"}));

  // Stopped after its head was saved over the first row: the seal is whole but for the marker,
  // so it is "head" again whatever the gate would say in this later run; setting the row aside
  // is refused once a head is saved, so any other plan would never end.
  PendingFacts headed = landed;
  headed.saved = H1;
  for (const bool inside : {false, true}) {
    headed.inside_setup = inside;
    headed.first_row_fields = [] { return nlohmann::json{{"after_wipe", FOUND_EMPTY}}; };
    EXPECT_EQ(plan_pending(headed).word, "head") << inside;
    headed.first_row_fields = []() -> nlohmann::json { refuse("nothing was sealed: the log is in the way"); };
    EXPECT_EQ(plan_pending(headed).word, "head") << inside;
  }
}

TEST(PendingPlan, Removals) {
  PendingFacts removal = write_facts("tour");
  removal.marker.removal = true;
  removal.marker.sha256 = "";
  removal.marker.size = 0;
  EXPECT_EQ(plan_pending(removal), (PendingPlan{"clear", NAME + " never wrote its removed row"}));
  removal = after_row(removal);
  EXPECT_EQ(plan_pending(removal),
            (PendingPlan{"stuck", NAME + " names a removed row by tour that the app does not seal itself, so it is not "
                                         "finished from that file"}));
  removal.own_removal = [] { return true; };
  EXPECT_EQ(plan_pending(removal),
            (PendingPlan{"head", NAME + " wrote its removed row and stopped before saving the head"}));
  removal.saved.reset();
  EXPECT_EQ(plan_pending(removal), (PendingPlan{"stuck", NAME + " started at 1 row, but sealed/ledger.jsonl now has 2 "
                                                                "rows that it does not account for"}));
}

TEST(PendingPlan, OwnRemovalNeedsTheSameWriterAndMarks) {
  const std::set<std::string> registry = {"tour"};
  const nlohmann::json sealed = {{"path", "p.txt"}, {"by", "tour"}, {"sample", true}};
  const nlohmann::json removed = {{"path", "p.txt"}, {"by", "tour"}, {"kind", "removed"}, {"sample", true}};
  const nlohmann::json other = {{"path", "q.txt"}, {"by", "person"}};
  EXPECT_TRUE(own_removal({sealed, other, removed}, "p.txt", registry));
  EXPECT_FALSE(own_removal({sealed, other, removed}, "p.txt", {}));
  EXPECT_FALSE(own_removal({removed}, "p.txt", registry));
  nlohmann::json unmarked = sealed;
  unmarked.erase("sample");
  EXPECT_FALSE(own_removal({unmarked, removed}, "p.txt", registry));
  nlohmann::json by_person = sealed;
  by_person["by"] = "person";
  EXPECT_FALSE(own_removal({by_person, removed}, "p.txt", registry));
  EXPECT_FALSE(own_removal({removed, removed}, "p.txt", registry));
  nlohmann::json person_removal = removed;
  person_removal["by"] = "person";
  EXPECT_FALSE(own_removal({by_person, person_removal}, "p.txt", registry));
}

TEST(StoreJudgement, SentencesOfOneMoment) {
  FolderAround folder;
  folder.wipe_seen = [] { return std::optional<std::string>(); };
  StoreSnapshot snapshot;
  snapshot.now = {0, std::string(64, '0')};
  // Nothing at all: no problem, verify next.
  EXPECT_EQ(judge_snapshot(snapshot, folder), std::nullopt);
  snapshot.saved = HeadFacts{5, std::string(64, 'a')};
  EXPECT_EQ(judge_snapshot(snapshot, folder),
            "sealed/ledger.jsonl has 0 rows, but seal_head.json saved 5 rows: sealed rows were deleted");
  snapshot.saved.reset();
  snapshot.now = H1;
  EXPECT_EQ(judge_snapshot(snapshot, folder),
            "seal_head.json is missing, but sealed/ledger.jsonl has 1 row: the saved head was deleted");
  // A marker's plan comes first; a stuck one alone, any other with the next pass.
  snapshot.pending = PendingPlan{"head", "x wrote its row"};
  EXPECT_EQ(judge_snapshot(snapshot, folder), "x wrote its row; the app finishes it on its next pass");
  snapshot.pending = PendingPlan{"stuck", "x is stuck"};
  EXPECT_EQ(judge_snapshot(snapshot, folder), "x is stuck");
  // An empty record in a set-up folder: the wipe, else setup cut off; inside setup go on.
  StoreSnapshot empty;
  empty.now = {0, std::string(64, '0')};
  folder.config = true;
  EXPECT_EQ(judge_snapshot(empty, folder), std::string(FINISH_SETUP));
  folder.wipe_seen = [] { return std::optional<std::string>("wiped"); };
  EXPECT_EQ(judge_snapshot(empty, folder), "wiped");
  folder.inside_setup = true;
  EXPECT_EQ(judge_snapshot(empty, folder), "wiped");
  folder.setup_has_ack = true;
  EXPECT_EQ(judge_snapshot(empty, folder), std::nullopt);
}

TEST(StoreJudgement, VerifyAndMovedHeads) {
  EXPECT_EQ(verify_sentence({}), std::nullopt);
  EXPECT_EQ(verify_sentence({"row 3 is wrong"}), "the seal found a problem: row 3 is wrong");
  EXPECT_EQ(verify_sentence({"a", "b", "c"}), "the seal found a problem: a (and 2 more)");
  StoreSnapshot snapshot;
  snapshot.saved = HeadFacts{5, std::string(64, 'a')};
  snapshot.now = {6, std::string(64, 'b')};
  EXPECT_EQ(moved_sentence(snapshot, [] { return true; }),
            "sealed/ledger.jsonl has 1 row after the head saved in seal_head.json, and no unfinished seal of the app "
            "accounts for them: they were added outside the app");
  EXPECT_EQ(moved_sentence(snapshot, [] { return false; }),
            "sealed/ledger.jsonl no longer holds the 5 rows saved in seal_head.json: a sealed row was changed");
  snapshot.now = {5, std::string(64, 'b')};
  EXPECT_EQ(moved_sentence(snapshot, [] { return true; }),
            "sealed/ledger.jsonl no longer holds the 5 rows saved in seal_head.json: a sealed row was changed");
  snapshot.now = *snapshot.saved;
  EXPECT_EQ(moved_sentence(snapshot, [] { return true; }), std::nullopt);
}

}  // namespace
}  // namespace desktop::testing
