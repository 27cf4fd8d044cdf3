/*
 * Checks the witness settings and then settles the namespace they go with, throwing Refused at the
 * first problem. The receipts are judged before the export, which depends on them, and both before
 * the ledger's sealed namespace is asked for.
 */
#include "seal/evidence/witness_settings.h"

#include <system_error>

#include "seal/contract/namespace_for.h"
#include "seal/core/refused.h"
#include "seal/evidence/receipts_check.h"
#include "seal/platform/inside.h"
#include "seal/store/first_namespace.h"
#include "seal/store/namespace_rows.h"

namespace seal {

std::string witness_settings(const std::filesystem::path& store_root, const std::filesystem::path& ledger,
                             const WitnessSettings& s, LedgerCopy* copy) {
  if (auto reason = receipts_usable(s.receipts, s.statement, s.witness_key_id, store_root)) throw Refused(*reason);
  if (s.witness_export) {
    if (!s.receipts)
      throw Refused(
          "a witness export needs the receipts, the witness's statement and its key_id named with them; the "
          "cosignatures in it are of that witness's log");
    if (s.witness_export->empty()) throw Refused("the witness export must name a folder, not an empty path");
    std::error_code ec;
    // With ec passed, a path that cannot be examined does not throw; it counts as no folder.
    if (!std::filesystem::is_directory(*s.witness_export, ec))
      throw Refused("there is no witness export folder at " + *s.witness_export);
    if (inside(*s.witness_export, store_root, Resolving::all_of_it))
      throw Refused("the witness export " + *s.witness_export +
                    " is inside the store root; it is kept where the ledger owner keeps the receipts, never inside the "
                    "store");
  }
  const auto sealed = sealed_namespace(ledger, copy);
  // The empty result is kept for a ledger with no bytes and no sealed or given name. If there are
  // bytes but no name, namespace_for() still decides.
  if (!sealed && !s.ns && !ledger_has_bytes(ledger)) return "";
  return namespace_for(sealed ? std::optional<std::string>(sealed->name) : std::nullopt, s.ns);
}

}  // namespace seal
