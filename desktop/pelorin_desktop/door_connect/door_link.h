#pragma once
// The desktop's door link: connecting an AI app to the door from the desktop program. It picks
// the app's configuration files on this computer, the store and the backup folder, checks a
// preview the person was shown, runs the connect step once per file, and gives every line said
// with an answer record. No operation raises for a refusal or a file error: each becomes the
// refusal answer. The engine folder is never written to.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/door_connect/ai_apps.h"
#include "desktop/pelorin_desktop/door_connect/connect_step.h"
#include "desktop/pelorin_desktop/door_connect/door_command.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"

namespace desktop::door_connect {

// The apps whose configuration folder may be made when it is missing.
inline constexpr std::string_view MAKE_FOLDER[] = {"vscode"};

// The sentence of a desktop program built without the connect step.
std::string door_missing_sentence();

// What the link works with, as the caller found it: the system's identifier, the apps'
// folders (or the ask that gives them, whose failure is a refusal), the running program with
// the search path, and the lister of Claude Desktop's Store folders.
struct DoorContext {
  std::string platform;
  std::optional<AppFolders> folders;
  std::function<AppFolders()> ask_folders;
  RunningProgram running;
  const Clock* clock = nullptr;
  PackageLister packages;
  // False only in a build without the connect step.
  bool step_present = true;
};

// A file's state at the preview: its digest, and for an undo the backup it would put back.
struct Shown {
  std::string sha256;
  std::optional<std::string> backup;
};
// Keyed by each configuration's path after following a link.
using Expect = std::map<std::string, Shown>;

nlohmann::ordered_json info(const DoorContext& context);

struct ConnectAppRequest {
  std::string app_id;
  std::optional<std::string> project;
  std::optional<std::string> store;
  std::optional<std::string> command;
  Confirm confirm;
  Show show;
  std::optional<Expect> expect;
  std::optional<nlohmann::ordered_json> expect_entry;
};
nlohmann::ordered_json connect_app(const ConnectAppRequest& request, const DoorContext& context);

struct UndoAppRequest {
  std::string app_id;
  std::optional<std::string> project;
  Confirm confirm;
  Show show;
  std::optional<Expect> expect;
};
nlohmann::ordered_json undo_app(const UndoAppRequest& request, const DoorContext& context);

}  // namespace desktop::door_connect
