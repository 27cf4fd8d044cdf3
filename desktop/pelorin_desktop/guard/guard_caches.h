#pragma once
// What an engine keeps of its guard records between looks. The guard is compared every few
// seconds, and a record holding a program folder's manifest is large: each sealed copy is parsed
// once per version of its bytes, and its manifests checked once per parsed record.
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace desktop::guard {

// The last parsed record of each sealed copy's path, by the exact bytes it was parsed from.
struct ParsedCopy {
  std::string bytes;
  std::shared_ptr<const nlohmann::json> record;
};
struct ParsedCopies {
  std::mutex lock;
  std::map<std::string, ParsedCopy> by_path;
};

// The manifest check of each parsed record, with the row's sealed digest it was checked
// against: a parsed record is shared until its bytes change, so the check is made once per
// version rather than on every look.
struct CheckedManifests {
  std::shared_ptr<const nlohmann::json> record;
  std::string sealed;
  bool holds = false;
};
struct CheckedManifestsByPath {
  std::mutex lock;
  std::map<std::string, CheckedManifests> by_path;
};

}  // namespace desktop::guard
