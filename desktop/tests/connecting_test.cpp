// Connect and Disconnect of one agent tool over a real engine store, the connection record and
// backups sealed as the person's, the program's own hook commands and the uninstall clean-up.
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/connecting/connect_seal.h"
#include "desktop/pelorin_desktop/connecting/connect_tool.h"
#include "desktop/pelorin_desktop/connecting/disconnect_tool.h"
#include "desktop/pelorin_desktop/connecting/pelorin_command.h"
#include "desktop/pelorin_desktop/connecting/strays.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "guard_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every test runs against an engine and a home folder that GuardFixture supplies. The helpers here
// build the arguments for Connect, answer its question about the hooks block, and look up the
// newest seal row of a file.
class ConnectingTest : public GuardFixture {
 protected:
  // AGENTS.md has to be in the engine folder before a test connects, because the pointer block
  // tells the tool which instructions file to read first and names the one that is there.
  void SetUp() override {
    GuardFixture::SetUp();
    write(root() / "AGENTS.md", "# agents\n");
  }

  // The yes and the fingerprint are separate arguments, so a test can send one without the other.
  // With the defaults no yes is given, and Connect throws HooksKeyNeeded when the settings file is
  // absent or has no hooks key.
  connecting::ConnectArgs args(bool yes = false, std::optional<std::string> seen = std::nullopt) const {
    connecting::ConnectArgs a;
    a.commands = connecting::hook_lines(own());
    a.allow_hooks_key = yes;
    a.hooks_key_seen = std::move(seen);
    a.setting = setting();
    return a;
  }

  // Connects with the person's yes to the block asked about.
  connecting::Report connect_with_yes() {
    // The first call gives no yes, so it throws when there is something to ask. If the settings
    // already hold a hooks key, even an empty one, that call connects, and the report returned
    // comes from the second call, which finds the tool connected.
    try {
      connecting::connect(engine(), tool(), args());
    } catch (const connect::HooksKeyNeeded& asked) {
      // The yes carries the fingerprint taken from the question itself, because Connect refuses a
      // yes that does not match the settings file as it now stands.
      return connecting::connect(engine(), tool(), args(true, asked.seen_sha256()));
    }
    return connecting::connect(engine(), tool(), args());
  }

  connecting::Report disconnect() { return connecting::disconnect(engine(), "claude_code", {.home = home()}); }

  // Rows are walked from the end, so the last one written for the path wins. A row without a path
  // reads as an empty string instead of throwing. A path that was never sealed gives nullopt, so
  // check the result before using it.
  std::optional<nlohmann::json> newest(const std::string& rel) const {
    const auto all = rows();
    for (auto row = all.rbegin(); row != all.rend(); ++row) {
      if (row->value("path", std::string()) == rel) return *row;
    }
    return std::nullopt;
  }
};

