#pragma once
// The names inside a store folder, in one place: every file that needs the ledger, the notes
// folder, the day folds, the old versions, the quarantine, the old in-store lock file, the
// trim log or the store's own pins folder asks the store's layout for it.
#include <filesystem>

#include "seal/public/values/rows.h"
#include "seal/store/note_path.h"

namespace seal {

inline constexpr const char* PINS_DIR = "pins";
inline constexpr const char* TRIM_LOG = "versions_trimmed.jsonl";

struct StoreLayout {
  std::filesystem::path root;

  std::filesystem::path ledger() const { return root / LEDGER_FILE; }
  std::filesystem::path notes() const { return root / NOTES_DIR; }
  std::filesystem::path folds() const { return root / FOLDS_FILE; }
  std::filesystem::path versions() const { return root / VERSIONS_DIR; }
  std::filesystem::path quarantine() const { return root / QUARANTINE_DIR; }
  // The lock file older builds kept inside the store; taken when there, never made.
  std::filesystem::path old_lock() const { return root / LOCK_FILE; }
  // The log of old versions trimmed.
  std::filesystem::path trim_log() const { return root / TRIM_LOG; }
  // The store's own pins folder, used when neither the caller nor a setting names one.
  std::filesystem::path pins() const { return root / PINS_DIR; }
};

}  // namespace seal
