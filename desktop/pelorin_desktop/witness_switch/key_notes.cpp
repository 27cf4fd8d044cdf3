/*
 * Keeps and judges the sealed notes about the person's witness key. Readers take a note only
 * through believed(), then check it against the key path that key_file gives now, so a note that
 * has gone out of step counts as no note. key_id_kept is the base for the copy note and for
 * another_key_made, which also walks the ledger's older rows. Saving the key id has to come before
 * saving the copy note, because the copy note records whichever id is kept at that moment. The
 * last two functions deal with settings: recognising those in force before an Off, and filling in
 * the switch's own.
 */
#include "desktop/pelorin_desktop/witness_switch/key_notes.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/witness_switch/key_folder.h"
#include "seal/public/helpers.h"

namespace desktop::pins {
namespace {

// The note, when believed: the live file equal to its sealed copy, written last by the person,
// a JSON object.
std::optional<nlohmann::json> believed(Engine& engine, std::string_view rel) {
  // A failure in the ledger, the file or the JSON ends as "no note", so callers handle one empty
  // result and need no catch for it.
  try {
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return std::nullopt;
    const KeptLook look = look_at_kept(engine, *rows, rel);
    // All three are needed: a sealed row exists, the person wrote the newest one, and the live
    // file equals its sealed copy. A note edited by hand after sealing fails the last test.
    if (look.newest == nullptr || look.newest->by() != BY_PERSON || !look.equal) return std::nullopt;
    const std::optional<std::string> bytes = pin_file_bytes(engine.root() / rel, rel);
    if (!bytes) return std::nullopt;
    nlohmann::json value = strict_json(*bytes);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

// Every sealed row for the file, oldest first; empty when the ledger cannot be read.
std::vector<const LedgerRow*> rows_on(const std::vector<LedgerRow>& rows, std::string_view rel) {
  // The pointers lead into the caller's rows, so that vector must outlive the result and must not
  // be resized meanwhile.
  std::vector<const LedgerRow*> found;
  for (const LedgerRow& row : rows) {
    if (row.path() == rel) found.push_back(&row);
  }
  return found;
}

// Sorted keys and a fixed layout make equal notes give equal bytes. another_key_made relies on
// this when it compares digests.
std::string note_bytes(const nlohmann::json& note) { return dump_json(note, SORTED_LINE) + "\n"; }

}  // namespace

std::optional<std::string> key_id_kept(Engine& engine, System system) {
  const std::optional<nlohmann::json> note = believed(engine, KEY_FILE);
  if (!note) return std::nullopt;
  const auto key = note->find("key");
  const auto id = note->find("key_id");
  if (key == note->end() || id == note->end() || !key->is_string() || !id->is_string()) return std::nullopt;
  // The path is part of the match: if the engine folder moves, key_file gives another path and the
  // old note no longer vouches for a key.
  if (key->get_ref<const std::string&>() != key_file(engine.root(), system).string()) return std::nullopt;
  if (!lower_hex64(id->get_ref<const std::string&>())) return std::nullopt;
  return id->get<std::string>();
}

bool key_made_before(Engine& engine) {
  try {
    const LedgerRows rows = sealed_rows(engine);
    // Any row counts, whoever wrote it and whatever the live file says now, so this can be true
    // while key_id_kept gives none.
    return rows && newest_row_on(*rows, KEY_FILE) != nullptr;
  } catch (...) {
    caught_expected();
    return false;
  }
}

bool another_key_made(Engine& engine, System system) {
  const std::optional<std::string> kept = key_id_kept(engine, system);
  try {
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return false;
    const std::vector<const LedgerRow*> on = rows_on(*rows, KEY_FILE);
    // With no believed id there is nothing to compare with, so a single sealed row is enough to
    // say yes.
    if (!kept) return !on.empty();
    // The note for the kept id is built again and its digest compared with each row's. Rows for
    // ids A then B, with B kept, give true at A's row; rows A and A give false.
    const std::string digest = seal::sha256_hex(key_note_bytes(engine, *kept, system));
    for (const LedgerRow* row : on) {
      const std::optional<std::string_view> sha = row->sha256();
      if (sha && *sha != digest) return true;
    }
    return false;
  } catch (...) {
    caught_expected();
    return false;
  }
}

// Both the sealing and the digest comparison use these bytes. Changing a field or the layout would
// make rows sealed earlier look like another key's.
std::string key_note_bytes(Engine& engine, const std::string& key_id, System system) {
  return note_bytes({{"key", key_file(engine.root(), system).string()}, {"key_id", key_id}, {"v", 1}});
}

void save_key_id(Engine& engine, const std::string& key_id, System system) {
  // Sealed under BY_PERSON because believed() turns down a note whose newest row has another
  // writer.
  seal_now(engine, std::string(KEY_FILE), key_note_bytes(engine, key_id, system), std::string(BY_PERSON),
           {{"note", KEY_NOTE}});
}

bool copy_saved(Engine& engine, System system) {
  const std::optional<nlohmann::json> note = believed(engine, COPY_FILE);
  if (!note) return false;
  const std::optional<std::string> kept = key_id_kept(engine, system);
  // No kept id becomes JSON null, the same value save_copy_said writes, so the two match. Once an
  // id is kept, a copy note holding null stops counting.
  const nlohmann::json kept_id = kept ? nlohmann::json(*kept) : nlohmann::json();
  // The null defaults make a missing field fail its comparison. contains comes before the []
  // because reading a missing key from a const JSON object that way is undefined.
  return note->value("saved", nlohmann::json()) == true &&
         note->value("key", nlohmann::json()) == key_file(engine.root(), system).string() && note->contains("key_id") &&
         (*note)["key_id"] == kept_id;
}

void save_copy_said(Engine& engine, System system) {
  const std::optional<std::string> kept = key_id_kept(engine, system);
  const nlohmann::json note = {{"key", key_file(engine.root(), system).string()},
                               {"key_id", kept ? nlohmann::json(*kept) : nlohmann::json()},
                               {"saved", true},
                               {"v", 1}};
  seal_now(engine, std::string(COPY_FILE), note_bytes(note), std::string(BY_PERSON), {{"note", COPY_NOTE}});
}

bool same_as_before_off(Engine& engine, const Settings& settings) {
  try {
    if (settings_trusted(engine)) return false;
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return false;
    const std::vector<const LedgerRow*> on = rows_on(*rows, PINNING_FILE);
    // The row before the newest is read below by index size - 2, which would wrap round with fewer
    // than two rows.
    if (on.size() < 2) return false;
    const std::optional<std::string> live = pin_file_bytes(engine.root() / PINNING_FILE, PINNING_FILE);
    if (!live) return false;
    const nlohmann::json off = {{"off", true}, {"v", SETTINGS_FORM}};
    if (strict_json(*live) != off) return false;
    // Only the row just before the newest is compared. With rows S1, S2, off, index 3 - 2 = 1
    // picks S2, so turning on with S1 gives false.
    const LedgerRow& before = *on[on.size() - 2];
    return before.by() == BY_PERSON && before.sha256() == seal::sha256_hex(settings_bytes(settings));
  } catch (...) {
    caught_expected();
    return false;
  }
}

Settings settings_for(Engine& engine, const SwitchBuild& build, const std::filesystem::path& program) {
  // The program path goes in as a one-element array of command words, so a space in the path does
  // not split it.
  return check_settings(engine, build.ours.url, nlohmann::json::array({program.string()}),
                        key_file(engine.root(), build.system).string(), build.ours.key_id, build.system);
}

}  // namespace desktop::pins
