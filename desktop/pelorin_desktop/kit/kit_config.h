#pragma once
// The kit's settings file, kit.json, and the standing rules set it gives with its adapter.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/kit/kit_names.h"

namespace desktop::kit {

// One covered rules file: the path as given (relative to the folder, or absolute) and its note
// name in the rules store.
struct RulesEntry {
  std::string path{};
  std::string note{};
  bool transient = false;
  bool operator==(const RulesEntry&) const = default;
};

struct KitConfig {
  std::string adapter{};
  std::string adopted_at{};
  // The memory places; none for the whole folder.
  std::optional<std::vector<std::string>> memory{};
  std::string ns{};
  std::vector<RulesEntry> rules{};

  const Adapter& adapter_def() const { return *adapter_named(adapter); }
};

// The settings' bytes: keys sorted, two-space indent, non-ASCII escaped, one newline at the end.
std::string config_text(const KitConfig& config);
// The settings read from bytes; path names the file in every refusal.
KitConfig parse_config(std::string_view bytes, const std::string& path);
// The folder's settings, or KitError.
KitConfig read_config(const std::filesystem::path& folder);

// Every standing rules entry the kit covers: the settings' entries, then each adapter name
// that is not transient and not already a note.
std::vector<RulesEntry> rules_set(const KitConfig& config);
// The adapter's transient names, case folded.
std::vector<std::string> transient_names(const KitConfig& config);
// The last parts of every entry's path, case folded, with the transient names.
std::vector<std::string> rules_names(const KitConfig& config);
// Whether the path's last part, case folded, is a rules name.
bool is_rules_path(std::string_view rel, const std::vector<std::string>& names);

}  // namespace desktop::kit
