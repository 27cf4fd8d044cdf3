/*
 * Saves the bytes of files about to be changed and later gives back the bytes one file had.
 * make_backup fills a new folder with numbered copies and writes backup.json last; backup_bytes
 * starts from an item of the connection record, checks the folder it names, reads the listing
 * through read_backup_listing and returns a copy only if its digest matches. The caller hands in
 * the bytes to save, so the files themselves are not read here.
 */
#include "desktop/pelorin_desktop/agent_tools/connect_backups.h"

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::connect {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The ranges are compared directly, so the locale has no say and the bytes of non-ASCII letters
// count as neither letter nor digit.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "%Y%m%d_%H%M%S" in local time.
std::string stamp(TimePoint at) {
  const std::string local = local_text(at);  // "%Y-%m-%d %H:%M:%S %z"
  std::string out;
  // The first 19 characters hold the date and time without the zone. Two dashes and two colons are
  // dropped and the space becomes "_", which leaves 15 characters.
  for (char c : local.substr(0, 19)) {
    if (c == '-' || c == ':') continue;
    out += c == ' ' ? '_' : c;
  }
  return out;
}

// Made new or refused: the exclusive create of a file that must not be there yet.
void create_new(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  write_new_file(path, bytes, ec);
  if (ec) system_failure(path.string() + " could not be made: " + ec.message());
}

// Uses look_at and not look_following, so a link that leads to a folder does not pass as one.
bool plain_folder(const fs::path& path) {
  std::error_code ec;
  const auto look = look_at(path, ec);
  return !ec && look && look->kind == EntryLook::Kind::folder;
}

// True for a single path component that cannot lead out of its folder. Both slashes are refused on
// every system, and so is a null character, which would cut the name short in a system call.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::string backup_slug(std::string_view name) {
  std::string slug;
  bool gap = false;
  for (char c : name) {
    if (ascii_alnum(c)) {
      // The "_" is written only when a further letter or digit arrives, so none stands at either
      // end: "AGENTS.md in my-app" gives "agents_md_in_my_app".
      if (gap && !slug.empty()) slug += '_';
      gap = false;
      slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      gap = true;
    }
  }
  return slug.empty() ? "tool" : slug;
}

fs::path make_backup(Engine& engine, std::string_view tool_name,
                     const std::vector<std::pair<fs::path, std::optional<std::string>>>& files, std::string_view why,
                     const Clock& clock) {
  // Comes before create_directories, which would otherwise make a missing engine folder itself,
  // with default permissions.
  make_private_dir(engine.root());
  const fs::path backups = engine.root() / std::string(BACKUPS);
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) system_failure(backups.string() + " could not be made: " + ec.message());
  const std::string base = stamp(clock.now()) + "_" + backup_slug(tool_name);
  fs::path folder;
  for (int n = 1;; ++n) {
    folder = backups / (n == 1 ? base : base + "_" + std::to_string(n));
    // The folder must be new: a name taken between the look and the make is tried again.
    if (fs::create_directory(folder, ec)) break;
    // An existing folder gives false without an error and the loop goes on to "_2". A real error
    // has to stop here, or the loop would try new numbers for ever.
    if (ec) system_failure(folder.string() + " could not be made: " + ec.message());
  }
  Json listing = Json::array();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [path, bytes] = files[i];
    Json item = Json::object();
    item["from"] = path.string();
    // A file that was not there is still listed, without copy or sha256.
    item["was_there"] = bytes.has_value();
    if (bytes) {
      // The number keeps files of the same name from different folders apart: the first file,
      // CLAUDE.md, is copied as 1_CLAUDE.md.
      const std::string copy = std::to_string(i + 1) + "_" + path.filename().string();
      create_new(folder / copy, *bytes);
      item["copy"] = copy;
      item["sha256"] = sha256_text(*bytes);
    }
    listing.push_back(std::move(item));
  }
  Json record = Json::object();
  record["v"] = 1;
  record["tool"] = std::string(tool_name);
  record["why"] = std::string(why);
  record["files"] = std::move(listing);
  // Written after every copy succeeded, so a folder left by a failure part way has no listing and
  // backup_bytes refuses it.
  create_new(folder / "backup.json", dump_settings(record));
  return folder;
}

