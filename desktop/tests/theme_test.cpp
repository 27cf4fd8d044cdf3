// The theme's tokens, its style text and font rules, and the person's theme choice.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/theme/font_rules.h"
#include "desktop/pelorin_desktop/theme/theme_choice.h"
#include "desktop/pelorin_desktop/theme/theme_tokens.h"
#include "engine_folder_fixture.h"

namespace desktop::testing {
namespace {

// Worked out with python3 from the token table.
constexpr const char* EXPECTED_CSS = R"css(:root {
  --ground: #F5F5F7;
  --raised: #FCFCFD;
  --line: #E1E1E6;
  --control-border: #8A8A95;
  --ink: #17171C;
  --ink-soft: #4A4A55;
  --caption: #5F5F6B;
  --accent: #127A3E;
  --focus: #127A3E;
  --button: #127A3E;
  --button-ink: #FCFCFD;
  --button-hover: #0E6532;
  --ok: #127A3E;
  --attention: #A14A00;
  --unknown: #5F5F6B;
  --bad: #B42318;
  --mark-tile: #13233A;
  --mark-outer: #E0A73C;
  --mark-inner: #E8EEF3;
  --font-display: "Space Grotesk", "Segoe UI", system-ui, sans-serif;
  --font-body: "IBM Plex Sans", "Segoe UI", system-ui, sans-serif;
  --font-mono: ui-monospace, "Cascadia Mono", Consolas, monospace;
}
:root[data-theme="dark"] {
  --ground: #0B0B0E;
  --raised: #17171C;
  --line: #2A2A31;
  --control-border: #6E6E7A;
  --ink: #F1F1F4;
  --ink-soft: #B5B5BF;
  --caption: #9C9CA8;
  --accent: #4ADE80;
  --focus: #4ADE80;
  --button: #4ADE80;
  --button-ink: #0B0B0E;
  --button-hover: #6EE7A0;
  --ok: #4ADE80;
  --attention: #FBBF24;
  --unknown: #A1A1AA;
  --bad: #F87171;
  --mark-tile: #13233A;
  --mark-outer: #E0A73C;
  --mark-inner: #E8EEF3;
  --font-display: "Space Grotesk", "Segoe UI", system-ui, sans-serif;
  --font-body: "IBM Plex Sans", "Segoe UI", system-ui, sans-serif;
  --font-mono: ui-monospace, "Cascadia Mono", Consolas, monospace;
}
)css";

// python3: the rules for space-grotesk-500.woff2 holding b"\x00\x01font-500\xff" and
// plex-sans-400.woff2 holding b"plex", in that order.
constexpr const char* EXPECTED_FONTS =
    R"css(@font-face { font-family: "Space Grotesk"; font-style: normal; font-weight: 500; font-display: swap; src: url(data:font/woff2;base64,AAFmb250LTUwMP8=) format("woff2"); }
@font-face { font-family: "IBM Plex Sans"; font-style: normal; font-weight: 400; font-display: swap; src: url(data:font/woff2;base64,cGxleA==) format("woff2"); }
)css";

// The expected text is compared as a whole, so a token that is added, dropped, reordered or
// recoloured fails here until the literal above is changed with it. The light values sit under
// plain :root, the dark ones under the data-theme selector.
TEST(ThemeTokens, CssIsTheTwoBlocksByteForByte) {
  EXPECT_EQ(css(), EXPECTED_CSS);
  // Searching backwards from position 0 can match only at index 0, so this is a starts-with test;
  // the same idiom is used on the font rules below.
  EXPECT_EQ(css().rfind(":root {", 0), 0u);
}

