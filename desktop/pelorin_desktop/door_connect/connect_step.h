#pragma once
// The connect step on one configuration file: connect adds the door's one entry to a JSON
// configuration, connect_toml appends its table to a TOML one, undo puts the newest backup
// back. Each shows the change with every other server's values masked, asks once, backs the
// file up, and writes only while the file still holds what was read (and, with a preview,
// what the person was shown). Nothing is kept between calls but the backups on disk.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/door_connect/ai_apps.h"
#include "desktop/pelorin_desktop/door_connect/door_command.h"

namespace desktop::door_connect {

// Asked once with the prompt; true writes.
using Confirm = std::function<bool(const std::string& prompt)>;
// Receives every line or block of text to show.
using Show = std::function<void(const std::string& text)>;

struct ConnectOptions {
  std::string server_name = SERVER_NAME;
  // The door program as the person named it; none for the search beside the running program.
  std::optional<std::string> command;
  Confirm confirm;
  Show show;
  std::string top_key = TOP_KEY;
  std::vector<std::pair<std::string, std::string>> extra;
  // Where a project's configuration's backups go; a project's configuration is refused without.
  std::optional<std::string> backup_dir;
  // The digest and the entry of the preview the person saw.
  std::optional<std::string> expect_sha256;
  std::optional<nlohmann::ordered_json> expect_entry;
  RunningProgram running;
  const Clock* clock = nullptr;
};

struct ConnectResult {
  bool written = false;
  std::optional<std::string> key;
  std::string diff;
  std::string config;
  std::optional<std::string> command;
  std::optional<std::string> warning;
  std::optional<std::string> backup;
  std::string sha256;
  nlohmann::ordered_json entry;
};
nlohmann::ordered_json to_json(const ConnectResult& result);

ConnectResult connect(const std::string& config_path, const std::string& root, const ConnectOptions& options);
ConnectResult connect_toml(const std::string& config_path, const std::string& root, const ConnectOptions& options);

struct UndoOptions {
  std::string server_name = SERVER_NAME;
  std::string top_key = TOP_KEY;
  bool toml = false;
  Confirm confirm;
  Show show;
  std::optional<std::string> backup_dir;
  std::optional<std::string> expect_sha256;
  std::optional<std::string> expect_backup;
};

struct UndoResult {
  bool restored = false;
  std::string config;
  std::string backup;
  std::string diff;
  std::string sha256;
};
nlohmann::ordered_json to_json(const UndoResult& result);

UndoResult undo(const std::string& config_path, const UndoOptions& options);

// The entry's JSON object: the extra fields, command, args.
nlohmann::ordered_json entry_json(const std::vector<std::pair<std::string, std::string>>& extra,
                                  const std::string& command, const std::vector<std::string>& args);

}  // namespace desktop::door_connect
