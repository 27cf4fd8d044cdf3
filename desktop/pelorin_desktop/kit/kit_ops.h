#pragma once
// The kit's operations on an agent's folder: adopt, the door's write, the wake look with its
// screen and one line, the wake, the person's approvals and the rules verdict.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/kit/kit_config.h"
#include "desktop/pelorin_desktop/kit/kit_stores.h"

namespace desktop::kit {

using Printer = std::function<void(const std::string&)>;

struct AdoptResult {
  std::vector<seal::Row> memory, rules;
  std::vector<std::pair<std::string, std::string>> skipped;
  std::vector<std::string> rules_files, rules_absent;
  std::string ns;
};
struct AdoptArgs {
  std::string adapter{};
  std::vector<std::string> rules{};
  std::optional<std::string> config{};
  std::optional<std::string> ns{};
};
AdoptResult adopt(const std::filesystem::path& folder, const AdoptArgs& args, const Printer& print,
                  const KitSettings& settings, const Clock& clock);

// The door: the row sealed, or none when the file already holds the text.
std::optional<seal::Row> write(const std::filesystem::path& folder, const std::string& rel, const std::string& text,
                               const KitSettings& settings);

// One covered path's live state.
struct LiveItem {
  std::string path{};
  std::string state{};  // same, changed, new, removed, unreadable, gone
  std::optional<std::string> live{}, sealed{}, why{};
};

struct Look {
  std::filesystem::path folder;
  TimePoint at;
  std::string verdict;
  std::vector<std::string> reasons, rules_reasons, record_reasons;
  bool settings_read = false;
  std::vector<LiveItem> memory, rules;
  nlohmann::json memory_head, rules_head;
  std::vector<std::pair<std::string, seal::Row>> since;
  std::optional<nlohmann::json> last;
  std::string last_at;
  std::vector<seal::Row> memory_rows, rules_rows;
  std::string adapter, ns;

  std::vector<const LiveItem*> unapproved() const;
};

Look look(const std::filesystem::path& folder, const KitSettings& settings, const Clock& clock);
std::vector<std::string> screen(const Look& look);
std::string one_line(const Look& look);
// The exit code of a verdict.
int exit_of(const std::string& verdict);

struct WakeResult {
  Look look;
  std::vector<std::string> lines{};
  std::string line{};
};
WakeResult wake(const std::filesystem::path& folder, const Printer& print, bool record,
                const std::optional<std::string>& accept, bool one_line_mode, const KitSettings& settings,
                const Clock& clock);

// The changes an approval would seal: the memory items not "same"; the rules items not "same"
// (a transient one gone left out), with the settings note when kit.json differs from its copy.
std::vector<LiveItem> memory_changes(const Look& look);
std::vector<LiveItem> rules_changes(const std::filesystem::path& folder, const Look& look);

std::vector<seal::Row> approve_memory(const std::filesystem::path& folder, const std::string& reason,
                                      const KitSettings& settings, const Clock& clock);
std::vector<seal::Row> approve_rules(const std::filesystem::path& folder, const std::string& reason,
                                     const KitSettings& settings, const Clock& clock);

// The rules lines of the screen.
std::vector<std::string> rules_lines(const Look& look);
int rules_verify(const std::filesystem::path& folder, const Printer& print, const KitSettings& settings,
                 const Clock& clock);

}  // namespace desktop::kit