// With no theme named, a lookup answers from the dark column, while "auto" answers from the light
// one. An unknown token throws std::logic_error instead of giving an empty value.
TEST(ThemeTokens, ValuesAndColours) {
  EXPECT_EQ(value("ground"), "#0B0B0E");
  EXPECT_EQ(value("ground", "dark"), "#0B0B0E");
  EXPECT_EQ(value("ground", "light"), "#F5F5F7");
  EXPECT_EQ(value("ground", "auto"), "#F5F5F7");
  EXPECT_THROW(value("no-such-token"), std::logic_error);
  // Each pair of hex digits becomes one channel: A1 is 161, 4A is 74 and 00 is 0. Lower-case
  // digits are read as well, as the next line shows.
  EXPECT_EQ(rgb("#A14A00"), (Rgb{161, 74, 0}));
  EXPECT_EQ(rgb("#ff00aa"), (Rgb{255, 0, 170}));
  // One fault each: no leading #, five digits, a G that is not a hex digit, and seven digits.
  for (const char* bad : {"A14A00", "#A14A0", "#A14A0G", "#A14A000"}) EXPECT_THROW(rgb(bad), std::logic_error) << bad;
  // The tray's badges always take the light values, whatever the page shows.
  EXPECT_EQ(status_rgb("green"), (Rgb{18, 122, 62}));
  EXPECT_EQ(status_rgb("amber"), (Rgb{161, 74, 0}));
  EXPECT_EQ(status_rgb("red"), (Rgb{180, 35, 24}));
  // Grey is the light --unknown, #5F5F6B, which gives 95, 95, 107; the dark value #A1A1AA would
  // give 161, 161, 170.
  EXPECT_EQ(status_rgb("grey"), (Rgb{95, 95, 107}));
  EXPECT_THROW(status_rgb("blue"), std::logic_error);
}

// Lengths zero to six cover every remainder by three: one byte left over ends in "==", two in "=",
// and none leaves no padding.
TEST(ThemeFonts, Base64OfTheRfcVectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
}

class ThemeFolderTest : public EngineFolderTest {};

TEST_F(ThemeFolderTest, MissingFontFilesAreLeftOut) {
  EXPECT_EQ(font_css(root), "");
  // The literal is split because the f of "font" is a hex digit and would be taken into the \x01
  // escape. The length is given because the first byte is NUL, which would otherwise end the
  // string at once: 2 + 8 + 1 = 11 bytes.
  put("space-grotesk-500.woff2", std::string("\x00\x01"
                                             "font-500\xff",
                                             11));
  put("plex-sans-400.woff2", "plex");
  EXPECT_EQ(font_css(root), EXPECTED_FONTS);
  put("space-grotesk-400.woff2", "a");
  put("plex-sans-700.woff2", "b");
  // Each rule ends in one newline, so four newlines mean four rules. The 400 weight of Space
  // Grotesk comes first although its file was added after the 500 one, so the order does not
  // follow when the files were written.
  const std::string four = font_css(root);
  EXPECT_EQ(std::count(four.begin(), four.end(), '\n'), 4);
  EXPECT_EQ(four.rfind("@font-face { font-family: \"Space Grotesk\"; font-style: normal; font-weight: 400;", 0), 0u);
}

// Reading never throws for a missing engine, file or folder; each falls back to dark.
TEST_F(ThemeFolderTest, NoFileOrNoFolderGivesDark) {
  EXPECT_EQ(read_choice(nullptr), "dark");
  EXPECT_EQ(read_choice(&engine()), "dark");
  Engine not_there(root / "not-there");
  EXPECT_EQ(read_choice(&not_there), "dark");
}

TEST_F(ThemeFolderTest, SavedChoiceIsReadBack) {
  EXPECT_EQ(save_choice(&engine(), "auto"), "auto");
  EXPECT_EQ(read_at(root / "pelorin-app-theme.json"), "{\"v\": 1, \"theme\": \"auto\"}\n");
  EXPECT_EQ(read_choice(&engine()), "auto");
  // Neither place may keep a temporary file once the save has returned.
  EXPECT_FALSE(fs::exists(root / "jobs" / "pelorin-app-theme.json.tmp"));
  EXPECT_FALSE(fs::exists(root / "pelorin-app-theme.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((root / "pelorin-app-theme.json").c_str(), &st), 0);
  // Write permission for group and others is masked out of both sides, so a file made as 0664
  // under a looser umask passes as 0644, while 0600 fails because others could not read it.
  EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0644u & ~0022u);
  // A leftover plain temporary file from a cut-off save is cleared.
  put("jobs/pelorin-app-theme.json.tmp", "half");
  EXPECT_EQ(save_choice(&engine(), "light"), "light");
  EXPECT_EQ(read_choice(&engine()), "light");
}

// Runs the action and hands back the refusal's message for comparison. An error of another kind
// fails the test but still returns its text, an exception of another type escapes, and an action
// that throws nothing gives a string that matches no expected message.
std::string theme_refusal(const std::function<void()>& act) {
  try {
    act();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::refused);
    return e.what();
  }
  return "(not refused)";
}