TEST_F(ConnectingTest, AbsentSettingsAskFirstThenTheYesCreatesThemAndDisconnectPutsEverythingBack) {
  // The missing line end is deliberate: Connect has to add its own separator before the block, and
  // Disconnect must take that out too for the bytes to match again.
  write(instructions_path(), "# mine\nno line end");
  const std::string before = read(instructions_path());
  std::string seen;
  try {
    connecting::connect(engine(), tool(), args());
    // FAIL returns from the test and does not throw, so the catch below is reached only by
    // Connect's own exception.
    FAIL() << "no question";
  } catch (const connect::HooksKeyNeeded& asked) {
    EXPECT_TRUE(asked.absent());
    seen = asked.seen_sha256();
  }
  // The question must come before any write: no settings file, no change to the instructions, and
  // not even the connect folder in the engine.
  EXPECT_FALSE(fs::exists(settings_path()));
  EXPECT_EQ(read(instructions_path()), before);
  EXPECT_FALSE(fs::exists(root() / "connect"));

  const connecting::Report report = connecting::connect(engine(), tool(), args(true, seen));
  // The size is asserted first because size() is unsigned: with a single line, size() - 2 would
  // wrap round to a huge index.
  ASSERT_GE(report.lines.size(), 2u);
  EXPECT_EQ(report.lines[report.lines.size() - 2], "connected: Claude Code");
  EXPECT_TRUE(report.lines.back().starts_with("recorded the guard for Claude Code")) << report.lines.back();
  const nlohmann::json settings = nlohmann::json::parse(read(settings_path()));
  // A settings file that Connect creates holds the hooks key and nothing else, with one event for
  // each of the five hooks.
  ASSERT_EQ(settings.size(), 1u);
  ASSERT_EQ(settings["hooks"].size(), 5u);
  const connecting::HookLines lines = connecting::hook_lines(own());
  EXPECT_EQ(settings["hooks"]["SessionStart"][0]["hooks"][0]["command"], lines.wake);
  EXPECT_EQ(settings["hooks"]["PreToolUse"][0]["matcher"], "*");
  // The record and every backup file are sealed by the person, and held from any pass.
  const auto record_row = newest("connect/connections.json");
  ASSERT_TRUE(record_row);
  EXPECT_EQ((*record_row)["by"], "person");
  EXPECT_EQ((*record_row)["note"], "Connect recorded Claude Code");
  ASSERT_TRUE(report.backup);
  // Seal rows name files relative to the engine root, so the listing's path is rebuilt from the
  // backup folder's name.
  const std::string listing = "connect/backups/" + report.backup->filename().string() + "/backup.json";
  ASSERT_TRUE(newest(listing));
  EXPECT_EQ((*newest(listing))["by"], "person");
  const PathSet held = always_held(engine());
  EXPECT_TRUE(held.contains("connect/connections.json"));
  EXPECT_TRUE(held.contains(listing));

  const connecting::Report out = disconnect();
  EXPECT_EQ(out.lines.back(), "disconnected: Claude Code");
  // The guard's end is reported first and the disconnection last.
  EXPECT_EQ(out.lines.front(), "ended the guard for Claude Code");
  // Connect created this file, so Disconnect removes it whole and does not leave an empty object
  // behind.
  EXPECT_FALSE(fs::exists(settings_path()));
  EXPECT_EQ(read(instructions_path()), before);
  EXPECT_EQ((*newest("connect/connections.json"))["note"], "Disconnect took Claude Code out");
  // Disconnect rewrites the record, so it must be sealed again as the person's; otherwise the next
  // Connect or Disconnect would refuse it as changed outside Connect.
  EXPECT_TRUE(connecting::as_sealed_by_person(engine(), "connect/connections.json"));
  EXPECT_EQ(disconnect().lines, Lines{"not connected; nothing changed"});
}

TEST_F(ConnectingTest, AYesMustBeForTheFileAsItIsNow) {
  std::string seen;
  try {
    connecting::connect(engine(), tool(), args());
  } catch (const connect::HooksKeyNeeded& asked) {
    seen = asked.seen_sha256();
  }
  // An empty object still has no hooks key, so a yes is still needed, but the one held was given
  // for an absent file. The fingerprint of a missing file differs from that of every real file, so
  // the two cannot match.
  write(settings_path(), "{}");
  try {
    connecting::connect(engine(), tool(), args(true, seen));
    FAIL() << "an old yes was taken";
  } catch (const connect::HooksKeyChanged& e) {
    EXPECT_EQ(std::string(e.what()), settings_path().string() +
                                         " changed since you were asked; nothing was written; press Connect again "
                                         "to see what would be added");
  }
  try {
    // A yes alone is not enough: without a fingerprint Connect cannot tell which block the person
    // saw, so it refuses just as it does for a stale one.
    connecting::connect(engine(), tool(), args(true));
    FAIL() << "a yes without a fingerprint was taken";
  } catch (const connect::HooksKeyChanged& e) {
    EXPECT_EQ(std::string(e.what()),
              "The yes did not say which hooks block you were shown; nothing was written; press Connect again to see "
              "what would be added");
  }
  EXPECT_EQ(read(settings_path()), "{}");
  EXPECT_FALSE(fs::exists(root() / "connect" / "connections.json"));
}

