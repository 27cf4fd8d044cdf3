// The empty or wiped record: the evidence sentences, the first-row policy and fields, the
// acknowledgement's cleaning, setup's per-thread run, and the started-again row.
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/seal_log.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Builds the evidence by hand, so the policy tests below need no folder on disk. Fields not set
// here keep their defaults; the log's problem is one of them, and a test that needs it sets it
// itself.
FolderEvidence folder_of(bool config, bool mark, bool lines) {
  FolderEvidence folder;
  folder.config = config;
  folder.mark = mark;
  folder.log.holds_lines = lines;
  return folder;
}

// The table holds all eight combinations of the three flags. Lines without a config give one
// answer whether or not the mark is there, and a config without a mark gives one answer whether or
// not there are lines. A mark without lines is no evidence.
TEST(WipeGate, EvidenceFromTheFolderAlone) {
  struct Case {
    bool config, mark, lines;
    std::optional<std::string_view> evidence;
  };
  const Case cases[] = {
      {true, true, true, EVIDENCE_LOG_AND_MARK},
      {false, true, true, EVIDENCE_LOG_NO_CONFIG},
      {false, false, true, EVIDENCE_LOG_NO_CONFIG},
      {true, false, true, EVIDENCE_CONFIG_NO_MARK},
      {true, false, false, EVIDENCE_CONFIG_NO_MARK},
      {true, true, false, std::nullopt},
      {false, true, false, std::nullopt},
      {false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> evidence = evidence_of(folder_of(c.config, c.mark, c.lines));
    EXPECT_EQ(evidence.has_value(), c.evidence.has_value()) << c.config << c.mark << c.lines;
    // The check above does not stop the test when it fails, so both sides are looked at again
    // before either is dereferenced.
    if (evidence && c.evidence) {
      EXPECT_EQ(*evidence, *c.evidence);
    }
  }
}

TEST(WipeGate, FirstRowPolicyAndFields) {
  // Each state is copied from the one before and adds to it: setup_acked is at depth 1, resumed,
  // acknowledged and remembers a wipe. The expectations below therefore also show which field wins
  // when several are set.
  const SetupState outside;
  SetupState setup_first;
  setup_first.depth = 1;
  SetupState setup_resumed = setup_first;
  setup_resumed.resumed = true;
  SetupState setup_acked = setup_resumed;
  setup_acked.ack = "new disk";
  setup_acked.wiped = "the wipe setup found";

  // Set up, no mark, empty: evidence C, refused everywhere without an acknowledgement.
  const FolderEvidence c_folder = folder_of(true, false, false);
  // Being inside setup, even a resumed one, does not lift this refusal. policy_of returns the
  // sentence, while first_row_fields throws it with "nothing was sealed: " in front.
  for (const SetupState& state : {outside, setup_first, setup_resumed}) {
    EXPECT_EQ(policy_of(c_folder, state), std::string(EVIDENCE_CONFIG_NO_MARK) + std::string(GO_ON));
    try {
      first_row_fields(c_folder, state);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::refused);
      EXPECT_EQ(std::string(e.what()),
                "nothing was sealed: " + std::string(EVIDENCE_CONFIG_NO_MARK) + std::string(GO_ON));
    }
  }
  // With the acknowledgement the first row says what it starts after, read now.
  EXPECT_EQ(first_row_fields(c_folder, setup_acked),
            (nlohmann::json{{"after_wipe", EVIDENCE_CONFIG_NO_MARK}, {"wipe_ack", "new disk"}}));
  // A cut-off first setup: finished only by setup; the resumed setup says it found it empty,
  // a first setup's own row carries nothing.
  const FolderEvidence cut_off = folder_of(true, true, false);
  // The folder gives no evidence of a wipe here, yet a row from outside setup is still refused, so
  // no evidence does not by itself mean that a row may be written.
  EXPECT_EQ(policy_of(cut_off, outside), std::string(FINISH_SETUP));
  EXPECT_EQ(first_row_fields(cut_off, setup_resumed), (nlohmann::json{{"after_wipe", FOUND_EMPTY}}));
  EXPECT_EQ(first_row_fields(cut_off, setup_first), nlohmann::json::object());
  // Acknowledged with no evidence now: setup's remembered wipe, else the plain words.
  EXPECT_EQ(first_row_fields(cut_off, setup_acked)["after_wipe"], "the wipe setup found");
  // setup_acked is also resumed, so an acknowledgement goes before the FOUND_EMPTY words. Without
  // a remembered wipe the last choice is WIPED_ACKED.
  SetupState acked_plain = setup_acked;
  acked_plain.wiped.reset();
  EXPECT_EQ(first_row_fields(cut_off, acked_plain)["after_wipe"], WIPED_ACKED);
  // Setup made engine.json and the mark again after finding the log: evidence A at the write.
  EXPECT_EQ(first_row_fields(folder_of(true, true, true), setup_acked)["after_wipe"], EVIDENCE_LOG_AND_MARK);
  // A folder that says nothing of setup: any row may start it.
  EXPECT_EQ(policy_of(folder_of(false, false, false), outside), std::nullopt);
  // The log in the way comes first, acknowledgement or not.
  FolderEvidence in_way = c_folder;
  // The same folder and state gave fields for a first row above; the log's problem alone turns
  // that into a refusal.
  in_way.log.problem = std::string(LOG_IN_THE_WAY);
  EXPECT_EQ(policy_of(in_way, setup_acked), std::string(LOG_IN_THE_WAY));
}

