// The first-paint watch over a headless window: the page that paints, the page that never does
// (the reload from a file, the plain page and the tray alert), the page that paints only after
// the reload, a program without an engine folder, Retry during a watch, and the plain page's
// text. The waits are cut to a moment; a page's paint is raised from the window's own load.
#include "desktop/pelorin_desktop/window/first_paint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/text/times.h"
#include "headless_window.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using window::FirstPaint;
using window::FirstPaintOptions;

const std::string PAINT_PAGE = "<!doctype html><title>the page</title>";
// Seconds a watch waits for a paint in most tests here. The log sentences go on saying 20 seconds,
// so their text does not follow this option.
constexpr double PAINT_MOMENT = 0.01;

class FirstPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pelorin-paint-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X characters inside pattern, so top can be
    // taken from it only afterwards. A failure here ends the set-up and the test body is not run.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    top = pattern;
    // Only the path is set and the folder is not made, so a test that reads window.log from it
    // also shows that the watch makes the folder when it needs it.
    jobs = top / "engine" / "jobs";
    window = system.create(window::WindowSpec{}, window::WindowEvents{});
  }
  void TearDown() override {
    // The error code form keeps a failed removal from throwing out of the tear-down.
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  FirstPaint watch_with(std::optional<fs::path> folder, FirstPaintOptions options = {.seconds = PAINT_MOMENT}) {
    return FirstPaint(
        *window, [] { return PAINT_PAGE; }, std::move(folder), "WebKitGTK 2.0.0", clock, std::move(options));
  }
  // A file that is missing or cannot be opened reads as an empty string, so log_lines() then gives
  // an empty list and no error.
  static std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text_of(jobs / "window.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Copies the list under the lock, so a test compares a snapshot and holds nothing while it does.
  std::vector<std::string> loads() {
    const std::lock_guard held(system.record->lock);
    return system.record->loads;
  }

  fs::path top;
  fs::path jobs;
  // The clock stands still, so each log line carries this one stamp and whole lines can be
  // compared.
  FixedClock clock{*parse_utc_seconds("2026-10-18T08:00:00Z")};
  HeadlessSystem system;
  // Declared after system, so it is destroyed before the system that made it.
  std::unique_ptr<window::WebWindow> window;
};

// The paint is announced before the watch begins and is not used up by it: each of the two watch()
// calls returns "painted" and adds its own line, which is why the expected log ends with the same
// line twice.
TEST_F(FirstPaintTest, APageThatPaintsEndsTheWatchWithOneLine) {
  FirstPaint paint = watch_with(jobs);
  paint.note_start();
  paint.loaded();
  paint.ready();
  EXPECT_EQ(paint.watch(), "painted");
  // Opened again from the tray: the paint still stands.
  EXPECT_EQ(paint.watch(), "painted");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "2026-10-18T08:00:00Z window started, window library WebKitGTK 2.0.0",
                             "2026-10-18T08:00:00Z the page finished loading",
                             "2026-10-18T08:00:00Z the page painted",
                             "2026-10-18T08:00:00Z the page painted",
                         }));
  EXPECT_TRUE(loads().empty());
}

TEST_F(FirstPaintTest, APageThatNeverPaintsGetsTheFileThenThePlainPageAndTheAlert) {
  struct Case {
    std::string name;
    window::Notify notify;
    // True where the alert reaches nobody: there is no function to call, it returns false, or it
    // throws. All three must end in the same log line and none may stop the run.
    bool alert_logged;
  };
  std::vector<std::pair<std::string, std::string>> shown;
  const std::vector<Case> cases{
      {"shown",
       [&](const std::string& t, const std::string& b) {
         shown.emplace_back(t, b);
         return true;
       },
       false},
      {"no tray", {}, true},
      {"not shown", [](const std::string&, const std::string&) { return false; }, true},
      {"raised", [](const std::string&, const std::string&) -> bool { throw std::runtime_error("no bus"); }, true},
  };
  for (const Case& c : cases) {
    // The cases share one folder and one window, so the log and the load record of the case before
    // must go first, or its lines would be counted again.
    fs::remove_all(jobs);
    {
      const std::lock_guard held(system.record->lock);
      system.record->loads.clear();
    }
    FirstPaint paint = watch_with(jobs, {.seconds = PAINT_MOMENT, .css = ":root { --ground: #000; }"});
    paint.set_notify(c.notify);
    // run() goes through both waits before it returns: one for the page as first shown and one for
    // the page loaded from a file.
    EXPECT_EQ(paint.run(), "fallback") << c.name;
    std::vector<std::string> expected{
        "2026-10-18T08:00:00Z the page did not paint within 20 seconds; window library WebKitGTK 2.0.0; navigation "
        "finished: no; loading it from a file",
        "2026-10-18T08:00:00Z the page did not paint from the file either within 20 seconds; showing the plain page "
        "with Retry"};
    if (c.alert_logged) expected.push_back("2026-10-18T08:00:00Z the tray alert could not be shown");
    EXPECT_EQ(log_lines(), expected) << c.name;
    EXPECT_EQ(loads(), (std::vector<std::string>{"file:" + (jobs / "window-page.html").string(),
                                                 "file:" + (jobs / "window-fallback.html").string()}))
        << c.name;
    EXPECT_EQ(text_of(jobs / "window-page.html"), PAINT_PAGE);
    EXPECT_EQ(text_of(jobs / "window-fallback.html"), window::fallback_html(":root { --ground: #000; }"));
  }
  // Checked after the loop over all four cases: only the first one keeps notes, so a single entry
  // means one alert for one failed run.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"Pelorin could not draw its window.",
                        "The tray icon still shows your memory folder's status. Details are in jobs/window.log in the "
                        "app's folder."}}));
}

