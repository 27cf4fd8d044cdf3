// I Approve through the action frame over a set-up engine folder with an agent connected: the
// refusals that write nothing, the batch in which one file moved after the page showed it, the
// instruction file's reason, a memory file through memory's write path, the pin rule's line
// after a whole approval, the tour's approval of its own change only, I Approve on the
// guard's red over the records the status offered, and a batch of thousands of files under one
// check of the sealed store. Fixed digests were worked out with python3's hashlib.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/tour/practice_note.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "seal/public/helpers.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* K1 = "{\"k\": 1}\n";
constexpr const char* K1_SHA = "fbf7612302afd65c06009618d5144fcb3957387bd75bd9b9d232a27293d9c072";
constexpr const char* K2 = "{\"k\": 2}\n";
constexpr const char* K2_SHA = "dafab40f7b4d7fa327626e1b23db3bc82ec124be5ac6565462fe5eaf8dac9f16";

class ApproveTest : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    connect();
    // Two always-held files sealed as the program's, then edited by hand: each waits for I Approve.
    for (const char* rel : {"witness_key.json", "witness_key_copy.json"}) {
      seal_now(engine(), rel, std::string("{\"k\": 0}\n"), "person");
      put(rel, K1);
    }
    seal_now(engine(), "notes/plain.md", std::string("sealed\n"), "agent");
  }
};

TEST_F(ApproveTest, RefusalsWriteNothingAndCarryNoStatus) {
  struct Case {
    Json rels;
    Json reason;
    std::optional<Json> seen;
    std::string error;
  };
  const std::string guard_sentence =
      "connect/x/../guards/a.json is one of the guard's own files, so I Approve cannot approve a change to it: only "
      "Connect, Disconnect and I Approve on the guard's own red change the guard. It stays red until it is put back "
      "as it was sealed";
  put("CLAUDE.md", "hand written\n");
  const std::vector<Case> cases{
      {"witness_key.json", nullptr, Json::array({K1_SHA}),
       "I Approve needs what the page showed; nothing was approved. Look again."},
      {Json::array(), nullptr, std::nullopt, "no change was named to approve"},
      {"connect/x/../guards/a.json", nullptr, std::nullopt, guard_sentence},
      {"sealed/notes/connect/guards/a.json", nullptr, std::nullopt,
       "sealed/notes/connect/guards/a.json is one of the guard's own files, so I Approve cannot approve a change to "
       "it: only Connect, Disconnect and I Approve on the guard's own red change the guard. It stays red until it is "
       "put back as it was sealed"},
      {"../elsewhere.txt", nullptr, std::nullopt,
       "../elsewhere.txt is outside the engine folder, so there is nothing there to approve"},
      {"notes/..", nullptr, std::nullopt,
       "notes/.. is outside the engine folder, so there is nothing there to approve"},
      {Json::array({"witness_key.json", "witness_key_copy.json"}), nullptr, Json{{"witness_key.json", K1_SHA}},
       "witness_key_copy.json was not shown to you with its contents; nothing was approved. Look again."},
      // The first name waits; the second does not, so none of the batch is sealed.
      {Json::array({"witness_key.json", "notes/plain.md"}), nullptr, std::nullopt,
       "notes/plain.md has no change waiting for your approval"},
      {"CLAUDE.md", " \t\n ", std::nullopt,
       "CLAUDE.md is your agent's instruction file: approving a change to it needs a reason. Type why, then press I "
       "Approve again. Nothing was approved."},
  };
  Controller controller(inputs());
  const std::size_t before = rows().size();
  for (const Case& c : cases) {
    const Json answer = controller.approve(c.rels, c.reason, c.seen);
    EXPECT_EQ(answer["ok"], false) << c.rels;
    EXPECT_EQ(answer.value("error", ""), c.error) << c.rels;
    EXPECT_FALSE(answer.contains("status")) << c.rels;
  }
  EXPECT_EQ(rows().size(), before);
  EXPECT_EQ(read("witness_key.json"), K1);
}

TEST_F(ApproveTest, AGuardsFileReachedThroughALinkIsTheGuards) {
  fs::create_directory_symlink(root() / "connect/guards", root() / "notes/door");
  Controller controller(inputs());
  const Json answer = controller.approve("notes/door/x.json");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("notes/door/x.json is one of the guard's own files"))
      << answer.dump();
}