TEST(WipeGate, AcknowledgementIsCleaned) {
  EXPECT_EQ(clean_wipe_ack("  new disk \n"), "new disk");
  // The limit is inclusive: 1000 characters pass unchanged, and 1001 are refused in the table
  // below.
  EXPECT_EQ(clean_wipe_ack(std::string(1000, 'x')), std::string(1000, 'x'));
  // Characters, not bytes: 1000 of them with 500 taking two bytes each.
  std::string accented;
  // Each turn adds two characters in three bytes, so 500 turns make 1000 characters in 1500 bytes.
  // The spaces put around them next are cut off before the count, or 1002 characters would be
  // refused.
  for (int i = 0; i < 500; ++i) accented += "x\xc3\xa9";
  EXPECT_EQ(clean_wipe_ack(" " + accented + " ").size(), 1500u);
  EXPECT_THROW(clean_wipe_ack(accented + "x"), Error);
  struct Case {
    nlohmann::json value;
    const char* sentence;
  };
  // The ends are trimmed before the text is judged: " \t " is refused as empty, not for its tab,
  // while a tab or line break between letters is refused as a control character.
  const Case cases[] = {
      {nlohmann::json(12), "the acknowledgement of the wipe must be text"},
      {nlohmann::json(nullptr), "the acknowledgement of the wipe must be text"},
      {nlohmann::json(" \t "), "the acknowledgement of the wipe is empty; say why the record is started again"},
      {nlohmann::json(std::string(1001, 'x')), "the acknowledgement of the wipe is longer than 1000 characters"},
      {nlohmann::json("a\tb"), "the acknowledgement of the wipe holds a line break or another control character"},
      {nlohmann::json("a\nb"), "the acknowledgement of the wipe holds a line break or another control character"},
      {nlohmann::json("a\x7f"), "the acknowledgement of the wipe holds a line break or another control character"},
  };
  for (const Case& c : cases) {
    try {
      clean_wipe_ack(c.value);
      FAIL() << c.value.dump();
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.sentence);
    }
  }
}

// A SetupRun holds its state for as long as the object lives, so the inner braces matter: leaving
// them ends the inner run and brings back the outer one's values.
TEST(WipeGate, SetupRunIsPerThreadPerEngineAndRestored) {
  TempFolder one;
  TempFolder two;
  Engine engine(one.path());
  Engine other(two.path());
  EXPECT_EQ(setup_state(engine).depth, 0);
  {
    SetupRun outer(engine, std::string("why"), true, std::nullopt);
    {
      // The inner run raises the depth to 2 but does not inherit the outer acknowledgement: its
      // own, which is none, is what counts until it ends.
      SetupRun inner(engine, std::nullopt, false, std::string("w"));
      EXPECT_EQ(setup_state(engine).depth, 2);
      EXPECT_EQ(setup_state(engine).ack, std::nullopt);
    }
    EXPECT_EQ(setup_state(engine).depth, 1);
    EXPECT_EQ(setup_state(engine).ack, "why");
    EXPECT_TRUE(setup_state(engine).resumed);
    // Starts at -1, so a 0 can only have come from the thread. The join comes before the read, so
    // the two never touch it at once.
    int other_depth = -1;
    std::thread([&] { other_depth = setup_state(engine).depth; }).join();
    EXPECT_EQ(other_depth, 0);
    // Another engine's first seals are not inside this setup run.
    EXPECT_EQ(setup_state(other).depth, 0);
  }
  EXPECT_EQ(setup_state(engine).depth, 0);
  EXPECT_FALSE(setup_state(engine).resumed);
}

