// The witness's part of the gate: the pin relied on, the receipts and cosignatures that
// confirm its head, and the k of n rule over the sealed witnesses list.
#include "seal/gate/gate_witnessing.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <tuple>

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/evidence/cosigned_export.h"
#include "seal/evidence/receipts_check.h"

namespace seal {
namespace {

Problem witnessing_problem(const char* code, std::string message) {
  return Problem{std::move(message), std::nullopt, std::nullopt, code};
}

}  // namespace

// The pin relied on: of the entries read, the last readable pin that is not a send file.
std::optional<PinRelied> relied_on(const PinsRead& read, const std::optional<std::string>& only_name) {
  // Each match overwrites the one before, so the order of the entries decides, not the highest n:
  // with pins at n 5, 9 and 7 in that order, the one at 7 is relied on.
  std::optional<PinRelied> out;
  for (const PinEntry& e : read.entries) {
    if (!e.record) continue;
    // The size test has to come first: for a name shorter than the ten-character suffix the
    // unsigned subtraction would wrap round and compare would throw.
    if (e.name.size() >= 10 && e.name.compare(e.name.size() - 10, 10, ".send.json") == 0) continue;
    if (only_name && e.name != *only_name) continue;
    // A pin at n 0 passes here and can be relied on, though pinned_head finds no head for it.
    if (e.record->n < 0) continue;
    out = PinRelied{e.record->n, e.name, e.sha256};
  }
  return out;
}

// The contract head the ledger gives after n rows, or none: from the rows the receipts check
// read in its pass when it got that far, else read now.
std::optional<Json> pinned_head(const std::filesystem::path& ledger, const std::optional<PinRelied>& pin,
                                const Witnessed& read, LedgerCopy& copy) {
  // n counts rows, so the last row a pin covers has index n - 1: a pin at n 5 needs row 4, and one
  // at n 0 has no row to take a head from.
  if (!pin || pin->n < 1) return std::nullopt;
  try {
    std::int64_t count = 0;
    std::map<std::int64_t, LedgerLine> rows;
    if (read.ledger_lines) {
      count = *read.ledger_lines;
      // When the receipts check counted the lines but kept no such row, the map stays empty and
      // the lookup below ends in no head; the ledger is not read a second time.
      if (auto it = read.rows.find(pin->n - 1); it != read.rows.end()) rows.insert(*it);
    } else {
      std::tie(count, rows) = ledger_rows_at(ledger, {pin->n - 1}, &copy);
    }
    if (count < pin->n) return std::nullopt;
    auto it = rows.find(pin->n - 1);
    if (it == rows.end()) return std::nullopt;
    return head_after(pin->n, row_of(it->second));
  } catch (const std::exception&) {
    // A failed read ends as no head rather than an exception. Without a head no vote is counted,
    // so where a list asks for at least one, the k of n rule reports the shortfall.
    return std::nullopt;
  }
}

Witnessing witnessing(StoreCore& store, const GateRequest& r, const std::string& ns,
                      const std::optional<WitnessesList>& list, const std::optional<PinRelied>& pin, LedgerCopy& copy) {
  Witnessing out;
  std::optional<Json> head;
  std::vector<Json> heads;
  std::vector<Confirmation> confirmations;
  {
    // The lock is held to the end of this block, so the receipts, the head and the cosignatures
    // are read under one hold; the tally after it uses only values already taken out.
    auto hold = store.locked();
    std::vector<std::int64_t> pin_row;
    // Asking the receipts check for the pin's last row lets pinned_head use that pass instead of
    // reading the ledger again.
    if (pin && pin->n >= 1) pin_row.push_back(pin->n - 1);
    // The request must have receipts, statement and witness_key_id set by now, since they are
    // dereferenced without a test.
    Witnessed w = check_receipts(store.ledger(), *r.receipts, *r.statement, *r.witness_key_id, ns, pin_row, &copy);
    out.receipts = std::move(w.problems);
    heads = std::move(w.heads);
    // The problems and heads of w have been moved out by this point; pinned_head uses only its
    // ledger_lines and rows, which are untouched.
    head = pinned_head(store.ledger(), pin, w, copy);
    if (r.witness_export) {
      std::optional<std::string> public_key;
      try {
        const Json s = read_statement(read_canonical_file(*r.statement, STATEMENT_FILE));
        // The key is taken only from a statement whose key_id is the one asked for; otherwise
        // public_key stays empty and the cosignatures are not checked.
        if (s["key_id"] == *r.witness_key_id) public_key = from_hex(s["public_key"].get<std::string>());
      } catch (const std::exception&) {
        // The receipts check has said why the statement cannot be used.
      }
      if (public_key) {
        const Moment now = store.clock ? store.clock() : utc_now();
        const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
        std::vector<NoteKey> cosigners;
        if (list) cosigners = list->cosigners;
        Cosigned c = check_cosigned(*r.witness_export, ns, *r.witness_key_id, *public_key, store.ledger(), cosigners,
                                    seconds, head);
        out.cosigned = std::move(c.problems);
        confirmations = std::move(c.confirmations);
      }
    }
  }
  for (const Confirmation& c : confirmations)
    out.counted.push_back(
        CosignedEntry{c.index, c.key_id, c.name, static_cast<std::int64_t>(c.tree_size), c.witness_seq});
  if (!list) return out;
  // A lowered list is reported but does not end the check: the votes are still counted below,
  // against the higher k.
  if (list->lowered)
    out.k_of_n.push_back(witnessing_problem(
        codes::WITNESSES_LOWERED, "the store's witnesses list at row " + std::to_string(list->row) + " has k " +
                                      std::to_string(list->k) + ", below the k " + std::to_string(list->lowered->k) +
                                      " sealed at row " + std::to_string(list->lowered->row) +
                                      "; the sealed k is a floor, so the lower list is never in force"));
  // A pin at n holds rows 0 to n - 1, so a list sealed at row 7 needs a pin at n 8 or more; n 7
  // stops one row short. A head exists only when there is a pin, which makes pin safe to
  // dereference here.
  if (head && pin->n <= list->row)
    out.k_of_n.push_back(
        witnessing_problem(codes::WITNESSES_AFTER_PIN,
                           "the store's witnesses list in force was sealed at row " + std::to_string(list->row) +
                               ", but the pin the gate relies on holds only rows 0 to " + std::to_string(pin->n - 1) +
                               "; no vote can be for a list sealed after its pin, so pin again and ask again"));
  // A set of key ids, so a key that confirms the head more than once still has one vote.
  std::set<std::string> votes;
  if (head &&
      std::find(list->witness_ids.begin(), list->witness_ids.end(), *r.witness_key_id) != list->witness_ids.end()) {
    // A receipt's head counts only when both n and chain equal the pin's; a receipt for any other
    // n adds no vote, and several matching ones add a single vote.
    for (const Json& h : heads)
      if (h.is_object() && h.value("n", Json()) == (*head)["n"] && h.value("chain", Json()) == (*head)["chain"])
        votes.insert(*r.witness_key_id);
  }
  if (head)
    for (const Confirmation& c : confirmations) votes.insert(sha256_hex(c.public_key));
  // The floor wins over the list in force: with k 1 now and 2 sealed earlier, 2 votes are needed,
  // and a single one gives NOT_WITNESSED.
  std::int64_t needed = list->k;
  if (list->lowered && list->lowered->k > needed) needed = list->lowered->k;
  if (static_cast<std::int64_t>(votes.size()) < needed) {
    const std::string what =
        head ? "the pin's head at n " + std::to_string(pin->n) : std::string("the pin's head, and there is none");
    const std::string hint =
        !r.witness_export && !list->cosigners.empty()
            ? "; the list names cosigners, whose cosignatures are read from the witness export, and none was named"
            : "";
    out.k_of_n.push_back(witnessing_problem(
        codes::NOT_WITNESSED, "the store sealed " + std::to_string(list->n) + " witnesses at row " +
                                  std::to_string(list->row) + " and needs " + std::to_string(needed) +
                                  " of them, but " + std::to_string(votes.size()) + " confirmed " + what + hint));
  }
  return out;
}

}  // namespace seal
