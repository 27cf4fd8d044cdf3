#include "desktop/pelorin_desktop/tour/tour_rows.h"

#include <map>
#include <system_error>

#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/tour/tour_state.h"
#include "seal/platform/link_safety.h"

namespace desktop::tour {
namespace {

// Something is at the path: a plain file, or a link, which counts as present though it cannot
// be sealed. A look that fails counts as present too, so nothing is sealed as gone on a guess.
bool present(const std::filesystem::path& path) {
  try {
    return seal::look(path).has_value();
  } catch (const std::system_error&) {
    return true;
  }
}

bool is_folder(const std::filesystem::path& path) {
  try {
    const std::optional<seal::FileStatus> status = seal::look(path);
    return status && !seal::is_link_status(*status) && status->type == seal::EntryType::directory;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

bool is_sample(const nlohmann::json& row) {
  if (!row.is_object()) return false;
  const auto sample = row.find(SAMPLE);
  const auto by = row.find("by");
  return sample != row.end() && sample->is_boolean() && sample->get<bool>() && by != row.end() && by->is_string() &&
         by->get<std::string>() == BY_TOUR;
}

bool is_sample(const LedgerRow& row) {
  return row.readable() && row.by() == BY_TOUR && row.boolean(SAMPLE) == std::optional<bool>(true);
}

PathSet own_files(Engine& engine) {
  PathSet own;
  const LedgerRows rows = sealed_rows(engine);
  if (!rows) return own;
  // The newest readable row of each path; the sample field is looked up only in those.
  std::map<std::string_view, const LedgerRow*, std::less<>> newest;
  for (const LedgerRow& row : *rows) {
    if (!row.readable()) continue;
    if (const std::optional<std::string_view> path = row.path()) newest[*path] = &row;
  }
  for (const auto& [path, row] : newest) {
    if (row->by() != BY_TOUR || row->kind() == REMOVED_KIND) continue;
    if (is_sample(*row)) own.emplace(path);
  }
  return own;
}

std::vector<std::string> retire_removed(Engine& engine) {
  if (present(engine.folder().pending_marker()) || !is_folder(engine.folder().sealed())) return {};
  const PathSet own = own_files(engine);
  bool all_there = true;
  for (const std::string& rel : own) {
    if (!present(engine.folder().file(rel))) all_there = false;
  }
  if (all_there) return {};
  std::vector<std::string> gone;
  for (const std::string& rel : removed_files(engine)) {
    if (own.contains(rel)) gone.push_back(rel);
  }
  // A store that does not check out shows that itself; nothing is added to it.
  if (gone.empty() || store_problem(engine)) return {};
  std::vector<std::string> sealed;
  for (const std::string& rel : gone) {
    seal_removal(engine, rel, std::string(BY_TOUR), std::string(GONE),
                 {{"note", std::string(GONE)}, {std::string(SAMPLE), true}});
    sealed.push_back(rel);
  }
  return sealed;
}

std::size_t sealed_count(Engine& engine) { return sealed_files(engine).size(); }

void load(Engine& engine) { engine.kept().removal_authors.insert(std::string(BY_TOUR)); }

}  // namespace desktop::tour