// One folder is taken through its states in order, and each step builds on the files left by the
// one before. Each unnamed stream closes at the end of its statement, so the file is complete
// before it is looked at.
TEST(WipeGate, TheFolderReadAsEvidence) {
  TempFolder folder;
  const fs::path root = folder.path();
  Engine engine(root);
  EXPECT_EQ(wipe_evidence(engine), std::nullopt);
  std::ofstream(root / "engine.json") << "{}";
  EXPECT_EQ(wipe_evidence(engine), std::string(EVIDENCE_CONFIG_NO_MARK));
  EXPECT_EQ(first_row_refused(engine), std::string(EVIDENCE_CONFIG_NO_MARK) + std::string(GO_ON));
  // An empty file is enough to be the mark. It ends the evidence, but outside setup the first row
  // is still refused, now with FINISH_SETUP.
  std::ofstream(root / "seal_setup.pending") << "";
  EXPECT_EQ(wipe_evidence(engine), std::nullopt);
  EXPECT_EQ(first_row_refused(engine), std::string(FINISH_SETUP));
  // A log holding just the restart line does not count as holding lines; the sealed line appended
  // next does.
  std::ofstream(root / "seal_log.txt") << restart_line("2026-10-17T09:00:00.000000Z", "q");
  EXPECT_EQ(wipe_evidence(engine), std::nullopt);
  append_log(engine, "2026-10-17T09:00:00.000000Z sealed a, row 0, 1 byte, sha256 00, by watcher\n");
  EXPECT_EQ(wipe_evidence(engine), std::string(EVIDENCE_LOG_AND_MARK));
  fs::remove(root / "engine.json");
  EXPECT_EQ(wipe_evidence(engine), std::string(EVIDENCE_LOG_NO_CONFIG));
}

// The gate's two fields must match in both directions: one missing from the row fails, and so does
// one the gate did not give, even when its value is null. Other keys, such as path, are ignored.
TEST(WipeGate, RowsCarryTheGatesFieldsExactly) {
  const nlohmann::json fields = {{"after_wipe", "a"}, {"wipe_ack", "b"}};
  EXPECT_TRUE(carries({{"path", "x"}, {"after_wipe", "a"}, {"wipe_ack", "b"}}, fields));
  EXPECT_FALSE(carries({{"after_wipe", "a"}}, fields));
  EXPECT_FALSE(carries({{"after_wipe", "a"}, {"wipe_ack", "b"}}, {{"after_wipe", "a"}}));
  EXPECT_TRUE(carries({{"path", "x"}}, nlohmann::json::object()));
  EXPECT_FALSE(carries({{"after_wipe", nullptr}}, nlohmann::json::object()));
}

TEST(WipeGate, StartedAgainAndWholeRows) {
  TempFolder folder;
  const fs::path root = folder.path();
  Engine engine(root);
  EXPECT_EQ(started_again(engine), std::nullopt);
  // The second argument caps the count: the three rows written below count as 2 with a cap of 2,
  // and as 3 with a cap of 10. A ledger that does not exist has 0.
  EXPECT_EQ(whole_rows(engine, 2), 0);
  fs::create_directory(root / "sealed");
  const fs::path ledger = root / "sealed/ledger.jsonl";
  std::ofstream(ledger) << R"({"after_wipe":"x","seq":0})";
  EXPECT_EQ(started_again(engine), std::nullopt);  // no line feed: not a row yet
  EXPECT_EQ(whole_rows(engine, 2), 0);
  // The first line feed completes the row already there, and two more rows follow, which makes
  // three.
  std::ofstream(ledger, std::ios::app) << "\n{}\n{}\n";
  EXPECT_EQ(started_again(engine)->at("after_wipe"), "x");
  EXPECT_EQ(whole_rows(engine, 2), 2);
  EXPECT_EQ(whole_rows(engine, 10), 3);
  // Opening without append replaces the three rows. The line is whole, but its after_wipe is a
  // number and not text, so it does not count as a start after a wipe.
  std::ofstream(ledger) << R"({"after_wipe":1})"
                        << "\n";
  EXPECT_EQ(started_again(engine), std::nullopt);
  // A first line past 1,048,576 bytes is not read as a row.
  std::ofstream(ledger) << R"({"after_wipe":"x","pad":")" << std::string(1048576, 'p') << "\"}\n";
  EXPECT_EQ(started_again(engine), std::nullopt);
  // The count comes from the argument alone: the ledger in this folder still holds its long line.
  EXPECT_EQ(rows_deleted_sentence(3),
            "nothing was sealed: sealed/ledger.jsonl has no rows, but seal_head.json saved 3 rows: sealed rows were "
            "deleted");
}

}  // namespace
}  // namespace desktop::testing