TEST_F(ApproveTest, TheFileRewrittenAfterThePageShowedItIsNotSealed) {
  Controller controller(inputs());
  // The page showed both; the second was written again before I Approve.
  const Json seen{{"witness_key.json", K1_SHA}, {"witness_key_copy.json", K1_SHA}};
  put("witness_key_copy.json", K2);
  const Json answer = controller.approve(Json::array({"witness_key.json", "witness_key_copy.json"}), nullptr, seen);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "changed since you looked, look again: witness_key_copy.json.");
  EXPECT_EQ(answer["approved"], Json::array({"witness_key.json"}));
  EXPECT_EQ(answer["moved"], Json::array({"witness_key_copy.json"}));
  EXPECT_FALSE(answer.contains("auto_pin"));
  EXPECT_TRUE(answer.contains("status"));
  const Json row = rows().back();
  EXPECT_EQ(row["path"], "witness_key.json");
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["approved"], true);
  EXPECT_EQ(row["note"], "I Approve");
  EXPECT_EQ(row["sha256"], K1_SHA);
  EXPECT_EQ(read("sealed/notes/witness_key_copy.json"), "{\"k\": 0}\n");
}

TEST_F(ApproveTest, AWholeApprovalWithThePinSwitchOffSaysTheRulesLine) {
  Controller controller(inputs());
  const Json answer = controller.approve(Json::array({"witness_key.json", "witness_key_copy.json"}), nullptr,
                                         Json{{"witness_key.json", K1_SHA}, {"witness_key_copy.json", K1_SHA}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["approved"], Json::array({"witness_key.json", "witness_key_copy.json"}));
  EXPECT_EQ(answer["moved"], Json::array());
  EXPECT_EQ(answer["auto_pin"], auto_pin::OFF);
  EXPECT_EQ(answer["status"]["state"], "green") << answer["status"].dump();
  EXPECT_EQ(controller.timeline()["rows"][0]["who"], "You, approved: I Approve");
}

// The files of an approval that are neither instruction nor memory files are sealed as one
// batch: two thousand of them, found changed by the look when watching started, are sealed
// under a single check of the sealed store, not one check a file.
TEST_F(ApproveTest, TwoThousandWaitingFilesAreSealedUnderOneCheckOfTheStore) {
  constexpr std::size_t FILES = 2000;
  for (std::size_t i = 0; i < FILES; ++i) put("notes/many/n" + std::to_string(i) + ".md", std::to_string(i) + "\n");
  int checks = 0;
  ControllerInputs given = inputs();
  given.approval_store_checked = [&] { ++checks; };
  Controller controller(std::move(given));
  controller.set_watching_here(true);
  controller.poll();
  // What the page would send: each waiting file with the digest it was listed with.
  Json names = Json::array();
  Json seen = Json::object();
  for (const auto& entry : controller.waiting()) {
    const std::string path = entry["path"].get<std::string>();
    if (!path.starts_with("notes/many/")) continue;
    names.push_back(path);
    seen[path] = entry["sha256"];
  }
  ASSERT_EQ(names.size(), FILES);
  const std::size_t before = rows().size();
  const Json answer = controller.approve(names, nullptr, seen);
  ASSERT_EQ(answer["ok"], true) << answer.value("error", "");
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(answer["approved"].size(), FILES);
  EXPECT_EQ(rows().size(), before + FILES);
  EXPECT_EQ(read("sealed/notes/notes/many/n1999.md"), "1999\n");
}

TEST_F(ApproveTest, AnInstructionFileIsSealedWithThePersonsReason) {
  put("CLAUDE.md", "hand written\n");
  Controller controller(inputs());
  const Json answer = controller.approve("CLAUDE.md", "  because\n I   said ");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const Json row = rows().back();
  EXPECT_EQ(row["path"], "CLAUDE.md");
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["reason"], "because I said");
  EXPECT_EQ(row["note"], "edited CLAUDE.md: because I said");
  EXPECT_EQ(controller.timeline()["rows"][0]["who"], "You");
}

TEST_F(ApproveTest, AnInstructionFileSealedOutsideItsPathWaitsAndIsApprovedAsShown) {
  // Sealed by the agent: its bytes equal the sealed copy, yet the row did not come through the
  // person's path, so it waits with the digest of its bytes now.
  seal_now(engine(), "CLAUDE.md", std::string("v2\n"), "agent");
  Controller controller(inputs());
  const nlohmann::ordered_json waiting = controller.waiting();
  nlohmann::ordered_json listed;
  for (const auto& entry : waiting) {
    if (entry["path"] == "CLAUDE.md") listed = entry;
  }
  ASSERT_TRUE(listed.is_object()) << waiting.dump();
  EXPECT_EQ(listed["sha256"], "81db67b6a5702b9b68f0016f061c409bf3fb16d062fc854d1b424bb4e9c28c56");
  EXPECT_EQ(listed["reason_needed"], true);
  const Json answer = controller.approve("CLAUDE.md", "mine", Json{{"CLAUDE.md", listed["sha256"]}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(rows().back()["note"], "edited CLAUDE.md: mine");
  for (const auto& entry : controller.waiting()) EXPECT_NE(entry["path"], "CLAUDE.md");
}

TEST_F(ApproveTest, TheWaitingListSaysItsTimesInTheControllersZone) {
  // 2026-01-02 00:00:00 UTC, five hours ahead: 5:00 AM whatever this computer's zone.
  const auto at = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1767312000)));
  fs::last_write_time(engine().root() / "witness_key.json", at);
  ControllerInputs given = inputs();
  given.zone = [](std::int64_t) { return 5 * 3600; };
  Controller controller(std::move(given));
  nlohmann::ordered_json listed;
  for (const auto& entry : controller.waiting()) {
    if (entry["path"] == "witness_key.json") listed = entry;
  }
  ASSERT_TRUE(listed.is_object());
  EXPECT_EQ(listed["changed"], "5:00 AM");
}

