#pragma once
// The self-test: nine checks, in a fixed order, of every part of the program that needs no
// person at the screen. Each check that needs an engine folder builds a fresh one in a
// temporary folder of its own, whose stores keep their locks inside it, and removes it when it
// ends; the person's own engine folder is never touched.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/connecting/hook_lines.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"

namespace desktop {

// Where the self-test says each of its lines.
using LineSink = std::function<void(const std::string& line)>;
// One check: passes by returning its line, fails by raising. Its name is the one a failure
// line gives.
struct SelfCheck {
  std::string name;
  std::function<std::string()> run;
};

// Runs every check in order, "ok: " and its line for each that passes, "FAILED: {name}: {kind}:
// {message}" for each that fails, then "self test passed" or "self test failed: {n} of {all}
// checks"; 0 when every check passed, else 1. A failing check never stops the ones after it.
int self_test(const LineSink& say, const std::vector<SelfCheck>& checks);

namespace self_testing {

// A check that did not find what it expects.
class CheckFailed : public Error {
 public:
  explicit CheckFailed(const std::string& what) : Error(ErrorKind::refused, what) {}
};
// A library the check needs is not part of this build or not on this system.
class LibraryMissing : public Error {
 public:
  explicit LibraryMissing(const std::string& what) : Error(ErrorKind::system, what) {}
};

inline constexpr std::string_view PREFIX = "pelorin-selftest-";
inline constexpr std::string_view PERSON = "Self Test Person";
inline constexpr std::string_view AGENT = "Self Test Agent";

inline constexpr std::string_view STATUS_LINE = "status object: every state, and errors are never green";
inline constexpr std::string_view TRAY_LINE =
    "tray icon: a badge for each status, told apart without color; the status line, the backup line and ten menu "
    "rows";
inline constexpr std::string_view WINDOW_LINE = "window page: present, nothing remote";
inline constexpr std::string_view SETUP_LINE =
    "setup: every file made in a temporary folder, edits kept on a second run";
inline constexpr std::string_view SEALING_LINE =
    "sealing: three writes sealed and green, a direct memory write set aside, a rewrite and a deleted ledger red, in "
    "a temporary folder";
inline constexpr std::string_view PAGES_LINE =
    "pages: I Approve back to green, a rule blocks and counts, a proof bundle verifies, in a temporary folder";
inline constexpr std::string_view CONNECT_LINE =
    "connect: asked before making a settings file with hooks, then block and hooks written and taken out again, in a "
    "temporary home folder";
inline constexpr std::string_view REACHES_OUTSIDE = "the page reaches outside";

// What the checks are handed by the program's entry.
struct SelfTestSettings {
  // The system's temporary folder, where every check's folder is made.
  std::filesystem::path temp;
  // The engine folder the system gives, or why it could not be found.
  std::optional<std::filesystem::path> engine_folder{};
  std::string engine_error{};
  // The program's own folder, or the mark of a run from source.
  own_files::ProgramFolder program{};
  // The window's page file, "index.html" in the web folder, read with its places' files put in.
  std::filesystem::path page{};
  // Whether the web view's window library is here (loading nothing).
  std::function<bool()> window_library{};
  // The tray's own check: draws the four badges and builds the menu, raising what it finds
  // wrong. Empty: this build has no tray library.
  std::function<void()> tray{};
  // The hook lines Connect writes for the program.
  std::optional<connecting::HookLines> hooks{};
  // The page actions' steps of the pages check (I Approve, a rule, the views, a proof bundle)
  // over a set-up, connected folder with RESUME.md changed; raising what it finds wrong.
  // Empty: those actions are not part of this build.
  std::function<void(const std::filesystem::path& engine, const std::filesystem::path& home)> page_actions{};
};

// The pages check's own steps (I Approve back to green, a rule that blocks and counts, the Log
// and the Memory page, a proof bundle that verifies) over the set-up, connected folder at engine
// whose RESUME.md changed; raises CheckFailed with the answer it got.
void page_actions(const std::filesystem::path& engine, const std::filesystem::path& home);

// The nine checks in order.
std::vector<SelfCheck> self_checks(const SelfTestSettings& settings);

// What the window check holds a page to: its three marks, and no address outside. Raises
// CheckFailed.
void check_page(std::string_view page);
// Whether the page names a web address, a "//cdn", a script tag with a source or a link tag
// with an address.
bool reaches_outside(std::string_view page);

}  // namespace self_testing
}  // namespace desktop