TEST_F(ConnectingTest, ASecondConnectChangesNothingAndALostHookIsConnectedAfresh) {
  // The hooks key is already there, though empty, so Connect has no question to ask and the later
  // calls can go without a yes.
  write(settings_path(), R"({"theme": "dark", "hooks": {}})");
  connect_with_yes();
  const std::string settings = read(settings_path());
  EXPECT_EQ(connecting::connect(engine(), tool(), args()).lines,
            Lines{"Claude Code is already connected; nothing changed"});
  EXPECT_EQ(read(settings_path()), settings);

  // The person deletes the check hook: Disconnect's lines come first, then a fresh Connect,
  // and the guard keeps the programs it had recorded.
  const auto guard_before = guard::trusted(engine(), "claude_code");
  ASSERT_TRUE(guard_before);
  nlohmann::ordered_json data = settings_now();
  // Only one of the five events goes and the hooks key stays, so the next Connect sees a broken
  // connection, not a missing key, and repairs it without asking.
  data["hooks"].erase("PreToolUse");
  settings_write(data);
  const connecting::Report again = connecting::connect(engine(), tool(), args());
  ASSERT_FALSE(again.lines.empty());
  EXPECT_TRUE(again.lines.front().starts_with("backed up ")) << again.lines.front();
  // The line is searched for because its position depends on how many lines Disconnect reports
  // before it.
  EXPECT_NE(std::find(again.lines.begin(), again.lines.end(), "disconnected: Claude Code"), again.lines.end());
  EXPECT_EQ(again.lines[again.lines.size() - 2], "connected: Claude Code");
  EXPECT_TRUE(settings_now()["hooks"].contains("PreToolUse"));
  const auto guard_after = guard::trusted(engine(), "claude_code");
  ASSERT_TRUE(guard_after);
  // Only the recorded programs are compared, since reconnecting may write a new guard record
  // around them.
  EXPECT_EQ((*guard_after)["programs"], (*guard_before)["programs"]);
  EXPECT_EQ((*guard_after)["hook_programs"], (*guard_before)["hook_programs"]);

  // Without the hooks key Connect asks again instead of reconnecting.
  data = settings_now();
  data.erase("hooks");
  settings_write(data);
  EXPECT_THROW(connecting::connect(engine(), tool(), args()), connect::HooksKeyNeeded);
}

TEST_F(ConnectingTest, DisconnectKeepsThePersonsEditsAndLosesOnlyTheBlockAndHooks) {
  write(instructions_path(), "# mine\n");
  write(settings_path(), R"({"theme": "dark", "hooks": {}})");
  connect_with_yes();
  // The first 8 characters are "# mine", its line end and the empty line Connect put before the
  // block, so substr(8) starts at the block. The edited heading is then joined with the same empty
  // line, which Disconnect must remove along with the block.
  write(instructions_path(), "# mine, edited\n\n" + read(instructions_path()).substr(8));
  nlohmann::ordered_json data = settings_now();
  data["model"] = "big";
  settings_write(data);
  disconnect();
  EXPECT_EQ(read(instructions_path()), "# mine, edited\n");
  const nlohmann::json left = nlohmann::json::parse(read(settings_path()));
  // The hooks key stays as an empty object because the person had it before Connect. Comparing
  // parsed values leaves key order out of the test.
  EXPECT_EQ(left, nlohmann::json::parse(R"({"theme": "dark", "hooks": {}, "model": "big"})"));
}

