/*
 * Opens the kit's seal stores with the writer's word on their rows, reads rows and copies back,
 * and works out which live files are covered. A writer goes through sealed_by, whose options stamp
 * each note row; a reader takes store_rows and hands the result to sealed_paths, head_of,
 * rule_paths or memory_paths. Those take rows as arguments, so a caller can base its whole answer
 * on one reading of the ledger. In the path maps the first entry for a name wins, which makes the
 * order of filling matter.
 */
#include "desktop/pelorin_desktop/kit/kit_stores.h"

#include <algorithm>

#include "desktop/pelorin_desktop/kit/kit_config.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace fs = std::filesystem;

namespace desktop::kit {

namespace {

seal::StoreOptions options_for(std::optional<std::string> by, const nlohmann::json& extra,
                               const KitSettings& settings) {
  seal::StoreOptions options{.lock_timeout = settings.lock_wait};
  // The callback owns its copies of the word and the fields, since it runs later, when a row is
  // written. The extra fields go on last, so an extra "by" would replace the writer's word.
  if (by || !extra.empty()) {
    options.note_fields = [by = std::move(by), extra](seal::Row& row) {
      if (by) row["by"] = *by;
      for (const auto& [key, value] : extra.items()) row[key] = value;
    };
  }
  return options;
}

}  // namespace

seal::Sealed sealed_by(const fs::path& store, std::optional<std::string> by, const nlohmann::json& extra,
                       const KitSettings& settings) {
  return seal::Sealed(store, store / "notes", options_for(std::move(by), extra, settings));
}

seal::Store store_at(const fs::path& store, const KitSettings& settings) {
  return seal::Store(store, seal::StoreOptions{.lock_timeout = settings.lock_wait});
}

std::optional<std::vector<seal::Row>> store_rows(const fs::path& store) {
  std::error_code ec;
  // A missing ledger gives none, but one that cannot be looked at throws. Callers can thus tell
  // "never made" from "cannot be read", and both from a ledger with no rows.
  if (!look_at(store / LEDGER, ec)) {
    if (ec) throw std::system_error(ec, (store / LEDGER).string() + " cannot be read");
    return std::nullopt;
  }
  seal::Store handle(store);
  return handle.rows();
}

std::vector<std::string> sealed_paths(const std::vector<seal::Row>& rows) {
  std::vector<std::string> out;
  // Only the newest row of a path counts: written then removed drops it, and written again after
  // that brings it back.
  for (const auto& [path, newest] : seal::Store::last_rows(rows)) {
    if (seal::kind_of(newest.second) != seal::KIND_REMOVED) out.push_back(path);
  }
  return out;
}

std::optional<std::string> copy_bytes(const fs::path& store, const std::string& note) {
  std::string bytes;
  const ReadOutcome read = read_plain(store / "notes" / note, bytes);
  // Missing is tested first, so that only a copy that is there but cannot be read becomes an
  // error.
  if (read.missing) return std::nullopt;
  if (read.problem) throw KitError("the sealed copy of " + shown(note) + " " + *read.problem);
  return bytes;
}

// Writes the file directly, not through seal::Sealed.
void mirror(const fs::path& store, const std::string& note, std::string_view bytes) {
  put_file(store / "notes" / note, bytes);
}

// No rows give n 0 and an empty chain. With three rows n is 3 and the chain is the third row's,
// which is the row wake_rows_problems later looks up at index n - 1.
nlohmann::json head_of(const std::vector<seal::Row>& rows) {
  nlohmann::json head = nlohmann::json::object();
  head["n"] = rows.size();
  std::string chain;
  if (!rows.empty()) {
    const auto it = rows.back().find("chain");
    if (it != rows.back().end() && it->is_string()) chain = *it;
  }
  head["chain"] = chain;
  return head;
}

// Fills the map from three sources in turn: the configured entries, rules files found in the
// folder, then sealed notes. As emplace never overwrites, a configured entry keeps its own live
// path.
std::map<std::string, fs::path> rule_paths(const fs::path& folder, const KitConfig& config,
                                           const std::vector<seal::Row>* rules_rows) {
  std::map<std::string, fs::path> paths;
  const std::vector<RulesEntry> set = rules_set(config);
  for (const RulesEntry& e : set) {
    const fs::path given(e.path);
    paths.emplace(e.note, given.is_absolute() ? given : folder / given);
  }
  const std::vector<std::string> names = rules_names(config);
  for (const std::string& rel : walk_all(folder)) {
    if (!is_rules_path(rel, names)) continue;
    const std::string rel_folded = folded(rel);
    bool matched = false;
    for (const RulesEntry& e : set) {
      // Names are compared case folded, so a found file spelled in another case does not get a
      // second note beside its entry.
      if (fs::path(e.path).is_absolute() || folded(fs::path(e.path).generic_string()) != rel_folded) continue;
      // A transient entry may be absent, so a like name is not enough: it must be the same file on
      // disk. Otherwise a different file could hide behind an entry that is allowed to be gone.
      if (e.transient) {
        std::error_code ec;
        if (!fs::equivalent(folder / e.path, folder / rel, ec) || ec) continue;
      }
      matched = true;
      break;
    }
    if (!matched) paths.emplace(rel, folder / rel);
  }
  if (rules_rows) {
    for (const std::string& note : sealed_paths(*rules_rows)) {
      // This note is the sealed copy of the kit's settings, not a rules file.
      if (note == KIT_NOTE) continue;
      // Sealed names keep a deleted file in the map, so its loss can be noticed. A note under
      // "outside/" that nothing earlier mapped gets an empty path, because the note does not tell
      // where the file lives.
      paths.emplace(note, note.starts_with(std::string(OUTSIDE) + "/") ? fs::path() : folder / note);
    }
  }
  return paths;
}

std::map<std::string, fs::path> memory_paths(const fs::path& folder, const KitConfig& config,
                                             const std::vector<seal::Row>& memory_rows) {
  std::map<std::string, fs::path> paths;
  for (const std::string& rel : memory_rels(folder, config)) paths.emplace(rel, folder / rel);
  // Adds files that were sealed but are no longer found in the folder; without them a deletion
  // would drop out of the comparison.
  for (const std::string& rel : sealed_paths(memory_rows)) paths.emplace(rel, folder / rel);
  return paths;
}

}  // namespace desktop::kit
