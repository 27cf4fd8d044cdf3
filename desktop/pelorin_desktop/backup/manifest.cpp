/*
 * Turns manifests into bytes-checked data and back: names from point numbers, entries to and from
 * json. manifest_of is the gate, refusing a manifest whose name, point or entries do not fit, and
 * entries_of relies on those checks when it reads the entries. The digest it returns is what the
 * record is asked about.
 */
#include "desktop/pelorin_desktop/backup/manifest.h"

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::backup {
namespace {

// True for signed and unsigned integers alike, but not for 3.0, which the json library holds as a
// float.
bool whole(const nlohmann::json& value) { return value.is_number_integer(); }

bool entry_ok(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  const auto path = entry.find("path");
  const auto size = entry.find("size");
  const auto sha = entry.find("sha256");
  // A signed size must not be negative, or reading it later as unsigned would wrap to a huge
  // number.
  return path != entry.end() && path->is_string() && size != entry.end() && whole(*size) &&
         (size->is_number_unsigned() || size->get<std::int64_t>() >= 0) && sha != entry.end() && sha->is_string() &&
         is_digest(sha->get_ref<const std::string&>());
}

}  // namespace

std::string manifest_name(std::uint64_t point) {
  std::string digits = std::to_string(point);
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return digits + ".json";
}

bool manifest_before(std::string_view a, std::string_view b) {
  // Ten digits is only the least width, so length goes first: 9999999999.json comes before
  // 10000000000.json, which plain text order would turn round.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string point_words(std::string_view name) {
  // "0000000042.json" gives "42"; the last digit is kept, so a name of zeros gives "0".
  std::string_view digits = name.substr(0, name.find('.'));
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return std::string(digits.empty() ? "0" : digits);
}

bool is_digest(std::string_view text) {
  // Digests become file names, so upper-case hex is refused too: blobs are named in lower case.
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

nlohmann::json entries_json(const std::vector<Entry>& entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const Entry& e : entries) list.push_back({{"path", e.path}, {"sha256", e.sha256}, {"size", e.size}});
  return list;
}

Manifest manifest_of(std::string_view name, std::string_view bytes) {
  const std::string shown(name);
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos || !name.ends_with(".json"))
    throw BackupError("'" + shown + "' is not a manifest name");
  nlohmann::json data;
  try {
    data = strict_json(bytes);
  } catch (const Error& e) {
    throw BackupError("manifest " + shown + " is not readable JSON: " + e.what());
  }
  if (!data.is_object() || !data.contains("files") || !data["files"].is_array())
    throw BackupError("manifest " + shown + " has no list of files");
  // The number must give back the name: 0000000042.json has to carry point 42, so a manifest
  // renamed to another point is refused.
  const auto point = data.find("point");
  if (point == data.end() || !whole(*point) || (!point->is_number_unsigned() && point->get<std::int64_t>() < 0) ||
      manifest_name(point->get<std::uint64_t>()) != name)
    throw BackupError("manifest " + shown + " does not carry the point its name says");
  if (data.contains("store") && !data["store"].is_array())
    throw BackupError("manifest " + shown + ": field store is not a list");
  // A manifest without a store part is accepted here; restorable is what tells it apart.
  for (const char* part : {"files", "store"}) {
    if (!data.contains(part)) continue;
    for (const nlohmann::json& entry : data[part])
      if (!entry_ok(entry))
        throw BackupError("manifest " + shown + " has a file entry that is not path, size and sha256");
  }
  // Digested as read, not as parsed, so any changed byte, even a blank, gives another digest.
  return {sha256_text(bytes), std::move(data)};
}

std::vector<Entry> entries_of(const nlohmann::json& data, std::string_view part) {
  std::vector<Entry> entries;
  const auto list = data.find(std::string(part));
  if (list == data.end() || !list->is_array()) return entries;
  entries.reserve(list->size());
  // Fields are read without a test, so the data must have passed manifest_of.
  for (const nlohmann::json& e : *list)
    entries.push_back({e["path"].get<std::string>(), e["sha256"].get<std::string>(), e["size"].get<std::uint64_t>()});
  return entries;
}

bool restorable(const nlohmann::json& data) {
  return data.contains("store") && data["store"].is_array() && data.contains("head") && data["head"].is_object();
}

}  // namespace desktop::backup
