#include "seal/witness/pin_step.h"

#include "seal/contract/contract_error.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/namespace_for.h"
#include "seal/core/refused.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/first_namespace.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/switch_sealing.h"
#include "seal/tree/hash_tree.h"
#include "seal/verify/fold_checks.h"
#include "seal/witness/pin_files.h"

namespace seal {
namespace {

// Anything but an object has no chain.
bool readable_with_chain(const Json& row) {
  if (!row.is_object()) return false;
  const auto chain = row.find("chain");
  return chain != row.end() && chain->is_string();
}

Json member_or_null(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// The ledger's last line; none for an empty or missing ledger.
std::optional<LastLine> ledger_last_line(const std::filesystem::path& ledger) {
  const UniqueFd fd = open_ledger_to_read(ledger);
  if (!fd) return std::nullopt;
  return last_line_of(fd.get());
}

}  // namespace

Json pin_record(const PinSnapshot& s, const std::string& ns, const std::optional<CheckpointMark>& checkpoint) {
  const std::string tip = "the ledger tip, row " + std::to_string(s.n - 1) + ", ";
  if (s.n > 0 && (!s.last_row || !readable_with_chain(*s.last_row)))
    throw Refused(tip + "is not a readable row with a chain, so no pin was written, run verify");
  Json head;
  try {
    head = head_after(s.n, s.last_row);
  } catch (const ContractError&) {
    throw Refused(tip +
                  "does not give a head: its chain is not the start of its own digest, so no pin was written, "
                  "run verify");
  }
  Json record{{"at", s.at},    {"head", head},    {"issued_at", s.at.substr(0, 19) + "Z"},
              {"kind", "pin"}, {"namespace", ns}, {"root", s.root},
              {"root_n", s.n}, {"v", 1}};
  if (s.last_fold)
    record["fold"] = Json{{"day", member_or_null(*s.last_fold, "day")},
                          {"digest", member_or_null(*s.last_fold, "digest")},
                          {"chain", member_or_null(*s.last_fold, "chain")}};
  if (checkpoint)
    record["checkpoint"] = Json{{"at", checkpoint->at},
                                {"prefix", checkpoint->prefix},
                                {"sha256", checkpoint->sha256},
                                {"size", checkpoint->size}};
  if (!normal(record)) {
    if (s.last_fold)
      throw Refused("fold " + std::to_string(s.last_fold_index) +
                    ", the latest fold, is not a readable fold, so no pin was written, run verify");
    throw Refused("the pin would not be readable, so no pin was written, run verify");
  }
  return record;
}

PinKept keep_pin(const Json& record, const std::filesystem::path& pins_folder, Sink* sink, bool point) {
  DirectorySink alone(pins_folder);
  const std::filesystem::path path = (sink ? *sink : alone).put(record);
  if (point && real_path(path.parent_path()) == real_path(pins_folder)) {
    try {
      write_pointer(pins_folder, path.filename().string(), read_plain_file(path));
    } catch (const std::exception&) {
      // The pin stands; the next pin writes the pointer again.
    }
  }
  return PinKept{path, record};
}

namespace {

// The snapshot over a tree the caller brought up to date under the lock it holds.
PinSnapshot snapshot_over(StoreCore& store, const Tree& tree) {
  PinSnapshot s;
  const std::vector<FoldLine> folds = read_folds(store.folds);
  s.at = store.now_ts();
  if (!folds.empty()) {
    s.last_fold = folds.back() ? *folds.back() : Json(nullptr);
    s.last_fold_index = static_cast<std::int64_t>(folds.size()) - 1;
  }
  s.n = tree.size();
  s.root = tree.root();
  if (std::optional<LastLine> last = ledger_last_line(store.ledger()))
    if (!last->too_long)
      if (const LedgerLine line = LedgerLine::of(last->bytes); line.row) s.last_row = line.row->json();
  return s;
}

}  // namespace

PinSnapshot snapshot_locked(StoreCore& store) {
  // The root from the store's cached leaves, which hash only the rows added since the last
  // read; the last row from the ledger's end alone.
  return snapshot_over(store, store.refresh_leaves());
}

PinKept pin(StoreCore& store, const PinOptions& options) {
  std::optional<std::string> given = options.ns;
  if (!given && options.sink) given = options.sink->sink_namespace();
  const std::filesystem::path pins_folder = options.pins_folder ? *options.pins_folder : default_pins_dir(store);
  Json record;
  {
    const StoreCore::Hold hold = store.locked();
    std::optional<SealedNamespace> sealed = sealed_namespace(store);
    if (!sealed && ledger_has_bytes(store.ledger())) {
      // A store with rows and no namespace seals one first; those rows stand even when the
      // pin is refused below, and the pin's head covers them.
      const std::optional<std::filesystem::path> receipts = witness_folders(store).second;
      const std::string name = given ? *given : namespace_to_seal(store, pins_folder, receipts).name;
      seal_namespace_held(store, hold, name, {.folders = WitnessFolders{pins_folder, receipts}});
      sealed = sealed_namespace(store);
    }
    const std::string ns = namespace_for(sealed ? std::optional(sealed->name) : std::nullopt, given);
    // Reading the namespace brought the leaf cache up to the ledger's end under this hold,
    // and nothing was appended since, so its tree is the one to pin: bringing it up to date
    // again would only read every byte a second time to find nothing new.
    record = pin_record(snapshot_over(store, store.leaves()->tree), ns, options.checkpoint);
  }
  return keep_pin(record, pins_folder, options.sink, options.point);
}

std::filesystem::path default_pins_dir(const StoreCore& store) { return *witness_folders(store).first; }

}  // namespace seal
