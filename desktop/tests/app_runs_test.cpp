// The runs the dispatch starts without a command word: where a name handed to I Approve
// points, the self-test's runner and its report, and the start of the window up to the window
// program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/app/approve_place.h"
#include "desktop/pelorin_desktop/app/self_test_run.h"
#include "desktop/pelorin_desktop/app/window_start.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Calls approve_place, run_self_test and run_one_gui directly, with small doubles in place of the
// terminal, the folder lock and the window program. Printed collects the lines a run prints and
// answers whether they reached anyone, which the self-test run weighs when its report fails.
// GuiDouble supplies the seams run_one_gui asks for: the library check, the lock and the show
// request. Its fields set how each seam behaves before a run and record what happened, so the
// tests judge a start by its exit code, its printed lines and those fields.
TEST(ApprovePlace, GuardOutsideOrAnEngineFile) {
  TempFolder top;
  const fs::path root = top.path() / "engine";
  fs::create_directories(root / "connect/guards");
  fs::create_directories(root / "memory");
  fs::create_directories(top.path() / "elsewhere/guards");
  // Links inside the folder: one leaves it, one reaches the guard folder.
  fs::create_directory_symlink(top.path() / "elsewhere", root / "memory/away");
  // This link makes memory/guards/a.json a guard file although its name does not say so. The
  // answer follows where the path leads and not how it is spelled.
  fs::create_directory_symlink(root / "connect/guards", root / "memory/guards");
  // The name is resolved before it is judged: connect/x/../guards/a.json becomes
  // connect/guards/a.json even though connect/x does not exist, and backslashes count as
  // separators. Whole path parts are compared, so connect/guardsX is no guard folder. The engine
  // folder itself, given as a dot, counts as outside, and nullopt stands for an ordinary file
  // inside.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"connect/x/../guards/a.json", "guard"},
      {"connect\\guards\\a.json", "guard"},
      {"sealed/notes/connect/guards/a.json", "guard"},
      {(root / "connect/guards/a.json").string(), "guard"},
      {"memory/guards/a.json", "guard"},
      {"memory/away/a.md", "outside"},
      {"../elsewhere/a.md", "outside"},
      {(top.path() / "elsewhere/a.md").string(), "outside"},
      {".", "outside"},
      {"connect/guardsX/a.json", std::nullopt},
      {"memory/facts/a.md", std::nullopt},
      {"AGENTS.md", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(approve_place(root, name), expected) << name;
}

// Binary mode keeps line ends as they are, so the comparisons are byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The printer holds a pointer to this object, so the object must outlive the run that uses it. The
// answer is read at each call, so reaches may be set after construction.
struct Printed {
  std::vector<std::string> lines;
  bool reaches = true;
  std::function<bool(std::string_view)> printer() {
    return [this](std::string_view line) {
      lines.emplace_back(line);
      return reaches;
    };
  }
};

// The checks are moved into the returned function, which owns them and can run after the argument
// is gone. The real self_test runs over them, so its own wording is tested too.
SelfTest saying(std::vector<SelfCheck> checks) {
  return [checks = std::move(checks)](const LineSink& line) { return self_test(line, checks); };
}

// A check passes by returning its text, which is printed after ok. Its name shows up only when it
// fails.
const SelfCheck passes{"one", [] { return std::string("one works"); }};
// The return type is spelled out because a lambda that does nothing but throw would be deduced as
// returning void.
const SelfCheck fails{"two", []() -> std::string { throw Error(ErrorKind::system, "two is broken"); }};

TEST(SelfTestRun, EachCheckSaysItsLineAndTheReportHoldsThemAll) {
  TempFolder top;
  Printed printed;
  const fs::path report = top.path() / "report.txt";
  // The failing check goes first, so the ok line after it shows that one failure does not stop the
  // rest.
  EXPECT_EQ(run_self_test(saying({fails, passes}), report, top.path(), printed.printer()), 1);
  const std::vector<std::string> said = {"FAILED: two: Error: two is broken", "ok: one works",
                                         "self test failed: 1 of 2 checks"};
  std::vector<std::string> expected = said;
  // The line naming the report is printed but is not part of the report, so the file is compared
  // with the three said lines alone.
  expected.push_back("report: " + report.string());
  EXPECT_EQ(printed.lines, expected);
  EXPECT_EQ(read_file(report), said[0] + "\n" + said[1] + "\n" + said[2] + "\n");
  // Nothing is left beside the report but the report.
  EXPECT_EQ(entries_under(top.path()), std::vector<std::string>{"report.txt"});

  Printed again;
  // With no report path given, the report goes under a fixed name into the temporary folder passed
  // as the third argument.
  EXPECT_EQ(run_self_test(saying({passes}), std::nullopt, top.path(), again.printer()), 0);
  EXPECT_EQ(read_file(top.path() / SELF_TEST_TEMP_REPORT), "ok: one works\nself test passed\n");
  EXPECT_EQ(self_test_report_path(std::nullopt, top.path()), top.path() / "pelorin-self-test.txt");
}

TEST(SelfTestRun, AReportThatCannotBeWrittenFailsOnlyARunNobodySaw) {
  TempFolder top;
  struct Case {
    std::string what;
    std::optional<fs::path> report;
    bool reaches;
    int code;
    std::string last;
  };
  // The code turns 1 only when both ways of telling the result are lost: the report was not
  // written and the printed lines reached nobody. Either one alone keeps a passing run at 0. An
  // empty last marks the case whose reason is not spelled out here.
  const Case cases[] = {
      {"a folder, seen", fs::path("."), true, 0,
       "the report could not be written to .: the report needs a file name, not a folder"},
      {"a folder, unseen", fs::path("."), false, 1,
       "the report could not be written to .: the report needs a file name, not a folder"},
      {"an existing folder, unseen", top.path(), false, 1,
       "the report could not be written to " + top.path().string() + ": the report needs a file name, not a folder"},
      {"a missing folder, seen", top.path() / "none/r.txt", true, 0, ""},
      {"written, unseen", top.path() / "r.txt", false, 0, "report: " + (top.path() / "r.txt").string()},
  };
  for (const Case& c : cases) {
    Printed printed;
    printed.reaches = c.reaches;
    EXPECT_EQ(run_self_test(saying({passes}), c.report, top.path(), printed.printer()), c.code) << c.what;
    ASSERT_FALSE(printed.lines.empty()) << c.what;
    if (!c.last.empty()) {
      EXPECT_EQ(printed.lines.back(), c.last) << c.what;
    } else {
      // Just the start is compared, up to the colon before the reason.
      EXPECT_TRUE(printed.lines.back().starts_with("the report could not be written to " + c.report->string() + ": "))
          << printed.lines.back();
    }
  }
  // Only the last case leaves a file; the refused paths add nothing to the folder.
  EXPECT_EQ(entries_under(top.path()), std::vector<std::string>{"r.txt"});
}

TEST(SelfTestRun, AFailureOfTheWholeTestIsALineAndCodeOne) {
  TempFolder top;
  Printed printed;
  // The line given before the throw must survive into the report. The exception then becomes the
  // closing line, with its type name and its message.
  const SelfTest broken = [](const LineSink& line) -> int {
    line("ok: first");
    throw std::runtime_error("the test itself broke");
  };
  EXPECT_EQ(run_self_test(broken, top.path() / "r.txt", top.path(), printed.printer()), 1);
  EXPECT_EQ(read_file(top.path() / "r.txt"), "ok: first\nself test failed: runtime_error: the test itself broke\n");
}

// The window's start over a folder lock of the test's own.
struct GuiDouble {
  // The three answers a lock can give: taken, refused because another run holds it, and an error
  // because no lock file can be made.
  enum class Lock { free, held, unmakeable } lock = Lock::free;
  bool library_missing = false;
  bool request_fails = false;
  int asked_library = 0;
  int requests = 0;
  bool locked = false;
  // The seams point back at this object, so it must outlive them, and a field changed after this
  // call still counts.
  GuiSeams seams() {
    GuiSeams made;
    made.library_missing = [this] {
      ++asked_library;
      return library_missing;
    };
    made.lock = [this](Engine&) {
      return WatchLock{.acquire =
                           [this] {
                             if (lock == Lock::unmakeable) throw Error(ErrorKind::system, "no lock file");
                             if (lock == Lock::held) return false;
                             locked = true;
                             return true;
                           },
                       .release = [this] { locked = false; }};
    };
    made.request_show = [this](Engine&) {
      // Throwing before the count means requests holds only those that went through.
      if (request_fails) throw Error(ErrorKind::system, "cannot write");
      ++requests;
    };
    return made;
  }
};

TEST(WindowStart, TheWindowProgramRunsHoldingTheFoldersLock) {
  TempFolder top;
  Engine engine(top.path() / "engine");
  Controller controller(ControllerInputs{.engine = {&engine, ""}});
  GuiDouble gui;
  Printed printed;
  bool was_locked = false;
  bool was_quiet = false;
  const WindowProgram window = [&](Controller& c, bool quiet) {
    // Sampled while the window program runs, because the lock is already released when run_one_gui
    // returns.
    was_locked = gui.locked && c.sharing;
    was_quiet = quiet;
    // A code that run_one_gui does not give of its own accord in these tests, so seeing 7 outside
    // shows it was passed through from the window.
    return 7;
  };
  EXPECT_EQ(run_one_gui(controller, window, true, gui.seams(), printed.printer()), 7);
  EXPECT_TRUE(was_locked);
  EXPECT_TRUE(was_quiet);
  EXPECT_FALSE(gui.locked);
  // A window handed in is never refused for the library.
  EXPECT_EQ(gui.asked_library, 0);
  // A window program that fails lets go of the lock all the same.
  const WindowProgram failing = [](Controller&, bool) -> int { throw std::runtime_error("the window broke"); };
  EXPECT_THROW(run_one_gui(controller, failing, false, gui.seams(), printed.printer()), std::runtime_error);
  EXPECT_FALSE(gui.locked);
  // A lock file that cannot be made: the window starts without the lock and writes no held note.
  Controller other(ControllerInputs{.engine = {&engine, ""}});
  // The new controller starts with no sharing left over from the runs above, so the flag checked
  // below belongs to this run.
  gui.lock = GuiDouble::Lock::unmakeable;
  EXPECT_EQ(run_one_gui(other, window, false, gui.seams(), printed.printer()), 7);
  EXPECT_FALSE(other.sharing);
  EXPECT_TRUE(printed.lines.empty());
}

TEST(WindowStart, AFolderAnotherRunHoldsGetsAShowRequestNotASecondWindow) {
  TempFolder top;
  Engine engine(top.path() / "engine");
  const WindowProgram window = [](Controller&, bool) { return 7; };
  struct Case {
    std::string what;
    bool background;
    bool request_fails;
    int requests;
    std::string_view line;
  };
  // An ordinary second start asks the running one to show itself. A background start makes no
  // request, and a request that fails falls back to the same line as the background start.
  const Case cases[] = {
      {"a second window", false, false, 1, ASKED_TO_OPEN},
      {"the quiet start", true, false, 0, ALREADY_RUNS},
      {"a request that cannot be written", false, true, 0, ALREADY_RUNS},
  };
  for (const Case& c : cases) {
    Controller controller(ControllerInputs{.engine = {&engine, ""}});
    GuiDouble gui;
    gui.lock = GuiDouble::Lock::held;
    gui.request_fails = c.request_fails;
    Printed printed;
    // The code is 0 and not the window's 7, so the window program was not run, and finding the
    // folder held is no failure.
    EXPECT_EQ(run_one_gui(controller, window, c.background, gui.seams(), printed.printer()), 0) << c.what;
    EXPECT_EQ(gui.requests, c.requests) << c.what;
    EXPECT_EQ(printed.lines, std::vector<std::string>{std::string(c.line)}) << c.what;
  }
}

TEST(WindowStart, WithoutAWindowLibraryNothingIsLockedOrAsked) {
  TempFolder top;
  Engine engine(top.path() / "engine");
  Controller controller(ControllerInputs{.engine = {&engine, ""}});
  GuiDouble gui;
  gui.library_missing = true;
  gui.lock = GuiDouble::Lock::held;
  bool lock_asked = false;
  GuiSeams seams = gui.seams();
  // The double does not count lock calls, so this seam replaces its lock and notes whether it was
  // asked for at all.
  seams.lock = [&](Engine&) {
    lock_asked = true;
    return WatchLock{};
  };
  Printed printed;
  // An empty window program is what makes the library check matter. It must come before the lock
  // and the show request, and it ends the run with code 2.
  EXPECT_EQ(run_one_gui(controller, {}, false, seams, printed.printer()), 2);
  EXPECT_EQ(printed.lines, std::vector<std::string>{std::string(NO_WINDOW_LIBRARY)});
  EXPECT_FALSE(lock_asked);
  EXPECT_EQ(gui.requests, 0);
}

}  // namespace
}  // namespace desktop::testing
