// The window's status record: a green with its scope lines and nothing held, the connect line
// without an agent, a folder not set up or with a broken engine.json, a program update offered
// for approval only from the compare that made the red (a tool's own update approved as an
// update), the repair offer for a kept trace problem and the rebuild for a lost trace, and the
// refusals of starting a wiped record again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/guard/trace_answers.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/words/status_words.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

class StatusRecordTest : public ControllerGuardTest {
 protected:
  // Claude Code connected with its own program file recorded by the guard; answers that file.
  fs::path connect_with_own_program() {
    const fs::path claude = home.path() / ".local" / "bin" / "claude";
    fs::create_directories(claude.parent_path());
    std::ofstream(claude, std::ios::binary) << "#!/bin/sh\necho 1.0\n";
    connect(GuardAs::five, {claude});
    return claude;
  }
};

std::size_t scope_line_count(const std::string& text) {
  return text.empty() ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST_F(StatusRecordTest, AGreenRecordHoldsNothingAndShowsTheScope) {
  connect();
  Controller controller(inputs());
  const nlohmann::ordered_json record = controller.status_info();
  EXPECT_EQ(record["state"], "green") << record.dump();
  EXPECT_EQ(record["line"], green().line());
  EXPECT_EQ(record["set_up"], true);
  EXPECT_EQ(record["held"], nlohmann::ordered_json::array());
  EXPECT_EQ(record["headline"], "Nothing changed behind your back.");
  EXPECT_EQ(record["todo"], "");
  EXPECT_FALSE(record.contains("wipe"));
  EXPECT_FALSE(record.contains("repair"));
  EXPECT_FALSE(record.contains("updates"));
  EXPECT_EQ(scope_line_count(record["scope"]), 3u) << record["scope"];
  EXPECT_EQ(record["pin_wait"]["waiting"], false);
  EXPECT_EQ(record["pin_wait"]["words"], "Waiting for the witness... this can take up to about 15 seconds");
  EXPECT_EQ(record["ring"]["check"]["word"], "Clean");
  // The keys come in the order the record sets them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
            (std::vector<std::string>{"state", "line", "set_up", "held", "word"}));
}

TEST_F(StatusRecordTest, WithoutAnAgentTheLineAsksToConnectOne) {
  Controller controller(inputs());
  const nlohmann::ordered_json record = controller.status_info();
  EXPECT_EQ(record["state"], "grey") << record.dump();
  EXPECT_EQ(record["line"], words::CONNECT_HEADLINE);
  EXPECT_EQ(record["main"]["action"], "connect");
  EXPECT_EQ(record["ring"]["title"], "No agent yet");
}

TEST_F(StatusRecordTest, SetUpOrNot) {
  Controller controller(inputs());
  EXPECT_TRUE(controller.is_set_up());
  // A broken engine.json is never offered a first setup: set up, and the scope lines are read.
  const std::string config = read("engine.json");
  put("engine.json", "{ not json");
  EXPECT_TRUE(controller.is_set_up());
  nlohmann::ordered_json record = controller.status_info();
  EXPECT_EQ(record["set_up"], true);
  EXPECT_EQ(scope_line_count(record["scope"]), 3u);
  fs::remove(root() / "engine.json");
  EXPECT_FALSE(controller.is_set_up());
  record = controller.status_info();
  EXPECT_EQ(record["set_up"], false);
  EXPECT_EQ(record["scope"], "");
  EXPECT_FALSE(record.contains("wipe"));
  Controller nowhere(ControllerInputs{.engine = {nullptr, "no home"}, .clock = &clock});
  EXPECT_FALSE(nowhere.is_set_up());
  EXPECT_EQ(nowhere.waiting(), nlohmann::ordered_json::array());
}