TEST_F(FirstPaintTest, APageThatPaintsFromTheFileIsPaintedAfterTheRetry) {
  FirstPaint paint = watch_with(jobs);
  paint.loaded();
  // Only the load of the file copy is answered with a paint, so the first wait must run out before
  // the page counts as painted.
  system.record->on_load = [&](const std::string& load) {
    if (load.ends_with("window-page.html")) paint.ready();
  };
  EXPECT_EQ(paint.run(), "painted after the retry");
  const std::vector<std::string> lines = log_lines();
  // The three lines are the finished loading, the missed paint and the paint after the file. The
  // assert stops the test before lines[1] and lines[2] are read from a shorter list.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].ends_with("navigation finished: yes; loading it from a file")) << lines[1];
  EXPECT_EQ(lines[2], "2026-10-18T08:00:00Z the page painted after it was loaded from a file");
  // The hook refers to paint, which ends with this test body while the window lives on in the
  // fixture, so it is cleared here.
  system.record->on_load = {};
}

// With no folder there is nowhere to put window-page.html, so the reload from a file is left out:
// the one load is the plain page, handed over as text.
TEST_F(FirstPaintTest, WithoutAnEngineFolderNothingIsWrittenAndThePlainPageComesAsText) {
  FirstPaint paint = watch_with(std::nullopt);
  paint.note_start();
  paint.loaded();
  EXPECT_EQ(paint.run(), "fallback");
  EXPECT_EQ(loads(), (std::vector<std::string>{"html:" + window::fallback_html(std::nullopt)}));
  EXPECT_TRUE(fs::is_empty(top));
}

TEST_F(FirstPaintTest, RetryWhileAWatchRunsAnswersRunningAndChangesNothing) {
  std::mutex lock;
  std::condition_variable changed;
  bool waiting = false;
  bool release = false;
  // Takes the place of the real wait and blocks until the test sets release, so the watch is
  // surely still running when retry() is called. The variables it refers to are declared before
  // paint and so outlive it.
  FirstPaintOptions options{.seconds = 600, .wait = [&](double) {
                              std::unique_lock held(lock);
                              waiting = true;
                              changed.notify_all();
                              changed.wait(held, [&] { return release; });
                              return true;
                            }};
  FirstPaint paint = watch_with(jobs, options);
  paint.start();
  {
    std::unique_lock held(lock);
    // Without this the test could call retry() before the background watch has reached its wait,
    // and get another answer than "running".
    ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(10), [&] { return waiting; }));
  }
  EXPECT_EQ(paint.retry(), "running");
  EXPECT_EQ(paint.watch(), "running");
  EXPECT_TRUE(loads().empty());
  {
    const std::lock_guard held(lock);
    // Lets the blocked wait return; otherwise the background watch would still hang when paint is
    // destroyed.
    release = true;
  }
  changed.notify_all();
}

TEST_F(FirstPaintTest, RetryLoadsTheRealPageAgainAndWatchesIt) {
  FirstPaint paint = watch_with(jobs);
  paint.ready();
  EXPECT_EQ(paint.watch(), "painted");
  system.record->on_load = [&](const std::string& load) {
    if (load == "html:" + PAINT_PAGE) paint.ready();
  };
  EXPECT_EQ(paint.retry(), "painted");
  EXPECT_EQ(loads(), (std::vector<std::string>{"html:" + PAINT_PAGE}));
  // Nothing calls ready() from here on, so the last retry shows that a retry does not count the
  // paints from before it.
  system.record->on_load = {};
  // A retry whose page never paints ends on the plain page again.
  EXPECT_EQ(paint.retry(), "fallback");
}

TEST_F(FirstPaintTest, TheProgramsEndCutsAWaitShort) {
  const auto began = std::chrono::steady_clock::now();
  {
    // The wait is 600 seconds and paint leaves its scope right after start(), so the destructor
    // has to break off the wait. The limit of 60 seconds only has to tell that apart from a full
    // wait.
    FirstPaint paint = watch_with(jobs, {.seconds = 600});
    paint.start();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
  for (const std::string& line : log_lines()) EXPECT_EQ(line.find("did not paint"), std::string::npos) << line;
}

// Each part is searched for from the end of the one before, so the parts must come in this order,
// though other text may stand between them.
TEST(FallbackPage, HeadInOrderWithTheCspAndAStyleOnlyWithTheTheme) {
  const std::string styled = window::fallback_html(":root { --ink: #fff; }");
  const std::vector<std::string> in_order{
      "<!doctype html>",
      "<html lang=\"en\" data-theme=\"dark\">",
      "<meta charset=\"utf-8\">",
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\">",
      "<title>Pelorin</title>",
      "<style>",
      ":root { --ink: #fff; }",
      "body { margin: 40px; background: var(--ground); color: var(--ink); font-family: var(--font-body); }",
      "</head>",
      "<p>Pelorin could not draw its window. The tray icon still shows your memory folder's status.</p>",
      ">Retry</button>",
      "<p>If Retry does nothing, quit Pelorin from the tray and open it again.</p>",
  };
  std::size_t from = 0;
  for (const std::string& part : in_order) {
    const std::size_t at = styled.find(part, from);
    ASSERT_NE(at, std::string::npos) << part;
    from = at + part.size();
  }
  EXPECT_NE(styled.find("'page_retry'"), std::string::npos);
  const std::string plain = window::fallback_html(std::nullopt);
  EXPECT_EQ(plain.find("<style>"), std::string::npos);
  EXPECT_NE(plain.find(">Retry</button>"), std::string::npos);
}

}  // namespace
}  // namespace desktop::testing
