/*
 * Builds a ledger head, the row count n with a full 64-character digest, and tests a head against
 * a row or another head. Both head_after forms hash the last row's prev text and then the row
 * without its chain, one from parsed JSON and one from the row's stored text, so a change to one
 * must be made in the other. check_head_at recomputes the same digest but returns a fault where
 * head_after throws. replay and same_head compare two heads and need no row.
 */
#include "seal/contract/ledger_head.h"

#include "seal/contract/contract_objects.h"
#include "seal/core/sha256.h"
#include "seal/ledger/text_form.h"

namespace seal {
namespace {

// An unreadable line comes as null, or as no row at all.
bool readable_row(const Json& row) { return row.is_object(); }

// The -1 stands if contract_int stores nothing, and it equals no real row count.
std::int64_t n_of(const Json& head) {
  std::int64_t n = -1;
  contract_int(head.at("n"), n);
  return n;
}

// A row's chain as it stands in a sentence: its text, or its JSON form when it is no text.
std::string shown_chain(const Json& row) {
  const auto it = row.find("chain");
  if (it == row.end()) return "(absent)";
  if (it->is_string()) return it->get<std::string>();
  // The replace handler writes U+FFFD for invalid UTF-8; the default one would throw while a
  // refusal is being worded.
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string row_digest(const Json& row) {
  if (!readable_row(row)) throw ContractError("row", "is not a readable row");
  const auto prev = row.find("prev");
  if (prev == row.end() || !prev->is_string())
    throw ContractError("row.prev", "is not text, so the row has no chain digest");
  std::string text;
  try {
    text = row_texts(row).second;  // the store text form of the row without "chain"
  } catch (const std::exception&) {
    // Whatever row_texts throws becomes a ContractError, the one type check_head_at catches around
    // this call.
    throw ContractError("row", "cannot be written in the store's fixed form");
  }
  Sha256 hash;
  // The digest depends on this order, prev first and the text straight after it. prev goes in as
  // its decoded text, without JSON quotes.
  hash.update(prev->get_ref<const std::string&>()).update(text);
  return to_hex(hash.finish());
}

Json head_after(std::int64_t n, const std::optional<Json>& last_row) {
  if (n == 0) return make_head(0, ZERO_CHAIN);
  if (!last_row) throw ContractError("row", "is not a readable row");
  const std::string digest = row_digest(*last_row);
  const auto chain = last_row->find("chain");
  // The row stores 32 characters of its digest while the head carries all 64, so the two must
  // agree before the full digest becomes a head. For n 5 the row in question is row 4.
  if (chain == last_row->end() || !chain->is_string() || *chain != digest.substr(0, 32))
    throw ContractError("row.chain",
                        "row " + std::to_string(n - 1) + "'s chain is not the first 32 characters of its own digest");
  return make_head(n, digest);
}

Json head_after(std::int64_t n, const RowValue* last_row) {
  if (n == 0) return make_head(0, ZERO_CHAIN);
  if (last_row == nullptr) throw ContractError("row", "is not a readable row");
  const RowView& row = last_row->view();
  const FieldView& prev = row[Field::prev];
  if (!prev.is_text()) throw ContractError("row.prev", "is not text, so the row has no chain digest");
  // The value's text is the row's store text form, so the text without "chain" is the two
  // pieces around that member.
  Sha256 hash;
  // Either branch has to feed the bytes that the JSON form gets from the decoded prev string, or
  // the two forms would give different heads for one row.
  if (prev.plain_text())
    hash.update(prev.inner());
  else
    hash.update(prev.text());
  hash.update(row.before_chain()).update(row.after_chain());
  const std::string digest = to_hex(hash.finish());
  const FieldView& chain = row[Field::chain];
  if (!chain.text_is(std::string_view(digest).substr(0, 32)))
    throw ContractError("row.chain",
                        "row " + std::to_string(n - 1) + "'s chain is not the first 32 characters of its own digest");
  return make_head(n, digest);
}

std::optional<std::pair<std::string, std::string>> check_head_at(const Json& head, const std::optional<Json>& row) {
  const std::int64_t n = n_of(head);
  const std::string chain = head.at("chain").get<std::string>();
  const auto fault = [](std::string reason) { return std::make_pair(std::string("chain"), std::move(reason)); };
  if (n == 0) {
    if (chain == ZERO_CHAIN) return std::nullopt;
    return fault("the empty ledger's chain is 64 zeros");
  }
  const std::string at = "row " + std::to_string(n - 1);
  if (!row || !readable_row(*row)) return fault(at + " is not a readable row");
  const auto row_chain = row->find("chain");
  // The stored chain can vouch only for the head's first 32 characters. The digest recomputed
  // below settles the other 32.
  if (row_chain == row->end() || !row_chain->is_string() || *row_chain != chain.substr(0, 32))
    return fault("its first 32 characters, " + chain.substr(0, 32) + ", are not " + at + "'s chain " +
                 shown_chain(*row));
  std::string digest;
  try {
    digest = row_digest(*row);
  } catch (const ContractError& e) {
    return fault(at + ": " + e.reason());
  }
  if (digest != chain) return fault("it does not recompute from " + at + ", which gives " + digest);
  return std::nullopt;
}

std::int64_t head_n(const Json& head) {
  std::int64_t n = 0;
  contract_int(head.at("n"), n);
  return n;
}

bool same_head(const Json& a, const Json& b) noexcept {
  try {
    // Both members are looked for before at() is called, so a head lacking one compares as false
    // without an exception.
    return a.is_object() && b.is_object() && a.contains("n") && b.contains("n") && a.contains("chain") &&
           b.contains("chain") && a.at("n") == b.at("n") && a.at("chain") == b.at("chain");
  } catch (...) {
    return false;
  }
}

const char* replay(const Json& shown, const Json& current) {
  const std::int64_t shown_n = n_of(shown), current_n = n_of(current);
  // With a current n of 7, a shown 7 is decided by the chain, a shown 5 is the past, and a shown 9
  // is unknown because the caller's own ledger has not got that far.
  if (shown_n == current_n) return shown.at("chain") == current.at("chain") ? CURRENT : CHAIN_DIFFERS;
  return shown_n < current_n ? THE_PAST : UNKNOWN;
}

}  // namespace seal
