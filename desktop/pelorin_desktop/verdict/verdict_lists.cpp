/*
 * Finds the sentence a red verdict leads with by asking its sources in a fixed order and returning
 * at the first that has something to say: removed files, refused entries, changed files that wait,
 * the spine, set-aside memory files, then memory's own problems. The lists arrive ready made,
 * while the last three sources are asked through the engine, so an earlier red leaves them
 * unasked. The helpers join paths and sentences into printable text and recognise a live write's
 * temporary name.
 */
#include "desktop/pelorin_desktop/verdict/verdict_lists.h"

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/memory/memory_problems.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/seal_now/spine.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"
#include "desktop/pelorin_desktop/walk/live_write.h"

namespace desktop::verdict {
namespace {

// Must equal the digit count write_live puts in its temporary names; live_write.cpp keeps its own
// constant for it.
constexpr std::size_t WRITING_HEX = 16;

std::string joined_with(const std::vector<std::string>& items, std::string_view between) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += between;
    text += item;
  }
  return text;
}

bool under_memory(std::string_view path) { return path.starts_with(MEMORY_DIR); }

template <class T, class Path>
bool any_memory(const std::vector<T>& items, Path path_of) {
  for (const T& item : items) {
    if (under_memory(path_of(item))) return true;
  }
  return false;
}

}  // namespace

std::string shown_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> shown;
  shown.reserve(paths.size());
  for (const std::string& path : paths) shown.push_back(shown_text(path));
  return joined_with(shown, ", ");
}

// "memory/a.md.0123456789abcdef.pelorin-writing" leaves a 28-byte stem with its dot at index 11,
// so the answer is the first 11 bytes, "memory/a.md".
std::optional<std::string> live_write_target(std::string_view path) {
  if (!path.ends_with(LIVE_WRITING)) return std::nullopt;
  const std::string_view stem = path.substr(0, path.size() - LIVE_WRITING.size());
  // The size test comes first because the index is unsigned and would wrap on a stem shorter than
  // 17 bytes.
  if (stem.size() < WRITING_HEX + 1 || stem[stem.size() - WRITING_HEX - 1] != '.') return std::nullopt;
  for (char c : stem.substr(stem.size() - WRITING_HEX)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::string(stem.substr(0, stem.size() - WRITING_HEX - 1));
}

FirstRed first_red(Engine& engine, const Lists& lists, const PathSet& held, TimePoint began) {
  FirstRed found;
  if (!lists.removed.empty()) {
    found.red =
        std::string(REMOVED_AFTER_SEAL) + shown_paths(lists.removed) + " (the last sealed copy is in sealed/notes/)";
    found.memory_file = any_memory(lists.removed, [](const std::string& p) -> std::string_view { return p; });
    return found;
  }
  if (!lists.refused.empty()) {
    std::vector<std::string> each;
    for (const RefusedEntry& entry : lists.refused) each.push_back(shown_text(entry.path) + " " + entry.reason);
    found.red = std::string(CANNOT_BE_SEALED) + joined_with(each, "; ");
    found.memory_file = any_memory(lists.refused, [](const RefusedEntry& e) -> std::string_view { return e.path; });
    return found;
  }
  std::vector<std::string> waiting;
  for (const ChangedFile& file : lists.changed) {
    // A changed file does not make the verdict red by itself: it must be held for the person or
    // lie under memory or quarantine.
    if (held.contains(file.path) || under_memory(file.path) || file.path.starts_with(QUARANTINE_DIR)) {
      waiting.push_back(file.path);
    }
  }
  const std::string not_approved = std::string(NOT_APPROVED) + ": ";
  if (!waiting.empty()) {
    found.red = not_approved + shown_paths(waiting);
    found.memory_file = any_memory(waiting, [](const std::string& p) -> std::string_view { return p; });
    return found;
  }
  if (const std::optional<std::string> spine = spine_problem(engine)) {
    found.red = not_approved + *spine;
    return found;
  }
  const std::vector<memory::SetAsideFile> aside = memory::set_aside(engine);
  if (!aside.empty()) {
    std::vector<std::string> each;
    for (const memory::SetAsideFile& file : aside) {
      each.push_back((file.from.empty() ? std::string("a memory file") : shown_text(file.from)) +
                     std::string(WRITTEN_OUTSIDE) + " as " + shown_text(file.path));
    }
    found.red = not_approved + joined_with(each, "; ");
    return found;
  }
  // Ambers are kept even when a red follows, and asked_memory tells an empty list from one that
  // was not asked for because an earlier red returned.
  memory::MemoryProblems problems = memory::problems(engine, began);
  found.asked_memory = true;
  found.ambers = std::move(problems.amber);
  if (!problems.red.empty()) {
    found.red = joined_with(problems.red, "; ");
    found.memory_own = true;
  }
  return found;
}

}  // namespace desktop::verdict
