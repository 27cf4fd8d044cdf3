/*
 * Settles which namespace a store's first row seals by weighing the names that pins and receipts
 * carry against the evidence tying them to this ledger. witness_folders yields the two folders in
 * the form the other functions take. given_namespace tests a caller's name against the witnessed
 * ones, while namespace_to_seal takes the one believed name or falls back to the store folder's. A
 * conflict ends in Refused, with a sentence that says what to do next.
 */
#include "seal/store/first_namespace.h"

#include <set>

#include "seal/core/refused.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/store_layout.h"

namespace seal {
namespace {

// The set hands names over in sorted order, so the same names give the same sentence: b and a
// become "a, b".
std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// A size that cannot be read, as for a missing file, counts as no bytes instead of throwing.
bool ledger_has_bytes(const std::filesystem::path& ledger) {
  std::error_code ec;
  auto size = std::filesystem::file_size(ledger, ec);
  return !ec && size > 0;
}

// The first folder always ends up set, because the last step falls back to the store's own;
// receipts have no such fallback and may stay empty.
WitnessFolders witness_folders(const StoreCore& store) {
  std::optional<std::filesystem::path> pins = store.pins_dir;
  if (!pins) pins = store.settings_or_unset().pins;
  if (!pins) pins = StoreLayout{store.root}.pins();
  std::optional<std::filesystem::path> receipts = store.receipts_dir;
  if (!receipts) receipts = store.settings_or_unset().receipts;
  return {pins, receipts};
}

NamespaceChoice given_namespace(const std::string& name, const std::optional<std::filesystem::path>& pins,
                                const std::optional<std::filesystem::path>& receipts) {
  if (!is_namespace(std::string_view(name)))
    throw Refused("the namespace '" + name +
                  "' must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a "
                  "letter or digit");
  std::set<std::string> others;
  // Neither the ledger nor a witness key is consulted here, so one file under another name is
  // enough to refuse: with names a and b found, giving a is refused over b.
  for (const auto& [ns, files] : witnessed_namespaces(pins, receipts))
    if (ns != name) others.insert(ns);
  if (!others.empty())
    throw Refused("the store has been witnessed under " + joined(others) + ", not " + name + "; seal namespace " +
                  name + " --move moves it and records the move");
  return {name, "given"};
}

std::string several_namespaces_sentence(const NamedFiles& believed) {
  std::set<std::string> names;
  for (const auto& [ns, files] : believed) names.insert(ns);
  return "the pins and receipts kept for this store name " + std::to_string(names.size()) + " namespaces, " +
         joined(names) +
         ", so the seal cannot tell which one the store has been witnessed under; keep only that one's pins and "
         "receipts in the folders, then try again";
}

// Sorts the files behind the unproven names into two groups, because each needs a different
// remedy, and adds a clause only for a group that has files.
std::string unproven_sentence(const WitnessEvidence& evidence, const std::set<std::string>& unproven,
                              const std::string& name, bool move) {
  std::set<std::filesystem::path> need(evidence.need_witness.begin(), evidence.need_witness.end());
  std::set<std::string> no_key, need_witness;
  for (const auto& ns : unproven) {
    auto it = evidence.named.find(ns);
    // A name without an entry in the evidence adds no files, but it still appears in the opening
    // words.
    if (it == evidence.named.end()) continue;
    for (const auto& file : it->second) (need.count(file) ? need_witness : no_key).insert(file.string());
  }
  std::string out = "pins or receipts kept for this store name " + joined(unproven) + ", not " + name +
                    ", and none of them shows this ledger was witnessed under it";
  if (!no_key.empty())
    out += "; no witness key could prove " + joined(no_key) +
           ": move them out of their folder, or name a pins and receipts folder that holds only this store's";
  if (!need_witness.empty())
    out += "; " + joined(need_witness) +
           " read as receipts for this ledger and need the witness that signed them: seal namespace NAME --receipts "
           "DIR --witness-key-id HEX checks them";
  if (move)
    out +=
        "; or seal namespace NAME, without --move, names the store's namespace yourself; nothing is sealed until "
        "then; a move row needs a pin or receipt that proves the old name";
  else
    out += "; or seal namespace NAME names the store's namespace yourself; nothing is sealed until then";
  return out;
}

// An empty result means nothing was proven. Names that are merely unproven are not refused here,
// unlike in namespace_to_seal.
NamedFiles believed_namespaces(const StoreCore& store, const std::optional<std::filesystem::path>& pins,
                               const std::optional<std::filesystem::path>& receipts) {
  WitnessEvidence evidence = witness_evidence(pins, receipts, store.ledger(), store.witness_key_id);
  if (evidence.believed.size() > 1) throw Refused(several_namespaces_sentence(evidence.believed));
  return evidence.believed;
}

NamespaceChoice namespace_to_seal(const StoreCore& store, const std::optional<std::filesystem::path>& pins,
                                  const std::optional<std::filesystem::path>& receipts) {
  WitnessEvidence evidence = witness_evidence(pins, receipts, store.ledger(), store.witness_key_id);
  if (evidence.believed.size() > 1) throw Refused(several_namespaces_sentence(evidence.believed));
  // More than one believed name was refused above, so begin() is the only entry.
  NamespaceChoice choice = evidence.believed.empty() ? NamespaceChoice{folder_namespace(store.root), "folder"}
                                                     : NamespaceChoice{evidence.believed.begin()->first, "found"};
  // Unproven names matter only once the ledger has bytes; with an empty or missing ledger the
  // choice stands despite them.
  if (ledger_has_bytes(store.ledger())) {
    std::set<std::string> unproven;
    // A name equal to the choice needs no proof: if the choice is a and the unproven names are a
    // and b, only b is refused.
    for (const auto& [ns, files] : evidence.named)
      if (!evidence.believed.count(ns) && ns != choice.name) unproven.insert(ns);
    if (!unproven.empty()) throw Refused(unproven_sentence(evidence, unproven, choice.name));
  }
  return choice;
}

}  // namespace seal
