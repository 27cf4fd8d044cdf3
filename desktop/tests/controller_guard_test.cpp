// The controller over a connected tool: its check in order (the folder first, an amber folder
// giving way to the guard's red, the connection's problems, the guard's red and ambers, the
// connected names) and the guard's look in the watcher's turns: a change noted by a poll stays
// red when put back, a trace lock held past the poll's wait is red until a noting gets it, a
// trace that cannot be written is red until one can, and the minute hashes the programs in
// full on its first and every tenth turn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <stdexcept>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/guard/env_settings.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "memory_store_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(ControllerGuardTest, TheCheckInItsOrderOverAConnectedTool) {
  connect();
  Controller controller(inputs());
  EXPECT_EQ(controller.check(), green());

  edit_hook();
  const Status guard_red = Status::red(edited());
  EXPECT_EQ(controller.check(), guard_red);
  // The view is the one compare the red came from.
  ASSERT_TRUE(controller.guard_view());
  EXPECT_EQ(controller.guard_view()->red, std::vector<std::string>{edited()});
  EXPECT_EQ(controller.guard_view()->findings.size(), 1u);
  EXPECT_EQ(controller.guard_view()->trace.lines, 0);

  // A red folder is the answer as it is, and the guard is not read.
  const std::string agents = read("AGENTS.md");
  put("AGENTS.md", "be bold\n");
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: AGENTS.md"));
  EXPECT_FALSE(controller.guard_view());
  put("AGENTS.md", agents);

  // An amber folder gives way to the guard's red.
  controller.set_watching_here(true);
  put("notes/a.md", "new\n");
  EXPECT_EQ(controller.check(), guard_red);
}

TEST_F(ControllerGuardTest, AnUnguardedConnectionsProblemsComeBeforeTheGuardsAmber) {
  connect(GuardAs::none);
  Controller controller(inputs());
  EXPECT_EQ(controller.check(), Status::amber(std::string(LOCAL_OK) +
                                              "; the guard for Claude Code is not recorded yet; press Connect for it "
                                              "again to record it"));
  const fs::path instructions = home.path() / ".claude" / "CLAUDE.md";
  fs::remove(instructions);
  EXPECT_EQ(controller.check(), Status::red("Claude Code: " + instructions.string() + " is gone"));
}

// The guard's look lives through a record it cannot read, red with that reason; a bug of ours
// inside the look is no such failure: the check says it could not check, and never blames the
// guard for it. The bug stands in the registry read a record with a user environment asks for.
TEST_F(ControllerGuardTest, ABugInTheGuardsLookCannotCheckWhereAnUnreadableGuardIsRed) {
  connect();
  const connect::Tool tool = claude_code_in(home.path());
  const std::string rel = guard::guard_rel(tool.id);
  nlohmann::json record = nlohmann::json::parse(read(rel));
  record["user_env"] = nlohmann::json::object();
  seal_now(engine(), rel, guard::record_text(record), "person",
           guard::version_fields(guard::CONNECTED, tool.name, record.value("manifests", nlohmann::json::object())));
  struct Case {
    const char* what;
    guard::RegistryRead registry;
    Status expected;
  };
  const std::vector<Case> cases = {
      {"a registry with nothing set",
       [](const std::vector<std::string>&) { return std::map<std::string, std::string>(); }, green()},
      {"a bug in the registry read",
       [](const std::vector<std::string>&) -> std::map<std::string, std::string> {
         throw std::logic_error("a bug of ours");
       },
       Status::amber("could not check: a bug of ours")},
  };
  for (const Case& c : cases) {
    ControllerInputs given = inputs();
    given.guard.registry = c.registry;
    Controller controller(std::move(given));
    const Status found = controller.check();
    EXPECT_EQ(found, c.expected) << c.what;
    EXPECT_EQ(found.reason().find(GUARD_UNREADABLE), std::string::npos) << c.what;
  }
}

TEST_F(ControllerGuardTest, AChangeNotedByAPollStaysRedWhenPutBack) {
  connect();
  Controller controller(inputs());
  controller.set_watching_here(true);
  EXPECT_EQ(controller.poll(), green());
  const std::string original = connect::read_outside(settings_path()).value();
  edit_hook();
  EXPECT_EQ(controller.poll(), Status::red(edited()));
  EXPECT_EQ(traced(), 1u);
  connect::write_outside(settings_path(), original);
  controller.poll();
  EXPECT_EQ(traced(), 1u);
  EXPECT_EQ(controller.minute(), Status::red(edited() + ", seen earlier and not yet looked at; it stays red until you "
                                                        "press I Approve"));
}

TEST_F(ControllerGuardTest, ATraceLockHeldPastThePollsWaitIsRedUntilANotingGetsIt) {
  connect();
  Controller controller(inputs());
  controller.set_watching_here(true);
  EXPECT_EQ(controller.poll(), green());
  const Status locked = Status::red(std::string(guard::TRACE_LOCKED));
  {
    // Another program holds the lock longer than the poll waits.
    const guard::TraceLock holder = guard::TraceLock::take(engine(), 1.0);
    EXPECT_EQ(controller.poll(), locked);
    EXPECT_EQ(controller.board().status(), locked);
    // A later poll with the same problem, the board already red with it, judges nothing more.
    const std::optional<TimePoint> judged = controller.checked_at();
    clock.set(clock.now() + 5s);
    EXPECT_EQ(controller.poll(), locked);
    EXPECT_EQ(controller.checked_at(), judged);
    // The sentence is kept after any other red the controller judges.
    const std::string agents = read("AGENTS.md");
    put("AGENTS.md", "be bold\n");
    EXPECT_EQ(controller.check(),
              Status::red("changed, and you have not approved it: AGENTS.md; " + std::string(guard::TRACE_LOCKED)));
    put("AGENTS.md", agents);
  }
  // The next noting gets the lock: judged again, and the red goes.
  EXPECT_EQ(controller.poll(), green());
  EXPECT_EQ(controller.check(), green());
}

TEST_F(ControllerGuardTest, AMinuteThatCannotWriteTheTraceIsRedUntilOneCan) {
  connect();
  Controller controller(inputs());
  fs::create_directories(root() / std::string(guard::TRACE_LOCK));
  const Status failed = controller.minute();
  EXPECT_EQ(failed.state(), State::RED);
  EXPECT_TRUE(failed.reason().starts_with(guard::TRACE_FAILED_START)) << failed.reason();
  EXPECT_NE(failed.reason(), guard::TRACE_LOCKED);
  EXPECT_EQ(controller.check(), failed);
  fs::remove(root() / std::string(guard::TRACE_LOCK));
  EXPECT_EQ(controller.minute(), green());
}

TEST_F(ControllerGuardTest, TheMinuteHashesTheProgramsInFullOnItsFirstAndEveryTenthTurn) {
  connect();
  Controller controller(inputs());
  controller.set_watching_here(true);
  for (int turn = 0; turn <= 10; ++turn) {
    const std::uint64_t before = guard::program_files_read(engine().kept().manifests.get());
    EXPECT_EQ(controller.minute(), green()) << turn;
    EXPECT_EQ(guard::program_files_read(engine().kept().manifests.get()) > before, turn % 10 == 0) << turn;
  }
  // The poll's look is the quick one.
  const std::uint64_t before = guard::program_files_read(engine().kept().manifests.get());
  controller.poll();
  EXPECT_EQ(guard::program_files_read(engine().kept().manifests.get()), before);
}

}  // namespace
}  // namespace desktop::testing
