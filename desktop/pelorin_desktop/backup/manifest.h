#pragma once
// A backup point's manifest: its name (the point padded to ten digits, then ".json"), the order
// of names, and the reader that refuses any manifest whose shape a restore could not trust.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::backup {

// "0000000042.json"; a point of more than ten digits in full.
std::string manifest_name(std::uint64_t point);
// By the length of the name, then by the name: by point, oldest first.
bool manifest_before(std::string_view a, std::string_view b);
// The point's number as people read it: the name's digits without leading zeros ("0" for zero).
std::string point_words(std::string_view name);

// One copy a manifest names.
struct Entry {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const Entry&) const = default;
};
nlohmann::json entries_json(const std::vector<Entry>& entries);

struct Manifest {
  // SHA-256 of the manifest's exact bytes.
  std::string digest;
  nlohmann::json data;
};
// Reads a manifest's bytes under its file name; refused (BackupError) in plain words: a name
// that is not a manifest's, bytes that are not JSON, no list of files, a point its name does
// not say, a store that is not a list, an entry that is not path, size and sha256.
Manifest manifest_of(std::string_view name, std::string_view bytes);
// The entries of a part ("files" or "store") of a manifest the reader took; none when absent.
std::vector<Entry> entries_of(const nlohmann::json& data, std::string_view part);
// Whether a text is 64 lower-case hex digits.
bool is_digest(std::string_view text);
// A manifest a restore can use on its own: it has a store list and a head map.
bool restorable(const nlohmann::json& data);

}  // namespace desktop::backup