TEST_F(ThemeFolderTest, FilesNotTheAppsOwnReadDarkAndAreNeverWrittenOver) {
  const std::string not_own =
      "a file named pelorin-app-theme.json is in the engine folder that is not the app's own, so it is not written "
      "over and the choice cannot be kept";
  // In turn: an extra key, another version number, an unknown theme, and text that is not JSON.
  // The first shows that a valid theme is not enough when the file holds anything more.
  for (const std::string text : {"{\"v\": 1, \"theme\": \"light\", \"x\": 1}\n", "{\"v\": 2, \"theme\": \"light\"}\n",
                                 "{\"v\": 1, \"theme\": \"blue\"}\n", "not json"}) {
    put("pelorin-app-theme.json", text);
    EXPECT_EQ(read_choice(&engine()), "dark") << text;
    EXPECT_EQ(theme_refusal([&] { save_choice(&engine(), "light"); }), not_own) << text;
    EXPECT_EQ(read_at(root / "pelorin-app-theme.json"), text);
  }
}

// Each obstacle is removed before the next is set up, so every refusal has a single cause.
TEST_F(ThemeFolderTest, RefusalsWriteNothing) {
  // The match is case-sensitive, so "Dark" is refused.
  EXPECT_EQ(theme_refusal([&] { save_choice(&engine(), "Dark"); }),
            "the theme is one of light, dark, auto, not 'Dark'");
  EXPECT_EQ(theme_refusal([&] { save_choice(nullptr, "dark"); }),
            "the engine folder was not found, so the choice cannot be kept");
  Engine gone(root / "gone");
  EXPECT_EQ(theme_refusal([&] { save_choice(&gone, "dark"); }),
            "the engine folder was not found, so the choice cannot be kept");
  EXPECT_FALSE(fs::exists(root / "pelorin-app-theme.json"));

  fs::create_directory(root / "pelorin-app-theme.json");
  EXPECT_EQ(theme_refusal([&] { save_choice(&engine(), "dark"); }),
            "pelorin-app-theme.json in the engine folder is not a plain file, so the choice cannot be kept");
  fs::remove(root / "pelorin-app-theme.json");
  put("elsewhere.json", "{\"v\": 1, \"theme\": \"light\"}\n");
  // The link points to a file holding a valid light choice, so reading dark shows that the link is
  // not followed.
  fs::create_symlink(root / "elsewhere.json", root / "pelorin-app-theme.json");
  EXPECT_EQ(read_choice(&engine()), "dark");
  EXPECT_EQ(theme_refusal([&] { save_choice(&engine(), "dark"); }),
            "pelorin-app-theme.json in the engine folder is not a plain file, so the choice cannot be kept");
  fs::remove(root / "pelorin-app-theme.json");

  put("jobs", "a file");
  EXPECT_EQ(theme_refusal([&] { save_choice(&engine(), "dark"); }),
            "jobs in the engine folder is not a plain folder, so the choice cannot be kept");
  fs::remove(root / "jobs");
  fs::create_directory(root / "real-jobs");
  // A link to a real folder is refused just like the plain file above.
  fs::create_directory_symlink(root / "real-jobs", root / "jobs");
  EXPECT_EQ(theme_refusal([&] { save_choice(&engine(), "dark"); }),
            "jobs in the engine folder is not a plain folder, so the choice cannot be kept");
  // Removing a symlink takes away the link alone, so real-jobs stays behind.
  fs::remove(root / "jobs");

  fs::create_directories(root / "jobs");
  // Unlike a leftover plain temporary file, which a save clears, a link here is refused. Writing
  // through it would change elsewhere.json, whose bytes are compared at the end.
  fs::create_symlink(root / "elsewhere.json", root / "jobs" / "pelorin-app-theme.json.tmp");
  EXPECT_EQ(theme_refusal([&] { save_choice(&engine(), "dark"); }),
            "pelorin-app-theme.json.tmp in the engine folder is not a plain file, so the choice cannot be kept");
  EXPECT_FALSE(fs::exists(root / "pelorin-app-theme.json"));
  EXPECT_EQ(read_at(root / "elsewhere.json"), "{\"v\": 1, \"theme\": \"light\"}\n");
}

}  // namespace
}  // namespace desktop::testing
