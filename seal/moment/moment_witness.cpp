/*
 * Works out how far signatures from outside back the row at one index. It picks, from the heads
 * the named witness signed, one that holds the row, and when an export is given it checks the
 * cosignatures for that same head. A disagreement at either step sets red and returns at once,
 * while settings that cannot be used throw Refused.
 */
#include "seal/moment/moment_witness.h"

#include <chrono>
#include <set>

#include "seal/contract/contract_objects.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/sha256.h"
#include "seal/evidence/cosigned_export.h"
#include "seal/evidence/receipts_check.h"
#include "seal/evidence/witness_settings.h"
#include "seal/store/store.h"
#include "seal/store/witnesses_list.h"

namespace seal::moment {

WitnessLayer witness_layer(StoreCore& store, std::int64_t index, const CheckRequest& r) {
  WitnessLayer out;
  WitnessSettings settings{r.receipts, r.statement, r.witness_key_id, std::nullopt, std::nullopt};
  if (r.witness_export) settings.witness_export = r.witness_export->string();
  if (!r.statement || !r.witness_key_id)
    if (auto reason = receipts_usable(r.receipts, r.statement, r.witness_key_id, store.root)) throw Refused(*reason);
  const std::string ns = witness_settings(store.root, store.ledger(), settings);
  if (ns.empty()) throw Refused("the store has sealed no namespace, so its receipts cannot be told apart");
  const std::string key16 = r.witness_key_id->substr(0, 16);
  std::optional<Json> head;
  {
    auto hold = store.locked();
    Witnessed w = check_receipts(store.ledger(), *r.receipts, *r.statement, *r.witness_key_id, ns);
    for (const Problem& p : w.problems) {
      // Only a disagreement turns the receipt RED. Other problems become lines to show, and
      // NOT_WITNESSED is passed over, since a missing head already leaves the count at 0.
      if (p.code == "RECEIPT_DISAGREES") {
        out.red = "the witness's receipt disagrees with the record: " + shown(p.line());
        return out;
      }
      if (p.code != "NOT_WITNESSED") out.lines.push_back("witness: " + shown(p.line()));
    }
    for (const Json& h : w.heads) {
      const auto n = h.value("n", Json());
      // A head of n rows holds rows 0 to n - 1, so for index 7 a head of 7 is skipped and a head
      // of 8 will do.
      if (!n.is_number_integer() || n.get<std::int64_t>() <= index) continue;
      // Keeps the smallest head that holds the row: of heads 12, 9 and 20 for index 7, the one of
      // 9.
      if (!head || n.get<std::int64_t>() < (*head)["n"].get<std::int64_t>()) head = h;
    }
  }
  if (!head) return out;
  const std::int64_t n = (*head)["n"].get<std::int64_t>();
  out.lines.push_back("witness " + key16 + " signed for the head of " + std::to_string(n) + " rows, which holds row " +
                      std::to_string(index));
  out.witnesses = 1;
  if (!r.witness_export) return out;
  std::string public_key;
  try {
    const Json s = read_statement(read_canonical_file(*r.statement, STATEMENT_FILE));
    public_key = from_hex(s["public_key"].get<std::string>());
  } catch (const std::exception&) {
    return out;
  }
  const std::optional<WitnessesList> list = sealed_witnesses(store.ledger());
  std::vector<NoteKey> cosigners;
  if (list) cosigners = list->cosigners;
  const Moment now = store.clock ? store.clock() : utc_now();
  const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  Cosigned c;
  {
    auto hold = store.locked();
    // Passing head ties the cosignatures to the head chosen above, not to another one in the
    // export.
    c = check_cosigned(*r.witness_export, ns, *r.witness_key_id, public_key, store.ledger(), cosigners, seconds, head);
  }
  if (!c.problems.empty()) {
    out.red = "an outside cosignature does not agree: " + shown(c.problems.front().line());
    return out;
  }
  // Counts keys, not confirmations: two confirmations under one key give two lines but add one
  // witness.
  std::set<std::string> keys;
  for (const Confirmation& conf : c.confirmations) {
    out.lines.push_back("cosigned by " + shown(conf.name) + " for the witness's log at size " +
                        std::to_string(conf.tree_size));
    keys.insert(conf.public_key);
  }
  out.witnesses += static_cast<std::int64_t>(keys.size());
  return out;
}

}  // namespace seal::moment