TEST_F(StatusRecordTest, AChangedFileIsHeldOnARedWithItsDigest) {
  connect();
  Controller controller(inputs());
  put("AGENTS.md", "be bold\n");
  const nlohmann::ordered_json record = controller.status_info();
  EXPECT_EQ(record["state"], "red") << record.dump();
  ASSERT_EQ(record["held"].size(), 1u) << record.dump();
  EXPECT_EQ(record["held"][0]["path"], "AGENTS.md");
  EXPECT_EQ(record["held"][0]["reason_needed"], true);
  // sha256 of "be bold\n", worked out apart from the program.
  EXPECT_EQ(record["held"][0]["sha256"], "dcd87a8d0e6620a2753513ee3340504acc715d989f4b4c722badfd66da13f11d");
  EXPECT_EQ(record["approve"], true);
  EXPECT_EQ(controller.waiting_count(), 1);
}

TEST_F(StatusRecordTest, AChangedProgramIsOfferedForApprovalFromTheCompareThatMadeTheRed) {
  connect();
  Controller controller(inputs());
  ASSERT_EQ(controller.status_info()["state"], "green");
  // The program the hooks run changed: a change I Approve may clear, though not in the words of
  // a tool's own update.
  std::ofstream(program(), std::ios::binary | std::ios::trunc) << "#!/bin/sh\nexit 1\n";
  const nlohmann::ordered_json record = controller.status_info();
  ASSERT_EQ(record["state"], "red") << record.dump();
  EXPECT_FALSE(record.contains("program_update"));
  EXPECT_EQ(record["main"]["label"], "See what changed");
  ASSERT_TRUE(record.contains("approve") && record.contains("updates")) << record.dump();
  EXPECT_EQ(record["approve"], true);
  ASSERT_EQ(record["updates"].size(), 1u) << record.dump();
  const nlohmann::ordered_json& update = record["updates"][0];
  EXPECT_EQ(update["tool"], "claude_code");
  // sha256 of the new program's bytes, worked out apart from the program.
  EXPECT_EQ(update["programs"],
            (nlohmann::ordered_json{
                {program().string(), "275239824e00e61b0a220e61a41791c7e9b4bd726f8b0c27077a338f8131c9dc"}}));
  EXPECT_EQ(update["trace"], controller.guard_view()->trace.lines);
  EXPECT_EQ(update["trace_sha256"], controller.guard_view()->trace.sha256);
  // A second change that is not an update: the red is no longer the findings' alone to clear.
  edit_hook();
  const nlohmann::ordered_json mixed = controller.status_info();
  EXPECT_EQ(mixed["state"], "red");
  EXPECT_FALSE(mixed.contains("updates")) << mixed.dump();
  EXPECT_EQ(mixed["approve"], false) << mixed.dump();
}

TEST_F(StatusRecordTest, AToolsOwnUpdateAloneIsOfferedAsAnUpdate) {
  const fs::path claude = connect_with_own_program();
  Controller controller(inputs());
  ASSERT_EQ(controller.status_info()["state"], "green");
  std::ofstream(claude, std::ios::binary | std::ios::trunc) << "#!/bin/sh\necho updated to 2.0\n";
  const nlohmann::ordered_json record = controller.status_info();
  ASSERT_EQ(record["state"], "red") << record.dump();
  EXPECT_EQ(record["line"], "Red: the guard for Claude Code was changed: its program file " + claude.string() +
                                " changed, as it does after a normal update of Claude Code");
  EXPECT_EQ(record["program_update"], true);
  EXPECT_EQ(record["headline"], words::PROGRAM_HEADLINE);
  EXPECT_EQ(record["main"], (nlohmann::ordered_json{{"label", "Approve the update"}, {"action", "approve_update"}}));
  ASSERT_EQ(record["updates"].size(), 1u) << record.dump();
  // sha256 of the new program's bytes, worked out apart from the program.
  EXPECT_EQ(
      record["updates"][0]["programs"],
      (nlohmann::ordered_json{{claude.string(), "71579f6d76a8cfd1b0381cdbb432a7f34c73f577b98e6a236e31ba360763db7a"}}));
}