TEST_F(ConnectingTest, ARecordOrBackupEditedByHandIsNeverActedOn) {
  write(instructions_path(), "# mine\n");
  connect_with_yes();
  const std::string settings = read(settings_path());
  // A backup copy edited by hand: that tool's Disconnect refuses and writes nothing.
  const auto folders = fs::directory_iterator(root() / "connect" / "backups");
  // Only one Connect has written anything, as the call that asked wrote nothing, so the first
  // entry is the backup folder wanted.
  const fs::path folder = folders->path();
  write(folder / "1_CLAUDE.md", "# planted\n");
  try {
    disconnect();
    FAIL() << "an edited backup was used";
  } catch (const connect::ConnectError& e) {
    EXPECT_EQ(std::string(e.what()),
              "connect/backups/" + folder.filename().string() + "/1_CLAUDE.md was changed outside Connect");
  }
  EXPECT_EQ(read(settings_path()), settings);
  EXPECT_NE(read(instructions_path()).find("pelorin:start"), std::string::npos);
  // Disconnect ends the guard before its other work, so the backups have to be checked earlier
  // still; a later check would leave the tool connected with its guard ended.
  EXPECT_EQ(guard::trusted(engine(), "claude_code")->value("connected", false), true);

  // The record edited by hand is refused whole, by Disconnect and by Connect, and no seal pass
  // seals either edit.
  write(root() / "connect" / "connections.json", R"({"v": 1, "connections": {}})");
  const SealPass pass = seal_changes(engine(), {.hold = always_held(engine())});
  for (const std::string& rel :
       {std::string("connect/connections.json"), "connect/backups/" + folder.filename().string() + "/1_CLAUDE.md"}) {
    EXPECT_EQ(std::count(pass.sealed.begin(), pass.sealed.end(), rel), 0) << rel;
    // Had the pass sealed the edit, it would have added a newer row, so the person's row still
    // being the newest shows that the edit was left unsealed.
    EXPECT_EQ((*newest(rel))["by"], "person") << rel;
  }
  for (const auto& run : {std::function<void()>([&] { disconnect(); }),
                          std::function<void()>([&] { connecting::connect(engine(), tool(), args()); })}) {
    try {
      run();
      FAIL() << "an edited record was used";
    } catch (const connect::ConnectError& e) {
      // The backup copy is still edited too, yet the error names the record: it is checked first,
      // as nothing it lists can be relied on until then.
      EXPECT_EQ(std::string(e.what()), "connect/connections.json was changed outside Connect");
    }
  }
}

TEST_F(ConnectingTest, TheControllerAsksThenConnectsAndNotesTheConnectInTheRing) {
  Controller controller(ControllerInputs{
      .engine = {&engine(), ""}, .home = home(), .guard = guard::GuardSetting{.search = {.own = bin().string()}}});
  controller.hook_lines = connecting::hook_lines(own());
  const nlohmann::json asked = controller.connect_tool("claude_code", std::nullopt, false, nullptr);
  EXPECT_FALSE(asked["ok"]);
  EXPECT_TRUE(asked["needs_hooks_key"]);
  EXPECT_TRUE(asked["absent"]);
  EXPECT_EQ(asked["settings"], settings_path().string());
  EXPECT_EQ(asked["block"].size(), 5u);
  // A null fingerprint counts as none. The controller returns the refusal as an error text with
  // its own opening words, where connecting::connect would throw.
  EXPECT_EQ(controller.connect_tool("claude_code", std::nullopt, true, nullptr)["error"],
            "Connect did not finish: The yes did not say which hooks block you were shown; nothing was written; "
            "press Connect again to see what would be added");
  // Neither the question nor the refused yes leaves a row in the ring; only a Connect that
  // finishes does.
  EXPECT_TRUE(read_ring(&engine()).empty());
  // The fingerprint from the first answer still holds, because neither call since then wrote to
  // the settings file.
  const nlohmann::json done = controller.connect_tool("claude_code", std::nullopt, true, asked["seen"]);
  ASSERT_TRUE(done["ok"]) << done.dump();
  EXPECT_EQ(done["lines"][done["lines"].size() - 2], "connected: Claude Code");
  EXPECT_TRUE(done["status"].contains("state"));
  const std::vector<RingRow> ring = read_ring(&engine());
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].hook, "connect");
  // An id that is not a string is answered with an error and not thrown, so a malformed request
  // cannot escape the controller.
  EXPECT_EQ(controller.disconnect_tool(42)["error"], "Disconnect did not finish: no tool was named");
  const nlohmann::json out = controller.disconnect_tool("claude_code");
  ASSERT_TRUE(out["ok"]) << out.dump();
  EXPECT_EQ(out["lines"].back(), "disconnected: Claude Code");
}

