/*
 * Adds spine files missing from a folder that already has a config, sealing each one under setup's
 * name. A file that a ledger row ever named is left out, so one that was recorded and later
 * deleted does not come back by itself. The conditions are checked up front and again in decide,
 * which is handed to seal_now_decided, because the folder can change in between. Where the record
 * allows it a file gets carried-over bytes, otherwise its template.
 */
#include "desktop/pelorin_desktop/setup/ensure_spine.h"

#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/setup/spine_carry.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"

namespace desktop {
namespace {

bool anything_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Every path a ledger row ever named; none when the ledger is missing, a link or holds a line
// that cannot be read, since such a line may name any file.
std::optional<std::set<std::string>> named_paths(Engine& engine) {
  try {
    if (ledger_link_problem(engine)) return std::nullopt;
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return std::nullopt;
    std::set<std::string> named;
    for (const LedgerRow& row : *rows) {
      if (!row.readable()) return std::nullopt;
      if (const std::optional<std::string_view> path = row.path()) named.emplace(*path);
    }
    return named;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

bool marks_there(Engine& engine) { return anything_at(engine.root() / SETUP_MARK) || marker_there(engine); }

// Carrying INSTRUCTIONS.md over is allowed only in a folder whose record plainly goes on.
bool carry_allowed(Engine& engine) {
  try {
    // A mark, an empty record or a wipe each rules carrying out, and a look that throws counts as
    // a no.
    return !marks_there(engine) && !record_empty(engine) && !wipe_seen(engine);
  } catch (...) {
    caught_expected();
    return false;
  }
}

}  // namespace

std::vector<std::string> ensure_spine(Engine& engine, std::vector<std::string>* notes) {
  std::vector<std::string> added;
  const std::optional<EngineConfig> config = read_config(engine);
  if (!config) return added;
  std::vector<std::string> missing;
  for (const templates::StartingFile& file : templates::FILES) {
    for (std::string_view spine : templates::SPINE) {
      if (file.path == spine && !anything_at(engine.root() / file.path)) missing.emplace_back(file.path);
    }
  }
  if (missing.empty()) return added;
  const std::optional<std::set<std::string>> named = named_paths(engine);
  // None differs from an empty set here: an empty set lets the missing files in, while none means
  // past rows cannot be known, so nothing is added.
  if (!named) return added;
  for (const std::string& rel : missing) {
    if (named->contains(rel)) continue;
    const bool carry = carry_allowed(engine);
    std::string text;
    for (const templates::StartingFile& file : templates::FILES) {
      if (file.path == rel) text = templates::render(file.text, config->person(), config->agent());
    }
    bool skipped = false;
    bool carried = false;
    auto decide = [&]() -> std::optional<std::string> {
      const std::optional<std::set<std::string>> now = named_paths(engine);
      if (anything_at(engine.root() / rel) || !now || now->contains(rel)) {
        skipped = true;
        return std::nullopt;
      }
      // The marks are looked at again, since a setup may have begun after carry was worked out.
      if (carry && !marks_there(engine)) {
        if (std::optional<std::string> bytes = spine_bytes(engine, rel, false, true)) {
          carried = true;
          return bytes;
        }
      }
      return text;
    };
    try {
      seal_now_decided(engine, rel, decide, std::string(BY_SETUP), {{"note", std::string(SPINE_ADDED_NOTE)}});
    } catch (const Error&) {
      // decide called it off because the file or a row naming it had turned up, or the ledger
      // could no longer be read. An Error from elsewhere goes on to the caller.
      if (skipped) continue;
      throw;
    }
    added.push_back(rel);
    // Carrying was allowed but gave no bytes, so the template was used and the caller is told if
    // there is a note for it.
    if (rel == templates::SPINE[0] && carry && !carried && notes != nullptr) {
      if (const std::optional<std::string> note = template_note(engine)) notes->push_back(*note);
    }
  }
  return added;
}

}  // namespace desktop
