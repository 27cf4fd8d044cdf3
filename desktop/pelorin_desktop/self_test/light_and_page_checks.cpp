// The checks that need no folder: the status object, the tray, the window's page, the program's
// own files and where the engine folder would be.
#include <algorithm>
#include <cctype>

#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "desktop/pelorin_desktop/install_check/own_files_verify.h"
#include "desktop/pelorin_desktop/self_test/self_checks_inside.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "desktop/pelorin_desktop/window/page_html.h"

namespace desktop::self_testing {
namespace {

// The lambda takes an unsigned char because tolower is undefined for negative values, which bytes
// above 127 can be in a plain char.
std::string lower(std::string_view text) {
  std::string low(text);
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
  return low;
}

// Whether any tag of this name holds the attribute (a blank, the name, then "=").
bool tag_with(const std::string& low, std::string_view tag, std::string_view attribute) {
  // Only the start of the tag is matched, so a longer tag name that begins the same is searched
  // too. The text must already be in lower case.
  const std::string open = "<" + std::string(tag);
  for (std::size_t at = low.find(open); at != std::string::npos; at = low.find(open, at + 1)) {
    const std::size_t end = low.find('>', at);
    // A tag that never closes is searched to the end of the page.
    const std::string inside = low.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (std::size_t name = inside.find(attribute); name != std::string::npos;
         name = inside.find(attribute, name + 1)) {
      // The blank before the name keeps longer names out: in data-src a hyphen stands before src,
      // so it does not count. Blanks between the name and the equals sign are allowed, so src =
      // does count.
      const bool starts = name > 0 && std::isspace(static_cast<unsigned char>(inside[name - 1]));
      std::size_t after = name + attribute.size();
      while (after < inside.size() && std::isspace(static_cast<unsigned char>(inside[after]))) ++after;
      if (starts && after < inside.size() && inside[after] == '=') return true;
    }
  }
  return false;
}

}  // namespace

// Addresses are looked for anywhere in the page, even in its visible text. A script with src or a
// link with href fails whatever it points to, a local file included, so scripts and styles must be
// inside the page.
bool reaches_outside(std::string_view page) {
  const std::string low = lower(page);
  return low.find("http://") != std::string::npos || low.find("https://") != std::string::npos ||
         low.find("//cdn") != std::string::npos || tag_with(low, "script", "src") || tag_with(low, "link", "href");
}

void check_page(std::string_view page) {
  for (const std::string_view mark : {"<title>Pelorin</title>", "id=\"status\"", "id=\"firstrun\""}) {
    // Tested before the search for outside addresses, which an empty page would pass.
    expect(page.find(mark) != std::string_view::npos, "the page is missing '" + std::string(mark) + "'");
  }
  expect(!reaches_outside(page), std::string(REACHES_OUTSIDE));
}

std::string page_text(const SelfTestSettings& settings) {
  try {
    // The page as the window is handed it: each place's words and script are in it only once
    // its places' files are put in.
    return window::page_html(settings.page.parent_path(), false);
  } catch (const std::exception& e) {
    // Turns whatever went wrong into a failed check that names the page's path.
    throw CheckFailed("the page could not be read: " + settings.page.string() + ": " + e.what());
  }
}

std::string check_status() {
  const struct {
    Status status;
    State state;
  } made[] = {{Status::green("fine"), State::GREEN},
              {Status::red("r"), State::RED},
              {Status::amber("a"), State::AMBER},
              {Status::grey("g"), State::GREY}};
  for (const auto& one : made) expect(one.status.state() == one.state, "a status lost its state");
  // These three states need a reason, so building one with empty text must throw a logic_error. An
  // exception of another kind is not caught here and ends the check.
  for (const State state : {State::AMBER, State::RED, State::GREY}) {
    bool allowed = true;
    try {
      Status(state, "");
    } catch (const std::logic_error&) {
      allowed = false;
    }
    std::string name(state_word(state));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    expect(!allowed, name + " without a reason was allowed");
  }
  // A check cannot answer plain text here: its type says it gives a status or nothing.
  const auto raises = []() -> std::optional<Status> { throw std::runtime_error("disk gone"); };
  expect(judge(raises).state() == State::AMBER, "a check that raised was not amber");
  expect(judge([]() -> std::optional<Status> { return std::nullopt; }).state() == State::AMBER,
         "a check that answered nothing was not amber");
  expect(judge([] { return std::optional<Status>(Status::red("x")); }).state() == State::RED,
         "a check that answered red was not red");
  expect(judge([] { return std::optional<Status>(Status::green()); }).state() == State::GREEN,
         "a check that answered green was not green");
  StatusBoard board;
  expect(board.status().state() == State::GREY, "a new status board is not grey");
  // Green is set before each of the two calls, so an amber afterwards can only come from the call
  // and not from the board's earlier state.
  board.set(Status::green());
  expect(board.set(std::optional<Status>()).state() == State::AMBER,
         "a board given nothing after a green was not amber");
  board.set(Status::green());
  expect(board.refresh(raises).state() == State::AMBER, "a refresh that raised was not amber");
  return std::string(STATUS_LINE);
}

// A missing tray function means the build has no tray. Otherwise the function reports failure by
// throwing, since its result is not looked at.
std::string check_tray(const SelfTestSettings& settings) {
  if (!settings.tray) throw LibraryMissing("the tray library is not part of this build");
  settings.tray();
  return std::string(TRAY_LINE);
}

std::string check_window(const SelfTestSettings& settings) {
  // The first test guards the call: having no function counts the same as one that answers no. The
  // page is then not checked at all.
  if (!settings.window_library || !settings.window_library()) {
    throw LibraryMissing("the window library is not on this system");
  }
  check_page(page_text(settings));
  return std::string(WINDOW_LINE);
}

std::string check_own_files(const SelfTestSettings& settings) {
  // A run from source verifies nothing, and the line it returns says so in place of a result.
  if (settings.program.from_source) return "own files: " + std::string(own_files::FROM_SOURCE);
  const Status found = own_files::verify(settings.program.folder);
  expect(found.state() == State::GREEN, found.reason());
  // The reason serves both outcomes: as the failure text above and as the result line here.
  return "own files: " + found.reason();
}

std::string check_engine_path(const SelfTestSettings& settings) {
  // Only reports the path or error already worked out in the settings; the folder is neither
  // opened nor made.
  if (!settings.engine_folder) throw CheckFailed(settings.engine_error);
  return "engine folder would be: " + settings.engine_folder->string() + " (not touched)";
}

}  // namespace desktop::self_testing