Json read_backup_listing(std::string_view bytes) {
  Json listing;
  try {
    listing = strict_json_ordered(bytes);
  } catch (const Error& e) {
    throw ConnectError(std::string("backup.json is not readable JSON: ") + e.what());
  }
  const auto refuse_form = [] { throw ConnectError("backup.json is not in the expected form"); };
  if (!listing.is_object() || !listing.contains("files") || !listing["files"].is_array()) refuse_form();
  for (const auto& file : listing["files"]) {
    // contains is asked before each [] because reading a missing key of a const JSON object is
    // undefined behaviour.
    if (!file.is_object() || !file.contains("from") || !file["from"].is_string()) refuse_form();
    if (!file.contains("was_there") || !file["was_there"].is_boolean()) refuse_form();
    // Both keys may be missing, but when present they must be text, since backup_bytes takes them
    // as strings without a further check.
    for (const char* key : {"copy", "sha256"}) {
      if (file.contains(key) && !file[key].is_string()) refuse_form();
    }
  }
  return listing;
}

std::optional<std::string> backup_bytes(Engine& engine, const Json& item) {
  const auto was = item.find("was_there");
  // Answered from the record alone, without opening the backup. A missing or non-boolean was_there
  // goes on to the lookup.
  if (was != item.end() && was->is_boolean() && !was->get<bool>()) return std::nullopt;
  const std::string path = item.value("path", std::string());
  const auto named = item.find("backup");
  const std::string folder_text = named != item.end() && named->is_string() ? named->get<std::string>() : "";
  // Always throws, so the code after each call can rely on the check having passed.
  const auto not_found = [&] { throw ConnectError("no backup of " + path + " was found in " + folder_text); };
  // Only a folder directly in this engine folder's backups, with no link on the way from the
  // engine folder: the record is a file an agent can edit, and its backup names what a
  // Disconnect writes back.
  const fs::path connect_folder = engine.root() / std::string(CONNECT_DIR);
  const fs::path backups = engine.root() / std::string(BACKUPS);
  const fs::path folder(folder_text);
  // The parent is compared as written, with nothing resolved, so "x/../y" under backups fails: its
  // parent is "x/..", not backups.
  if (folder_text.empty() || folder.parent_path() != backups || !plain_name(folder.filename().string())) not_found();
  if (!plain_folder(connect_folder) || !plain_folder(backups) || !plain_folder(folder)) not_found();
  std::optional<std::string> listed;
  try {
    listed = read_outside(folder / "backup.json");
  } catch (const ConnectError&) {
    not_found();
  }
  if (!listed) not_found();
  const Json listing = read_backup_listing(*listed);
  for (const auto& file : listing["files"]) {
    // The path must equal the listed text exactly. An entry without a copy is passed over, so a
    // file listed only that way ends as not found.
    if (file["from"].get<std::string>() != path || !file.contains("copy")) continue;
    const std::string copy = file["copy"].get<std::string>();
    // The copy's name comes from an editable file too, and a name such as "../x" would lead out of
    // the backup folder.
    if (!plain_name(copy)) not_found();
    std::optional<std::string> bytes;
    try {
      bytes = read_outside(folder / copy);
    } catch (const ConnectError&) {
      not_found();
    }
    if (!bytes) not_found();
    // The listing's form allows a missing digest, but here it counts as a mismatch, so no
    // unchecked bytes are returned.
    if (!file.contains("sha256") || file["sha256"].get<std::string>() != sha256_text(*bytes)) {
      throw ConnectError("the backup of " + path + " does not match its own record");
    }
    return bytes;
  }
  not_found();
  return std::nullopt;
}

}  // namespace desktop::connect