TEST(ConnectingPelorinCommand, KnowsTheProgramsOwnFormsFromAnyInstallFolder) {
  const std::vector<std::string> own{"'/opt/p/pelorin' lifecycle start --hook"};
  struct Case {
    nlohmann::json command;
    System system;
    bool mine;
  };
  // Only the first command is in own word for word; the other matches rest on form alone: a quoted
  // path ending in the program's name for that system, one space, then a known tail. A trailing
  // space, a doubled space, an unquoted path or an unknown tail such as "lifecycle stop" fails,
  // and a value that is not a string gives false.
  const Case cases[] = {
      {"'/opt/p/pelorin' lifecycle start --hook", System::other, true},
      {"'/home/a b/it'\\''s/Pelorin' check-text --hook", System::other, true},
      {"\"/other/pelorin\" outside-read --hook", System::other, true},
      {"\"C:/Program Files/Pelorin/Pelorin.exe\" lifecycle start --hook", System::windows, true},
      {"\"C:\\\\x\\\\pelorin.exe\" lifecycle end --hook", System::windows, true},
      {"\"C:/x/pelorin.exe\" lifecycle end --hook", System::other, false},
      {"'/x/pelorin' lifecycle end --hook", System::windows, false},
      {"'/x/pelorin' lifecycle stop --hook", System::other, false},
      {"'/x/pelorin' lifecycle start --hook ", System::other, false},
      {"'/x/pelorin'  check-text --hook", System::other, false},
      {"'/x/pelorin-old' check-text --hook", System::other, false},
      {"/x/pelorin check-text --hook", System::other, false},
      {"'/x/pelorin check-text --hook", System::other, false},
      {"\"/x/pel\"orin\" check-text --hook", System::other, false},
      {42, System::other, false},
      {nullptr, System::other, false},
  };
  for (const Case& c : cases) EXPECT_EQ(connecting::is_pelorin_command(c.command, own, c.system), c.mine) << c.command;
  // The builders' own lines are always the program's, wherever it is installed.
  const connecting::HookLines lines = connecting::hook_lines({"/home/a b/$x/it's/pelorin", System::other});
  // The list of own commands is empty here, so each line must pass by its form. The space, dollar
  // sign and quote in the path check that the quoting hook_lines writes is the quoting
  // is_pelorin_command reads.
  for (const std::string& line : lines.list()) EXPECT_TRUE(connecting::is_pelorin_command(line, {}, System::other));
}

TEST_F(ConnectingTest, TheCleanUpTakesOutOnlyWhatItCanTellApart) {
  const std::vector<std::string> mine = connecting::hook_lines(own()).list();
  const auto settings_with = [&](const std::string& start_command) {
    nlohmann::ordered_json data = nlohmann::ordered_json::parse(R"({"hooks": {
      "SessionStart": [{"hooks": [{"type": "command", "command": ""}]}],
      "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "lint.sh"}]}]}})");
    // Setting the command after parsing leaves the escaping of its quotes to the JSON library.
    data["hooks"]["SessionStart"][0]["hooks"][0]["command"] = start_command;
    write(settings_path(), connect::dump_settings(data));
  };
  // SessionStart is absent from what is expected: once its only hook is taken out, the emptied
  // event goes as well.
  const nlohmann::json unrelated_only = nlohmann::json::parse(
      R"({"hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "lint.sh"}]}]}})");
  // Another install folder's hook in the program's form goes; the unrelated hook stays.
  for (const auto& [command, system] :
       {std::pair<std::string, System>{"'/old place/pelorin' lifecycle start --hook", System::other},
        std::pair<std::string, System>{"\"D:/Old/Pelorin.exe\" lifecycle start --hook", System::windows}}) {
    settings_with(command);
    write(instructions_path(), "# mine\n\n" + connect::pointer_block(engine()));
    // The system is passed in, so the Windows form is tested on whatever computer runs this.
    const connecting::Report report = connecting::take_out_strays(engine(), home(), mine, system_clock(), system);
    EXPECT_TRUE(report.changed) << command;
    ASSERT_FALSE(report.lines.empty());
    EXPECT_TRUE(report.lines.front().starts_with("backed up ")) << report.lines.front();
    // The empty line before the block goes with it, leaving the file as it was before the block
    // was added.
    EXPECT_EQ(read(instructions_path()), "# mine\n");
    EXPECT_EQ(nlohmann::json::parse(read(settings_path())), unrelated_only) << command;
  }
  // "pelorin" with another tail stops the clean-up, changing nothing.
  settings_with("'/old/pelorin' lifecycle begin --hook");
  write(instructions_path(), "# mine\n\n" + connect::pointer_block(engine()));
  const std::string before = read(settings_path());
  try {
    connecting::take_out_strays(engine(), home(), mine);
    FAIL() << "a form the program does not write was taken out";
  } catch (const connect::ConnectError& e) {
    EXPECT_EQ(std::string(e.what()), settings_path().string() +
                                         ": the SessionStart hook ''/old/pelorin' lifecycle begin --hook' names "
                                         "Pelorin in a form Pelorin does not write, so it was left as it is; take it "
                                         "out by hand, then remove Pelorin again");
  }
  EXPECT_EQ(read(settings_path()), before);
  // The block could have been taken out on its own, but the doubtful hook stops the whole clean-up
  // before either file is written.
  EXPECT_NE(read(instructions_path()).find("pelorin:start"), std::string::npos);
}

