// The page file and the page's text: the places' files and the theme's rules put where the page
// marks them and nothing else changed, a page that loads nothing from anywhere, the words and
// places other parts look for, and a Content-Security-Policy under which only the page's own
// script runs.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/theme/font_rules.h"
#include "desktop/pelorin_desktop/theme/theme_tokens.h"
#include "desktop/pelorin_desktop/window/page_html.h"
#include "program_run.h"
#include "seal/public/helpers.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

const fs::path WEB = fs::path(DESKTOP_TEST_SOURCE_DIR).parent_path() / "pelorin_desktop" / "web";

std::string page_file() {
  std::ifstream in(WEB / window::PAGE, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The page as the window is handed it, without the fonts.
std::string whole_page() { return window::page_html(WEB, false); }

std::string bytes_of_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(PageFile, LoadsNothingAndHoldsWhatOthersLookFor) {
  const std::string page = whole_page();
  ASSERT_FALSE(page.empty());
  for (const std::string_view banned : {"http://", "https://", "//cdn", "eval(", "new Function"})
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(<script[^>]*\ssrc\s*=)", std::regex::icase)));
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(<link[^>]*\shref\s*=)", std::regex::icase)));
  // No markup from a value: no inline handlers and no way to write markup.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+\s*=)", std::regex::icase)));
  for (const std::string_view markup : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"})
    EXPECT_EQ(page.find(markup), std::string::npos) << markup;
  for (const std::string_view needed :
       {"<title>Pelorin</title>", "id=\"status\"", "id=\"firstrun\"", "Timeline", "Memory", "Rules", "Proof",
        "I Approve", "No facts yet.", "No rules yet.", "<html lang=\"en\" data-theme=\"dark\">",
        "window.openPlace = function", "window.copyText = function", "'page_ready'"})
    EXPECT_NE(page.find(needed), std::string::npos) << needed;
  // The page file marks where each part goes, each in its own element.
  const std::string file = page_file();
  const std::size_t style = file.find("<style>");
  for (const std::string_view mark : {window::THEME_MARK, window::PLACES_STYLE_MARK}) {
    ASSERT_NE(file.find(mark), std::string::npos) << mark;
    EXPECT_LT(style, file.find(mark)) << mark;
    EXPECT_LT(file.find(mark), file.find("</style>")) << mark;
  }
  EXPECT_LT(file.find("<main>"), file.find(window::PLACES_MARK));
  EXPECT_LT(file.find(window::PLACES_MARK), file.find("</main>"));
  EXPECT_LT(file.find("<script>"), file.find(window::PLACES_SCRIPT_MARK));
  EXPECT_LT(file.find(window::PLACES_SCRIPT_MARK), file.find("</script>"));
  EXPECT_NE(file.find(window::SCRIPT_HASH_MARK), std::string::npos);
}

TEST(PageFile, OnlyThePagesOwnScriptMayRun) {
  const std::string page = whole_page();
  std::smatch policy;
  ASSERT_TRUE(std::regex_search(page, policy,
                                std::regex(R"re(<meta http-equiv="Content-Security-Policy" content="([^"]*)">)re")));
  const std::string rules = policy[1];
  EXPECT_TRUE(rules.starts_with("default-src 'none'; ")) << rules;
  EXPECT_NE(rules.find("img-src data:;"), std::string::npos) << rules;
  EXPECT_EQ(rules.find("unsafe-eval"), std::string::npos) << rules;
  std::smatch hash;
  ASSERT_TRUE(std::regex_search(rules, hash, std::regex(R"(script-src 'sha256-([A-Za-z0-9+/=]+)';)")));
  // One script element, and the policy names exactly its text.
  const std::size_t open = page.find("<script>");
  ASSERT_NE(open, std::string::npos);
  const std::size_t close = page.find("</script>", open);
  EXPECT_EQ(page.find("<script", open + 1), std::string::npos);
  const std::string script = page.substr(open + 8, close - open - 8);
  EXPECT_EQ(hash[1].str(), base64(bytes_of_hex(seal::sha256_hex(script))));
}

TEST(PageText, HelpsSiteLinksShowOnlyWhenTheBuildNamesASite) {
  const std::string hidden = whole_page();
  const std::string shown = window::page_html(WEB, false, true);
  EXPECT_NE(hidden.find("<div class=\"row\" id=\"site-links\" hidden>"), std::string::npos);
  EXPECT_NE(shown.find("<div class=\"row\" id=\"site-links\">"), std::string::npos);
  // Only the links' hidden goes: the rest of the page, its script and the script's digest stay.
  std::string back = shown;
  back.replace(back.find("id=\"site-links\""), 15, "id=\"site-links\" hidden");
  EXPECT_EQ(back, hidden);
}

TEST(PageText, TheThemeGoesWhereThePageMarksItAndNothingElseChanges) {
  TempFolder web;
  // Only the first mark is replaced; a page without one is handed over as it is.
  std::ofstream(web.path() / "index.html") << "<style>/* theme tokens */</style>/* theme tokens */";
  EXPECT_EQ(window::page_html(web.path()),
            "<style>" + css() + font_css(web.path() / "fonts") + "</style>/* theme tokens */");
  std::ofstream(web.path() / "index.html", std::ios::trunc) << "<p>plain</p>";
  EXPECT_EQ(window::page_html(web.path()), "<p>plain</p>");
  std::ofstream(web.path() / "index.html", std::ios::trunc) << "<p>\xff</p>";
  EXPECT_THROW(window::page_html(web.path()), Error);
  fs::remove(web.path() / "index.html");
  EXPECT_THROW(window::page_html(web.path()), Error);
}

TEST(PageText, PlacesThemeAndHashGoWhereThePageMarksThem) {
  TempFolder web;
  fs::create_directories(web.path() / "places");
  const std::string head = "<meta content=\"script-src 'sha256-of-the-script'\">";
  std::ofstream(web.path() / "index.html")
      << head << "<style>/* theme tokens *//* places' styles */</style><main><!-- places --></main>"
      << "<script>a();/* places' scripts */</script>";
  std::ofstream(web.path() / "places" / "b.html") << "<section id=\"place-b\"></section>";
  std::ofstream(web.path() / "places" / "a.html") << "<section id=\"place-a\"></section>";
  std::ofstream(web.path() / "places" / "a.css") << ".a{}";
  std::ofstream(web.path() / "places" / "x.js") << "x();\n";
  std::ofstream(web.path() / "places" / "notes.txt") << "not part of the page";
  // The digest of "a();(function () {\nx();\n})();\n", worked out by python3's hashlib.
  EXPECT_EQ(window::page_html(web.path(), false),
            "<meta content=\"script-src 'sha256-WArEbhHknjeX0W5Fx6nOt9gwJ5ZEs3GaVs49oL/ehkg='\"><style>" + css() +
                ".a{}</style><main><section id=\"place-a\"></section><section id=\"place-b\"></section></main>"
                "<script>a();(function () {\nx();\n})();\n</script>");

  // A digest asked for where there is not exactly one script, places' files with no mark to
  // take them, and a place file that is not UTF-8 are refused.
  const std::string parts = "<style>/* places' styles */</style><main><!-- places --></main>";
  const struct {
    std::string page;
    std::string place;
  } refused[] = {
      {head + parts + "<script>/* places' scripts */</script><script></script>", ""},
      {head + parts + "<script></script>", ""},
      {head + "<style>/* places' styles */</style><script>/* places' scripts */</script>", ""},
      {head + parts + "<script>/* places' scripts */</script>", "\xff"},
  };
  for (const auto& c : refused) {
    std::ofstream(web.path() / "index.html", std::ios::trunc) << c.page;
    if (!c.place.empty()) std::ofstream(web.path() / "places" / "c.html") << c.place;
    EXPECT_THROW(window::page_html(web.path()), Error) << c.page;
  }
}

}  // namespace
}  // namespace desktop::testing
