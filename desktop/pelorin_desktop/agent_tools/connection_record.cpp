/*
 * Reads, checks and saves the record of what was connected, and answers questions drawn from it.
 * Bytes read go through one check that throws at the first entry out of form, so the code after it
 * can index the fields it covers without testing them again. A tool's id is the key to the whole:
 * the files an entry may list and the project folder it belongs to are both worked out from the
 * id, not taken from the entry. The project folders in turn give the settings files that the plan
 * searches for hook switches.
 */
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"

#include <algorithm>
#include <map>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::connect {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view FORM = "connect/connections.json is not in the expected form";

[[noreturn]] void bad_entry(const std::string& id, const std::string& why) {
  throw ConnectError(std::string(FORM) + ": the entry for " + id + " " + why);
}

// A key that is missing or null passes; just a value of another type fails.
bool text_or_null(const Json& item, const char* key) {
  const auto v = item.find(key);
  return v == item.end() || v->is_null() || v->is_string();
}

// Each test leans on the one before, since bad_entry does not return: path is dereferenced after
// it is known to be there. The optional added and created lists may be empty, but a single item
// out of form refuses the whole record.
void check_item(const std::string& id, const Json& item, const std::vector<fs::path>& allowed,
                const std::string& tool_name) {
  if (!item.is_object()) bad_entry(id, "lists a file that is not an object");
  const auto path = item.find("path");
  if (path == item.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) {
    bad_entry(id, "lists a file with no path");
  }
  const std::string p = path->get<std::string>();
  const auto kind = item.find("kind");
  if (kind == item.end() || !kind->is_string()) bad_entry(id, "lists " + p + " with no kind");
  const auto was = item.find("was_there");
  if (was == item.end() || !was->is_boolean())
    bad_entry(id, "lists " + p + " without saying whether it was there before");
  for (const char* key : {"after_sha256", "backup"}) {
    if (!text_or_null(item, key)) bad_entry(id, "lists " + p + " with a " + key + " that is not text");
  }
  if (const auto added = item.find("added"); added != item.end()) {
    const bool ok = added->is_array() && std::all_of(added->begin(), added->end(), [](const Json& a) {
                      return a.is_object() && a.contains("event") && a["event"].is_string() && a.contains("command") &&
                             a["command"].is_string();
                    });
    if (!ok) bad_entry(id, "lists " + p + " with added hooks not in the expected form");
  }
  if (const auto created = item.find("created"); created != item.end()) {
    const bool ok = created->is_array() &&
                    std::all_of(created->begin(), created->end(), [](const Json& c) { return c.is_string(); });
    if (!ok) bad_entry(id, "lists " + p + " with created keys not in the expected form");
  }
  // Compared part by part as written, without asking the disk, so a path that reaches the same
  // file by an extra ".." is refused.
  if (std::find(allowed.begin(), allowed.end(), fs::path(p)) == allowed.end()) {
    bad_entry(id, "lists " + p + ", which is not one of " + tool_name + "'s files");
  }
}

}  // namespace

// An empty answer means no file is allowed: check_item then refuses whatever file the entry lists.
// That happens for an unknown id, a project folder that is not absolute, and Claude Code when no
// home folder is given.
std::vector<fs::path> own_files(const std::string& id, const std::optional<fs::path>& home) {
  if (id == CLAUDE_CODE) {
    if (!home) return {};
    return {*home / ".claude" / "CLAUDE.md", *home / ".claude" / "settings.json"};
  }
  if (id.starts_with("agents_md|")) {
    const fs::path folder(id.substr(std::string_view("agents_md|").size()));
    if (!folder.is_absolute()) return {};
    return {folder / std::string(AGENTS_MD)};
  }
  if (id.starts_with("rules|")) {
    const std::string rest = id.substr(std::string_view("rules|").size());
    // Splits at the first bar after the prefix, so a folder name may hold bars itself:
    // "rules|F|/a|b" gives the file F and the folder "/a|b".
    const std::size_t bar = rest.find('|');
    if (bar == std::string::npos) return {};
    const std::string file = rest.substr(0, bar);
    const fs::path folder(rest.substr(bar + 1));
    if (!folder.is_absolute()) return {};
    // The file name must be one of the known rules files; otherwise an id could allow a file of
    // its own choosing.
    for (const RulesFile& rules : RULES_FILES) {
      if (file == rules.file) return {folder / file};
    }
  }
  return {};
}