// A Connect stopped after writing the tool's files and before its record: the clean-up still
// finds the block and the five hooks as the program's own and takes them out.
TEST_F(ConnectingTest, TheCleanUpFindsWhatAConnectStoppedBeforeItsRecordWrote) {
  write(instructions_path(), "# mine\n");
  write(settings_path(), R"({"theme": "dark", "hooks": {}})");
  const std::string settings_before = read(settings_path());
  connect_with_yes();
  // A full Connect followed by an empty record stands in for the interrupted one. The empty record
  // is then sealed, because an unsealed change to it would itself be refused.
  connect::save_record(engine(), nlohmann::ordered_json{{"v", 1}, {"connections", nlohmann::ordered_json::object()}});
  ASSERT_FALSE(connecting::seal_written(engine(), {"connect/connections.json"}, "test"));
  const connecting::Report report = connecting::take_out_strays(engine(), home(), connecting::hook_lines(own()).list());
  EXPECT_TRUE(report.changed);
  EXPECT_EQ(read(instructions_path()), "# mine\n");
  // The five events go but the hooks key stays as an empty object, matching the settings from
  // before Connect.
  EXPECT_EQ(nlohmann::json::parse(read(settings_path())), nlohmann::json::parse(settings_before));
  EXPECT_TRUE(connecting::take_out_strays(engine(), home(), {}).lines.empty());
}

TEST_F(ConnectingTest, TheCleanUpNeverEditsThroughALink) {
  // The folder is emptied first because create_symlink fails when something already exists at the
  // link's path.
  fs::remove_all(home() / ".claude");
  fs::create_directories(home() / ".claude");
  const fs::path target = folder.path() / "elsewhere" / "notes.md";
  write(target, "# mine\n\n" + connect::pointer_block(engine()));
  fs::create_symlink(target, instructions_path());
  try {
    connecting::take_out_strays(engine(), home(), {});
    FAIL() << "a link naming the program was passed";
  } catch (const connect::ConnectError& e) {
    // The message gives the resolved target, since that is the file the person has to edit;
    // canonical also resolves links higher up in the temporary path.
    EXPECT_NE(std::string(e.what()).find("Take the Pelorin block or hooks out of " + fs::canonical(target).string()),
              std::string::npos)
        << e.what();
  }
  write(target, "# nothing of the program\n");
  // A link is refused only while its target names the program. With nothing to take out, the
  // clean-up passes and leaves both link and target alone.
  EXPECT_FALSE(connecting::take_out_strays(engine(), home(), {}).changed);
  EXPECT_TRUE(fs::is_symlink(instructions_path()));
  EXPECT_EQ(read(target), "# nothing of the program\n");
}

}  // namespace
}  // namespace desktop::testing
