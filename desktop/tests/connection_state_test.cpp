// What the light asks of the connections and the guard, over a real engine store with Claude
// Code connected by the building blocks' own writers: the connected names and an unguarded
// connection's problems, the guard's red and amber lines for a guard not recorded, recorded
// before it held every hook, ended or gone, written by someone else or stray, and a guard that
// cannot be read.
#include "desktop/pelorin_desktop/connecting/connection_state.h"

#include <gtest/gtest.h>

#include "connected_tool.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/connecting/guard_state.h"
#include "desktop/pelorin_desktop/connecting/guard_unreadable.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "guard_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using connecting::GuardLines;

// guard_rel("claude_code"): "connect/guards/" and the first 16 hex digits of SHA-256 of the id
// (python3: hashlib.sha256(b"claude_code").hexdigest()[:16]).
const std::string GUARD_FILE = "connect/guards/d1c012d2c1f4e8ec.json";
const std::string NOT_RECORDED =
    "the guard for Claude Code is not recorded yet; press Connect for it again to record it";
const std::string FOREIGN =
    "a guard file for Claude Code exists that this app did not write; press Connect for Claude Code on the Connect "
    "page to record its own";

class ConnectionStateTest : public GuardFixture {
 protected:
  void connect(GuardAs guard_as = GuardAs::five) {
    connect_claude_code(engine(), home(), bin() / "pelorin", setting(), guard_as);
  }
  connecting::ConnectionState state() const { return connecting::connection_state(engine(), home()); }
  GuardLines lines(connecting::GuardView* view = nullptr) const {
    return connecting::guard_state(engine(), setting(), view);
  }
};

TEST_F(ConnectionStateTest, NothingConnectedHasNoNamesAndNoLines) {
  EXPECT_TRUE(state().names.empty());
  EXPECT_TRUE(state().problems.empty());
  EXPECT_EQ(connect::connection_line(state().names), "Not connected");
  const GuardLines none = lines();
  EXPECT_TRUE(none.red.empty());
  EXPECT_TRUE(none.amber.empty());
  EXPECT_EQ(connect::connection_line({"A", "B"}), "Connected: A, B");
}

TEST_F(ConnectionStateTest, AGuardedToolsFilesAreTheGuardsToJudge) {
  connect();
  EXPECT_EQ(state().names, std::vector<std::string>{"Claude Code"});
  EXPECT_TRUE(state().problems.empty());
  EXPECT_TRUE(lines().red.empty());
  EXPECT_TRUE(lines().amber.empty());

  // The block gone: no problem of the connection's own, a red of the guard's compare, which the
  // view holds as the one compare the red came from.
  fs::remove(instructions_path());
  EXPECT_TRUE(state().problems.empty());
  connecting::GuardView view;
  const GuardLines red = lines(&view);
  ASSERT_EQ(red.red.size(), 1u);
  EXPECT_TRUE(red.red[0].starts_with("the guard for Claude Code was changed: ")) << red.red[0];
  ASSERT_EQ(view.findings.size(), 1u);
  EXPECT_EQ(view.findings[0].reason(), red.red[0]);
  EXPECT_TRUE(view.problems.empty());
  EXPECT_EQ(view.red, red.red);
}

TEST_F(ConnectionStateTest, AnUnguardedConnectionSaysWhatIsMissingAndThatItsGuardIsNotRecorded) {
  connect(GuardAs::none);
  EXPECT_EQ(state().names, std::vector<std::string>{"Claude Code"});
  EXPECT_TRUE(state().problems.empty());
  EXPECT_TRUE(lines().red.empty());
  EXPECT_EQ(lines().amber, std::vector<std::string>{NOT_RECORDED});
  fs::remove(instructions_path());
  EXPECT_EQ(state().problems, std::vector<std::string>{"Claude Code: " + instructions_path().string() + " is gone"});
}

TEST_F(ConnectionStateTest, AGuardRecordedWithTwoHooksNamesTheThreeItLacks) {
  connect(GuardAs::two);
  EXPECT_TRUE(lines().red.empty());
  EXPECT_EQ(lines().amber, std::vector<std::string>{
                               "the guard for Claude Code was recorded before it held every hook; press Connect for "
                               "Claude Code again so the PostToolUse, PreCompact, SessionEnd hooks are watched too"});
}

TEST_F(ConnectionStateTest, AnEndedGuardIsNotRecordedAndOneWhoseSealedCopyIsGoneIsMissing) {
  connect();
  ASSERT_TRUE(guard::forget(engine(), "claude_code", "Claude Code"));
  EXPECT_TRUE(lines().red.empty());
  EXPECT_EQ(lines().amber, std::vector<std::string>{NOT_RECORDED});
  fs::remove(root() / "sealed" / "notes" / GUARD_FILE);
  EXPECT_EQ(lines().red, std::vector<std::string>{"the guard for Claude Code is missing: its guard file " + GUARD_FILE +
                                                  " was recorded and is gone or changed; press Connect for it again to "
                                                  "record it again"});
  EXPECT_TRUE(lines().amber.empty());
}

TEST_F(ConnectionStateTest, GuardFilesThisAppDidNotWrite) {
  connect(GuardAs::none);
  // A file at the tool's guard path that no row names.
  write(root() / GUARD_FILE, "{}");
  EXPECT_EQ(lines().red, std::vector<std::string>{FOREIGN});
  EXPECT_TRUE(lines().amber.empty());
  // Sealed, but not by the person's own Connect: the compare's problem, then the foreign file.
  seal_now(engine(), GUARD_FILE, std::string("{}"), "watcher");
  EXPECT_EQ(lines().red, (std::vector<std::string>{
                             "the guard record " + GUARD_FILE + " was not written by Pelorin for you", FOREIGN}));
  // A stray guard file no recorded tool owns; a file that is no guard file is not one.
  write(root() / "connect/guards/0000000000000000.json", "{}");
  write(root() / "connect/guards/notes.txt", "x");
  EXPECT_EQ(lines().red.back(), "a guard file connect/guards/0000000000000000.json exists that this app did not write");
  EXPECT_EQ(lines().red.size(), 3u);
}

TEST_F(ConnectionStateTest, AStrayGuardFileBesideAConnectedTool) {
  connect();
  write(root() / "connect/guards/0000000000000000.json", "{}");
  EXPECT_EQ(lines().red, std::vector<std::string>{
                             "a guard file connect/guards/0000000000000000.json exists that this app did not write"});
}

TEST_F(ConnectionStateTest, AGuardThatCannotBeReadIsNeverTheRecordsOwnTrouble) {
  connect();
  // A ledger whose every read fails with an input/output error (the reading process's own
  // memory at address 0), as a failing disk would.
  fs::remove(root() / "sealed" / "ledger.jsonl");
  fs::create_symlink("/proc/self/mem", root() / "sealed" / "ledger.jsonl");
  try {
    state();
    FAIL() << "not refused";
  } catch (const connect::ConnectError& e) {
    FAIL() << "taken for the record's own trouble: " << e.what();
  } catch (const connecting::GuardUnreadable& e) {
    EXPECT_NE(std::string(e.what()).find("sealed/ledger.jsonl"), std::string::npos) << e.what();
  }
  // The record's own refusal still passes unchanged.
  write(root() / "connect/connections.json", "[]");
  EXPECT_THROW(state(), connect::ConnectError);
}

}  // namespace
}  // namespace desktop::testing