TEST_F(ApproveTest, AMemoryFileGoesThroughMemorysWritePath) {
  const std::string index = "# Memory index\n\nchanged by hand\n";
  put("memory/INDEX.md", index);
  Controller controller(inputs());
  const Json answer =
      controller.approve("memory/INDEX.md", nullptr,
                         Json{{"memory/INDEX.md", "e473239f6d7722fdb3c965cb23f311071852b715f10fb305f363fa6d0d47de20"}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const Json row = rows().back();
  EXPECT_EQ(row["path"], "memory/INDEX.md");
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["approved"], true);
  EXPECT_EQ(row["note"], "I Approve");
  EXPECT_EQ(read("sealed/notes/memory/INDEX.md"), index);
}

TEST_F(ApproveTest, TheTourApprovesOnlyItsOwnPracticeChange) {
  const std::string rel(PRACTICE);
  seal_now(engine(), rel, std::string("v1\n"), "tour", {{"sample", true}});
  put(rel, "v2\n");
  Controller controller(inputs());
  const std::size_t before = rows().size();
  // A change that is not one of the tour's two versions is the person's to look at: nothing is
  // written.
  const Json refused = controller.approve_tour_practice();
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"],
            "The change waiting on the practice file is not the tour's own. Look at it first with See the change on "
            "the main window.");
  EXPECT_EQ(rows().size(), before);
  // The tour's own change, from one version to the other, is sealed as the tour's sample.
  put(rel, "v1\n");
  tour::prepare_practice(engine());
  const tour::Changed changed = tour::change_practice(engine());
  const Json answer = controller.approve_tour_practice();
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["approved"], Json::array({rel}));
  const Json row = rows().back();
  EXPECT_EQ(answer["seq"], row["seq"]);
  EXPECT_EQ(row["by"], "tour");
  EXPECT_EQ(row["sample"], true);
  EXPECT_EQ(row["approved"], true);
  EXPECT_EQ(row["note"], "the tour approved its own practice change");
  EXPECT_EQ(read("sealed/notes/" + rel), tour::practice_text(changed.after));
  EXPECT_FALSE(answer.contains("auto_pin"));
}

TEST_F(ApproveTest, OnTheGuardsRedTheOfferedRecordsAreApproved) {
  Controller controller(inputs());
  for (const Json& items : {Json(), Json::array(), Json::array({"claude_code"}),
                            Json::array({{{"tool", "claude_code"}, {"programs", Json::array()}}})}) {
    const Json refused = controller.accept_updates(items);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], items.empty() ? "no change to the guard was named to approve"
                                              : "I Approve needs the change as you were shown it")
        << items;
  }
  // The held files put back as sealed: the guard's change is the only red.
  for (const char* rel : {"witness_key.json", "witness_key_copy.json"}) put(rel, "{\"k\": 0}\n");
  ASSERT_EQ(controller.status_info()["state"], "green");
  std::ofstream(program(), std::ios::binary | std::ios::trunc) << "#!/bin/sh\nexit 1\n";
  const nlohmann::ordered_json record = controller.status_info();
  ASSERT_EQ(record["state"], "red") << record.dump();
  ASSERT_TRUE(record.contains("updates")) << record.dump();
  const Json offered = Json::parse(record["updates"].dump());
  ASSERT_EQ(offered.size(), 1u);
  // The trace as shown no longer matches: the guard refuses and seals nothing.
  Json stale = offered;
  stale[0]["trace_sha256"] = std::string(64, '0');
  const std::size_t before = rows().size();
  const Json refused = controller.accept_updates(stale);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(rows().size(), before);
  const Json answer = controller.accept_updates(offered);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["approved"], Json::array({"claude_code"}));
  EXPECT_EQ(answer["auto_pin"], auto_pin::OFF);
  EXPECT_EQ(answer["status"]["state"], "green") << answer["status"].dump();
}

TEST_F(ApproveTest, WithoutAnEngineFolderNothingIsLocked) {
  ControllerInputs given = inputs();
  given.engine = {nullptr, "no home"};
  Controller controller(std::move(given));
  const Json answer = controller.approve("witness_key.json");
  EXPECT_EQ(answer, (Json{{"ok", false}, {"error", "could not find the engine folder: no home"}}));
}

}  // namespace
}  // namespace desktop::testing
