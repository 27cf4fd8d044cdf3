#pragma once
// The connection record, connect/connections.json in the engine folder: what each Connect
// added to which file, so Disconnect takes out that and nothing else; and the project folders
// whose settings files the hook switches are looked for in.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::connect {

// The record of the engine folder at root, checked: {"v": 1, "connections": {...}}; a record
// not there reads as no connections. Refuses (ConnectError) bytes that are not UTF-8 JSON, a
// wrong top-level form, an entry not in the expected form, and an entry whose file item names
// a path that is not one of its tool's own files (Claude Code's instructions and settings files
// in home; a project tool's one file in the folder its id names), so a forged entry can never
// make Disconnect write a file of the person's that Connect did not.
nlohmann::ordered_json read_record(Engine& engine, const std::optional<std::filesystem::path>& home,
                                   System system = this_system());

// The same check of a record's bytes as read.
nlohmann::ordered_json record_from_bytes(std::string_view bytes, const std::optional<std::filesystem::path>& home);

// Writes the whole record, making the engine folder (private) and its connect folder first.
void save_record(Engine& engine, const nlohmann::ordered_json& record);

// The files a tool of this id may have in the record: for Claude Code its instructions and
// settings files in home, for a project tool its one file in the folder its id names.
std::vector<std::filesystem::path> own_files(const std::string& id, const std::optional<std::filesystem::path>& home);

// The engine folder, then each project folder the record's project tool ids name, in the
// sorted order of the ids, each once; a record that cannot be read gives the engine folder.
std::vector<std::filesystem::path> project_folders(Engine& engine, const std::optional<std::filesystem::path>& home);
// For each project folder: its .claude/settings.local.json, then its .claude/settings.json.
std::vector<std::filesystem::path> project_settings(Engine& engine, const std::optional<std::filesystem::path>& home);

// The connected tools' names of a record, in the order of their ids (the id stands in for a
// name not given).
std::vector<std::string> connected_names(const nlohmann::ordered_json& record);

// "Connected: A, B", or "Not connected".
std::string connection_line(const std::vector<std::string>& names);

}  // namespace desktop::connect
