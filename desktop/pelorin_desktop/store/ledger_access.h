#pragma once
// What the sealing steps ask of the engine store while they hold its lock: one small
// interface, so the seal of one change, the finishing of an unfinished seal and the store
// check read as their rules do, and the store behind them is reached in one place.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "seal/public/seal.h"

namespace desktop {

class LedgerAccess {
 public:
  virtual ~LedgerAccess() = default;
  // The tree head over the ledger's rows now.
  virtual seal::Head head() = 0;
  // Mends a cut-off ledger tail.
  virtual void mend_tail() = 0;
  // The ledger's last row, or none for an empty ledger.
  virtual std::optional<nlohmann::json> tip() = 0;
  // Every row in order.
  virtual std::vector<nlohmann::json> rows() = 0;
  // Puts the note's bytes in place, keeping what was there in versions/.
  virtual void put(const std::string& path, std::string_view bytes) = 0;
  // Keeps the note's current bytes in versions/.
  virtual void keep_version_of(const std::string& path) = 0;
  // A note row of the bytes with the extra fields, not yet appended.
  virtual nlohmann::json note_row(const std::string& path, std::string_view bytes, const nlohmann::json& extra) = 0;
  // Appends the row; gives it as written.
  virtual nlohmann::json append(const nlohmann::json& row) = 0;
  // The store's time now in the ledger's form.
  virtual std::string now_ts() = 0;
  // Drops what the store remembers of the ledger.
  virtual void forget_kept() = 0;
  // Sets the ledger's one row aside into the store's quarantine, with the sealed copy the cut
  // names; gives the new folder's name. Refused (seal::Refused) with the step's sentence.
  virtual std::string set_aside_first_row(const seal::FirstRowCut& cut) = 0;
  // Moves a plain file a cut-off seal left at the note's temporary name into the store's
  // quarantine. Refused (seal::Refused) when it cannot be moved.
  virtual void set_aside_leftover(const std::string& path) = 0;
};

// Runs f with the engine store's write scope held: the process write lock, then the store's
// lock, and the store under them. Every seal of this process goes through it.
using WritingScope = std::function<void(Engine& engine, const std::function<void(LedgerAccess&)>& f)>;

// The write scope the engine's seals take: the engine store's own write scope unless a test
// installed one over a store of its own (none: the engine store's again).
void install_write_scope(Engine& engine, WritingScope scope);
void with_writing(Engine& engine, const std::function<void(LedgerAccess&)>& f);

}  // namespace desktop