Json read_record(Engine& engine, const std::optional<fs::path>& home, System) {
  const auto bytes = read_outside(engine.root() / std::string(RECORD));
  // Just a missing file starts a fresh record. One that is there but unreadable or malformed
  // throws, so it is not mistaken for having no connections.
  if (!bytes) {
    Json record;
    record["v"] = 1;
    record["connections"] = Json::object();
    return record;
  }
  return record_from_bytes(*bytes, home);
}

// Top-level form first, then each entry, then each file item against the files its id allows.
Json record_from_bytes(std::string_view bytes, const std::optional<fs::path>& home) {
  Json record;
  try {
    record = strict_json_ordered(bytes);
  } catch (const Error& e) {
    std::string why = e.what();
    // Takes the reader's wrapping off so the message does not say it twice. The opening words are
    // 25 characters and the closing bracket one more, hence 26: "it is not readable JSON (x)" is
    // 27 long and leaves "x".
    if (why.starts_with("it is not readable JSON (") && why.ends_with(")")) {
      why = why.substr(25, why.size() - 26);
    }
    throw ConnectError("connect/connections.json is not readable JSON: " + why);
  }
  // v must be the integer 1; 1.0 parses as a floating number and is refused.
  if (!record.is_object() || !record.contains("v") || !record["v"].is_number_integer() || record["v"] != 1 ||
      !record.contains("connections") || !record["connections"].is_object()) {
    throw ConnectError(std::string(FORM));
  }
  for (const auto& [id, entry] : record["connections"].items()) {
    if (!entry.is_object()) bad_entry(id, "is not an object");
    if (entry.contains("name") && !entry["name"].is_string()) bad_entry(id, "has a name that is not text");
    if (!entry.contains("files") || !entry["files"].is_array()) bad_entry(id, "has no files list");
    const std::string name = entry.contains("name") ? entry["name"].get<std::string>() : id;
    const std::vector<fs::path> allowed = own_files(id, home);
    for (const auto& item : entry["files"]) check_item(id, item, allowed, name);
  }
  return record;
}

// Does not run the checks of record_from_bytes, so the caller must pass a record in that form or
// the next read will refuse it. The engine folder comes first because create_directory makes one
// level and fails without its parent; a connect folder already there is no error.
void save_record(Engine& engine, const Json& record) {
  make_private_dir(engine.root());
  const fs::path folder = engine.root() / std::string(CONNECT_DIR);
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (ec) system_failure(folder.string() + " could not be made: " + ec.message());
  write_outside(engine.root() / std::string(RECORD), dump_settings(record));
}

// The engine folder is put in before the record is read, so there is an answer even when reading
// fails.
std::vector<fs::path> project_folders(Engine& engine, const std::optional<fs::path>& home) {
  std::vector<fs::path> folders{engine.root()};
  Json record;
  try {
    record = read_record(engine, home);
  } catch (const Error&) {
    return folders;
  }
  std::vector<std::string> ids;
  for (const auto& [id, entry] : record["connections"].items()) ids.push_back(id);
  // The JSON object keeps the order of the file; sorting makes the result independent of the order
  // in which tools were connected.
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    if (!id.starts_with("agents_md|") && !id.starts_with("rules|")) continue;
    const fs::path folder(id.substr(id.rfind('|') + 1));
    // Two tools can share a folder: "agents_md|/p" and "rules|F|/p" give /p once, at its first
    // place.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

std::vector<fs::path> project_settings(Engine& engine, const std::optional<fs::path>& home) {
  std::vector<fs::path> files;
  for (const fs::path& folder : project_folders(engine, home)) {
    files.push_back(folder / ".claude" / "settings.local.json");
    files.push_back(folder / ".claude" / "settings.json");
  }
  return files;
}

// Accepts a record that was not checked: no connections object gives no names, and a name that is
// not text falls back to the id. The map supplies the order by id.
std::vector<std::string> connected_names(const Json& record) {
  std::map<std::string, std::string> by_id;
  const auto connections = record.find("connections");
  if (connections == record.end() || !connections->is_object()) return {};
  for (const auto& [id, entry] : connections->items()) {
    const auto name = entry.find("name");
    by_id[id] = name != entry.end() && name->is_string() ? name->get<std::string>() : id;
  }
  std::vector<std::string> names;
  for (auto& [id, name] : by_id) names.push_back(std::move(name));
  return names;
}

std::string connection_line(const std::vector<std::string>& names) {
  if (names.empty()) return "Not connected";
  std::string line = "Connected: ";
  for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
  return line;
}

}  // namespace desktop::connect
