/*
 * Parses the outside reads log into JSON entries and replays them to tell which sessions are still
 * open. The log is compared with its sealed copy before it is parsed, and one bad entry makes the
 * whole log unreadable, so the replay takes each event as text without checking again. Session ids
 * are cut to SESSION_MAX both where a session opens and where a clear names it, so that the two
 * compare equal.
 */
#include "desktop/pelorin_desktop/memory/outside_log.h"

#include <algorithm>

#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/log_line.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"

namespace desktop::memory {
namespace {

bool non_empty_text(const nlohmann::json& entry, std::string_view key) {
  auto found = entry.find(key);
  return found != entry.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

// Call this only after non_empty_text said yes for the same key: the result of the search is used
// without a check that it was found.
std::string text_of(const nlohmann::json& entry, std::string_view key) { return entry.find(key)->get<std::string>(); }

}  // namespace

std::optional<std::vector<nlohmann::json>> parse_log(std::string_view bytes) {
  std::optional<std::vector<nlohmann::json>> entries = log_entries(bytes);
  if (!entries) return std::nullopt;
  for (const nlohmann::json& entry : *entries) {
    if (!entry.is_object() || !entry.contains("event") || !entry["event"].is_string()) return std::nullopt;
  }
  return entries;
}

std::optional<std::vector<nlohmann::json>> read_log(const std::filesystem::path& root) {
  const SealedTwin twin = read_with_sealed_copy(root, READS_LOG, TEXT_FILE_MAX);
  if (twin.neither) return std::vector<nlohmann::json>{};
  if (!twin.equal) return std::nullopt;
  return parse_log(twin.bytes);
}

std::vector<std::string> named(const nlohmann::json& clear) {
  std::vector<std::string> names;
  if (non_empty_text(clear, "from")) names.push_back(cut_chars(text_of(clear, "from"), SESSION_MAX));
  if (auto also = clear.find("also_from"); also != clear.end() && also->is_array()) {
    for (const nlohmann::json& item : *also) {
      if (!item.is_string() || item.get_ref<const std::string&>().empty()) continue;
      std::string name = cut_chars(item.get<std::string>(), SESSION_MAX);
      // Compared after the cut, so two long ids that cut to the same text are named once.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  }
  return names;
}

// Entries must be oldest first. Read A, read B, clear A, read A gives B, then A: a session that
// opens again after a clear takes a new place at the end.
std::vector<OpenSession> open_sessions(const std::vector<nlohmann::json>& entries) {
  std::vector<OpenSession> open;
  for (const nlohmann::json& entry : entries) {
    const std::string& event = entry["event"].get_ref<const std::string&>();
    if (event == "read" || event == "used after clear") {
      const std::string id = non_empty_text(entry, "session") ? cut_chars(text_of(entry, "session"), SESSION_MAX)
                                                              : std::string(UNKNOWN_SESSION);
      auto at = std::find_if(open.begin(), open.end(), [&](const OpenSession& s) { return s.id == id; });
      if (at == open.end()) {
        open.push_back(OpenSession{id, entry});
      } else if (non_empty_text(entry, "transcript")) {
        // The newer entry replaces the kept one, but the session keeps its place in the order.
        at->entry = entry;
      }
    } else if (event == "clear") {
      for (const std::string& name : named(entry)) {
        std::erase_if(open, [&](const OpenSession& s) { return s.id == name; });
      }
    }
  }
  return open;
}

}  // namespace desktop::memory
