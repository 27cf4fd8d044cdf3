// The self-test's checks in the program's own process: what a page may hold, the nine checks in
// order with a failing tray alone, and the page checks' sentences.
#include "desktop/pelorin_desktop/self_test/self_test.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using self_testing::SelfTestSettings;

// A page with every mark and word the checks look for, all of it inline.
const std::string GOOD_PAGE =
    "<!doctype html><html><head><title>Pelorin</title><style>@font-face{src:url(data:font/woff2;base64,AA)}</style>"
    "</head><body><div id=\"status\"></div><div id=\"firstrun\"></div><nav>Timeline Memory Rules Proof</nav>"
    "<button>I Approve</button><p>No facts yet.</p><p>No rules yet.</p><script data-src=\"x\">let a = 1;</script>"
    "</body></html>";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(SelfTestPage, WhatReachesOutside) {
  const struct {
    std::string page;
    bool outside;
  } cases[] = {
      {GOOD_PAGE, false},
      {replaced(GOOD_PAGE, "data:font/woff2;base64,AA", "https://fonts.example/f.woff2"), true},
      {replaced(GOOD_PAGE, "data:font/woff2;base64,AA", "HTTP://fonts.example/f.woff2"), true},
      {replaced(GOOD_PAGE, "data:font/woff2;base64,AA", "//cdn.example/f.woff2"), true},
      {replaced(GOOD_PAGE, "<script data-src=\"x\">", "<script type=module src = \"app.js\">"), true},
      {replaced(GOOD_PAGE, "</head>", "<link rel=stylesheet\nhref=\"x.css\"></head>"), true},
      {replaced(GOOD_PAGE, "</head>", "<link rel=\"icon\" data-href=\"x\"></head>"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(self_testing::reaches_outside(c.page), c.outside) << c.page;
  try {
    self_testing::check_page(replaced(GOOD_PAGE, "id=\"firstrun\"", "id=\"first\""));
    ADD_FAILURE() << "a page without its first-run mark passed";
  } catch (const self_testing::CheckFailed& e) {
    EXPECT_EQ(std::string(e.what()), "the page is missing 'id=\"firstrun\"'");
  }
}

class SelfTestChecks : public ::testing::Test {
 protected:
  SelfTestSettings settings(const std::string& page) {
    const fs::path web = pages.path() / ("web-" + std::to_string(++made));
    fs::create_directories(web);
    const fs::path file = web / "index.html";
    std::ofstream(file, std::ios::binary) << page;
    SelfTestSettings given{.temp = temp.path(),
                           .engine_folder = fs::path("/nowhere/Pelorin"),
                           .program = {.from_source = true, .folder = pages.path()},
                           .page = file};
    given.window_library = [] { return true; };
    given.page_actions = [](const fs::path&, const fs::path&) {};
    return given;
  }
  // The lines of the named checks alone, in the list's order.
  std::vector<std::string> lines_of(const SelfTestSettings& given, const std::vector<std::string>& names) {
    std::vector<SelfCheck> chosen;
    for (SelfCheck& check : self_testing::self_checks(given)) {
      if (std::find(names.begin(), names.end(), check.name) != names.end()) chosen.push_back(std::move(check));
    }
    std::vector<std::string> said;
    self_test([&](const std::string& line) { said.push_back(line); }, chosen);
    return said;
  }
  TempFolder temp;
  TempFolder pages;
  int made = 0;
};

TEST_F(SelfTestChecks, AMissingTrayFailsAloneAndTheOthersStillRun) {
  SelfTestSettings given = settings(GOOD_PAGE);
  given.tray = [] { throw self_testing::LibraryMissing("no tray here"); };
  std::vector<std::string> said;
  EXPECT_EQ(self_test([&](const std::string& line) { said.push_back(line); }, self_testing::self_checks(given)), 1);
  const std::vector<std::string> expected = {
      "ok: " + std::string(self_testing::STATUS_LINE),
      "FAILED: tray: LibraryMissing: no tray here",
      "ok: " + std::string(self_testing::WINDOW_LINE),
      "ok: " + std::string(self_testing::SETUP_LINE),
      "ok: " + std::string(self_testing::SEALING_LINE),
      "ok: " + std::string(self_testing::PAGES_LINE),
      "ok: " + std::string(self_testing::CONNECT_LINE),
      "ok: own files: " + std::string(own_files::FROM_SOURCE),
      "ok: engine folder would be: /nowhere/Pelorin (not touched)",
      "self test failed: 1 of 9 checks",
  };
  EXPECT_EQ(said, expected);
  // Every check's folder went with it, locks and all.
  EXPECT_EQ(entries_under(temp.path()), std::vector<std::string>{});
}

TEST_F(SelfTestChecks, ThePagesCheckRunsThePersonsActions) {
  SelfTestSettings given = settings(GOOD_PAGE);
  given.page_actions = self_testing::page_actions;
  EXPECT_EQ(lines_of(given, {"pages"}),
            (std::vector<std::string>{"ok: " + std::string(self_testing::PAGES_LINE), "self test passed"}));
  EXPECT_EQ(entries_under(temp.path()), std::vector<std::string>{});
}

TEST_F(SelfTestChecks, ThePagesSentences) {
  EXPECT_EQ(lines_of(settings(replaced(GOOD_PAGE, "No rules yet.", "")), {"pages"}).front(),
            "FAILED: pages: CheckFailed: the page is missing 'No rules yet.'");
  EXPECT_EQ(
      lines_of(settings(replaced(GOOD_PAGE, "data:font/woff2;base64,AA", "https://f.example/a.woff2")), {"window"})
          .front(),
      "FAILED: window: CheckFailed: the page reaches outside");
  // The words and scripts of the page's places count as the page's own: a place's script that
  // names a web address reaches outside, and a word only a place holds is there.
  const std::string marked = replaced(replaced(GOOD_PAGE, "<p>No rules yet.</p>", "<!-- places -->"), "let a = 1;",
                                      "let a = 1;/* places' scripts */");
  SelfTestSettings with_places = settings(marked);
  const fs::path places = with_places.page.parent_path() / "places";
  fs::create_directories(places);
  std::ofstream(places / "rules.html") << "<section><p>No rules yet.</p></section>";
  EXPECT_EQ(lines_of(with_places, {"window", "pages"}),
            (std::vector<std::string>{"ok: " + std::string(self_testing::WINDOW_LINE),
                                      "ok: " + std::string(self_testing::PAGES_LINE), "self test passed"}));
  std::ofstream(places / "rules.js") << "var font = 'https://f.example/a.woff2';\n";
  EXPECT_EQ(lines_of(with_places, {"window"}).front(), "FAILED: window: CheckFailed: the page reaches outside");
  SelfTestSettings missing = settings(GOOD_PAGE);
  missing.window_library = [] { return false; };
  missing.engine_folder.reset();
  missing.engine_error = "no home folder";
  EXPECT_EQ(lines_of(missing, {"window", "tray", "engine_path"}),
            (std::vector<std::string>{"FAILED: tray: LibraryMissing: the tray library is not part of this build",
                                      "FAILED: window: LibraryMissing: the window library is not on this system",
                                      "FAILED: engine_path: CheckFailed: no home folder",
                                      "self test failed: 3 of 3 checks"}));
  EXPECT_EQ(entries_under(temp.path()), std::vector<std::string>{});
}

TEST_F(SelfTestChecks, AnInstalledFolderWithAFileTooManyFailsNamingIt) {
  const fs::path program = pages.path() / "installed";
  fs::create_directories(program);
  std::ofstream(program / "pelorin", std::ios::binary) << "program";
  own_files::write(program, {"pelorin"});
  SelfTestSettings given = settings(GOOD_PAGE);
  given.program = {.from_source = false, .folder = program};
  EXPECT_EQ(lines_of(given, {"own_files"}).front().rfind("ok: own files: ", 0), 0u);
  std::ofstream(program / "extra.dll", std::ios::binary) << "x";
  const std::string failed = lines_of(given, {"own_files"}).front();
  EXPECT_TRUE(failed.starts_with("FAILED: own_files: CheckFailed: ")) << failed;
  EXPECT_NE(failed.find("added"), std::string::npos) << failed;
  EXPECT_NE(failed.find("extra.dll"), std::string::npos) << failed;
}

}  // namespace
}  // namespace desktop::testing