// The window reads the board while the watcher runs. A program update on the board, with the
// program put back before the stale recheck's look (which leaves a red board as it is): that
// look holds nothing to approve, so nothing is offered and the main button is Check now.
TEST_F(StatusRecordTest, AnUpdateWithNothingLeftToApproveOffersCheckNow) {
  const fs::path claude = connect_with_own_program();
  Controller controller(inputs());
  controller.set_watching_here(true);
  // The watcher's first minute judges at once; its next turn is an hour away.
  controller.start_watcher({.poll_seconds = 3600, .verify_seconds = 3600});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (controller.board().status().state() != State::GREEN && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(controller.board().status().state(), State::GREEN) << controller.board().status().line();

  std::ofstream(claude, std::ios::binary | std::ios::trunc) << "#!/bin/sh\necho updated to 2.0\n";
  mono += 200;
  ASSERT_EQ(controller.recheck_stale().state(), State::RED);
  nlohmann::ordered_json record = controller.status_info(false);
  ASSERT_EQ(record["program_update"], true) << record.dump();
  EXPECT_EQ(record["main"]["action"], "approve_update");
  EXPECT_EQ(record["updates"].size(), 1u);

  std::ofstream(claude, std::ios::binary | std::ios::trunc) << "#!/bin/sh\necho 1.0\n";
  mono += 200;
  EXPECT_EQ(controller.recheck_stale().state(), State::RED);
  record = controller.status_info(false);
  EXPECT_EQ(record["program_update"], true) << record.dump();
  EXPECT_EQ(record["main"], (nlohmann::ordered_json{{"label", "Check now"}, {"action", "check"}}));
  EXPECT_FALSE(record.contains("updates")) << record.dump();
  controller.stop_watcher();
}

TEST_F(StatusRecordTest, ALostSealedTraceOffersTheRebuild) {
  connect();
  Controller controller(inputs());
  ASSERT_EQ(controller.status_info()["state"], "green");
  // A change the guard traces, approved, so the guard's mark stands past the trace's start;
  // then the sealed trace is removed.
  std::ofstream(program(), std::ios::binary | std::ios::trunc) << "#!/bin/sh\nexit 1\n";
  ASSERT_EQ(controller.status_info()["state"], "red");
  const std::optional<connecting::GuardView> view = controller.guard_view();
  ASSERT_TRUE(view);
  const guard::TraceSeen seen = guard::trace_seen(engine());
  ASSERT_GT(seen.lines, 0);
  guard::accept_update(engine(), setting(), "claude_code",
                       {guard::waiting(view->findings).at("claude_code"), seen.lines, seen.sha256});
  seal_removal(engine(), std::string(guard::CHANGES), "person", "gone");
  const nlohmann::ordered_json record = controller.status_info();
  EXPECT_EQ(record["state"], "red") << record.dump();
  EXPECT_EQ(record["repair"], true) << record.dump();
  EXPECT_EQ(record["repair_kind"], "rebuild");
  EXPECT_EQ(record["repair_says"], guard::REBUILD_SAYS);
}

TEST_F(StatusRecordTest, AKeptTraceProblemOffersTheRepair) {
  connect();
  Controller controller(inputs());
  fs::create_directories(root() / std::string(guard::TRACE_LOCK));
  controller.minute();
  const nlohmann::ordered_json record = controller.status_info(false);
  EXPECT_EQ(record["state"], "red") << record.dump();
  EXPECT_EQ(record["repair"], true);
  EXPECT_EQ(record["repair_kind"], "repair");
  EXPECT_EQ(record["repair_says"], guard::REPAIR_SAYS);
  fs::remove(root() / std::string(guard::TRACE_LOCK));
  EXPECT_FALSE(controller.status_info().contains("repair"));
}

TEST_F(StatusRecordTest, StartAgainRefusesAnEmptyReasonAndAFolderWithNoWipe) {
  Controller controller(inputs());
  const std::string before = read("sealed/ledger.jsonl");
  EXPECT_EQ(controller.start_again("  "),
            (nlohmann::ordered_json{{"ok", false},
                                    {"error",
                                     "Setup did not finish: the acknowledgement of the wipe is empty; say why the "
                                     "record is started again"}}));
  EXPECT_EQ(controller.start_again("I wiped it to start clean"),
            (nlohmann::ordered_json{{"ok", false},
                                    {"error",
                                     "Setup did not finish: the sealed record does not show a wipe a reason can "
                                     "clear, so nothing was started again"}}));
  EXPECT_EQ(read("sealed/ledger.jsonl"), before);
}

}  // namespace
}  // namespace desktop::testing
