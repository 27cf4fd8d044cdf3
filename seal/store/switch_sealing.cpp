#include "seal/store/switch_sealing.h"

#include <set>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/store/first_namespace.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/witnesses_list.h"

namespace seal {
namespace {

void refuse_bad_name(const std::string& name) {
  if (!is_namespace(std::string_view(name)))
    throw Refused("the namespace '" + name +
                  "' must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a "
                  "letter or digit");
}

// Appends the pause row and then its resume with the same reason; each is checked to fit
// before anything is appended.
std::pair<Row, Row> pause_and_resume(StoreCore& store, const StoreCore::Hold& hold, NewRow pause,
                                     const std::string& reason) {
  pause.set_ts(store.now_ts());
  pause.set("kind", KIND_PAUSE).set("reason", reason);
  NewRow resume(RowKind::resume, store.now_ts());
  resume.set("reason", reason);
  fits(pause);
  fits(resume);
  store.append(hold, pause);
  resume.set_ts(store.now_ts());
  store.append(hold, resume);
  return {pause.json(), resume.json()};
}

}  // namespace

std::pair<Row, Row> seal_namespace(StoreCore& store, const std::string& name, const SealNamespaceOptions& options) {
  refuse_bad_name(name);
  auto hold = store.locked();
  return seal_namespace_held(store, hold, name, options);
}

std::pair<Row, Row> seal_namespace_held(StoreCore& store, const StoreCore::Hold& hold, const std::string& name,
                                        const SealNamespaceOptions& options) {
  refuse_bad_name(name);
  store.mend_tail(hold);
  std::optional<SealedNamespace> in_force = sealed_namespace(store.ledger());
  if (in_force && in_force->name == name) throw Refused("the store already sealed its namespace as " + name);

  std::optional<std::string> believed_name;
  std::size_t believed_files = 0;
  if (!in_force) {
    auto [pins, receipts] = options.folders ? *options.folders : witness_folders(store);
    WitnessEvidence evidence = witness_evidence(pins, receipts, store.ledger(), store.witness_key_id);
    if (evidence.believed.size() > 1) throw Refused(several_namespaces_sentence(evidence.believed));
    if (evidence.believed.size() == 1) {
      believed_name = evidence.believed.begin()->first;
      believed_files = evidence.believed.begin()->second.size();
    }
    std::set<std::string> unproven;
    for (const auto& [ns, files] : evidence.named)
      if (!evidence.believed.count(ns) && ns != name) unproven.insert(ns);
    if (!unproven.empty() && options.move && !believed_name)
      throw Refused(unproven_sentence(evidence, unproven, name, true));
  }

  std::optional<std::string> old = in_force ? std::optional<std::string>(in_force->name) : believed_name;
  if (old && *old != name && !options.move) {
    std::string why = in_force ? "the store sealed its namespace as " + *old
                               : "the store has been witnessed under " + *old + ", and " +
                                     std::to_string(believed_files) + " pins and receipts are kept under it";
    throw Refused(why + "; sealing " + name + " would leave them behind, so give --move to move the store to " + name +
                  " and record the move");
  }
  if (store.paused()) throw Refused("the store is paused; resume it first, then seal the namespace");

  NewRow pause;
  pause.set("namespace", name);
  std::string reason;
  if (old && *old != name) {
    pause.set("namespace_from", *old);
    reason = "namespace moved from " + *old + " to " + name;
  } else if (old) {
    reason = "namespace sealed as " + name + ", the one its pins and receipts name";
  } else {
    reason = "namespace sealed as " + name + "; no pin or receipt named one";
  }
  return pause_and_resume(store, hold, std::move(pause), reason);
}

std::pair<Row, Row> seal_witnesses(StoreCore& store, const std::vector<std::string>& keys, std::int64_t k) {
  Json value = {{"k", k}, {"keys", keys}, {"n", static_cast<std::int64_t>(keys.size())}};
  WitnessesList list = read_witnesses(value);
  auto hold = store.locked();
  store.mend_tail(hold);
  if (std::optional<WitnessesList> current = sealed_witnesses(store.ledger())) {
    if (current->k == list.k && current->keys == list.keys)
      throw Refused("the store already sealed these witnesses, k " + std::to_string(list.k) + " of " +
                    std::to_string(list.n));
    KFloor floor = current->lowered ? *current->lowered : KFloor{current->row, current->k};
    if (current->lowered || current->k > list.k)
      throw Refused("the sealed k is a floor: row " + std::to_string(floor.row) + " sealed k " +
                    std::to_string(floor.k) + ", so a list with k " + std::to_string(list.k) + " may not follow it");
  }
  if (store.paused()) throw Refused("the store is paused; resume it first, then seal the witnesses");
  const std::string reason = "witnesses sealed: k " + std::to_string(list.k) + " of " + std::to_string(list.n);
  NewRow pause;
  pause.set("witnesses", value);
  return pause_and_resume(store, hold, std::move(pause), reason);
}

}  // namespace seal
