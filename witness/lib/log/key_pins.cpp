/*
 * Builds, checks and answers signed queries for the pins one key has made, and verifies such an
 * answer on the asking side. A query is signed over its text behind a domain prefix, and the
 * answer carries the SHA-256 of the query's raw text, so the two can be matched. Long lists are
 * paged: the next of one answer has the form that the after of the following query must have. An
 * index of namespace owners, kept in memory under its own lock, finds which namespaces belong to a
 * key.
 */
#include "witness/lib/log/key_pins.h"

#include <algorithm>

#include "witness/lib/contract/answers.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/log/log.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/lib/rows/usage.h"

namespace witness::key_pins {

namespace {

// Shared by each cursor refusal, so a missing slash, a bad namespace, a bad seq and an after that
// is not a string all read the same to the asker.
constexpr std::string_view kBadCursor = "must be the next of the answer before: a namespace, a slash and a seq from 1";

// Gives the number only when it lies in low to high, both ends included. A missing field, a value
// that is not an integer and one as_int64 cannot give all end as nullopt, so callers need a single
// test.
std::optional<std::int64_t> whole_from(const Json* value, std::int64_t low, std::int64_t high) {
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  auto n = value->as_int64();
  if (!n || *n < low || *n > high) return std::nullopt;
  return n;
}

}  // namespace

// The limit is written as given; check_query is what holds it to 1 to MAX_PAGE.
Json make_query(const PrivateKey& key, std::string_view witness_id, std::chrono::system_clock::time_point now,
                std::int64_t limit, const std::optional<Cursor>& after) {
  Json query = JsonObject{{"at", format_at(now)},
                          {"by", did_from_public(public_bytes(key))},
                          {"kind", Json(QUERY_KIND)},
                          {"limit", limit},
                          {"v", 1},
                          {"witness", Json(witness_id)}};
  if (after) query["after"] = cursor_text(*after);
  // Signed last, while the query has no sig yet but already has its after: a field added or
  // changed later would not be covered by the signature.
  query["sig"] = b64u_encode(witness::sign(key, std::string(QUERY_DOMAIN) + dumps(query)));
  return query;
}

// The inverse of cursor_text. The split is at the last slash, so whatever stands before it is
// judged as one namespace: "name/12" gives the namespace "name" and seq 12.
Cursor read_after(std::string_view value) {
  const auto slash = value.rfind('/');
  if (slash == std::string_view::npos) throw Refused(std::string(kBadCursor));
  const std::string_view ns = value.substr(0, slash);
  const std::string_view seq = value.substr(slash + 1);
  // At most 16 digits keeps the value far inside 64 bits, so stoll below cannot overflow. Refusing
  // a leading zero rules out seq 0 and leaves one spelling per seq: "7" passes, "07" does not.
  const bool digits = !seq.empty() && seq.size() <= 16 && seq.front() != '0' &&
                      std::all_of(seq.begin(), seq.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!log::is_namespace(ns) || !digits) throw Refused(std::string(kBadCursor));
  return Cursor{std::string(ns), std::stoll(std::string(seq))};
}

std::string cursor_text(const Cursor& cursor) { return cursor.ns + "/" + std::to_string(cursor.seq); }

// Goes from the form of the query to its signature and stops at the first refusal, which names the
// field and carries the HTTP status. On success the verdict is empty and the result holds both the
// parsed query and its bytes.
QueryCheck check_query(std::optional<std::string_view> text, std::string_view witness_id,
                       std::chrono::sys_seconds now) {
  auto refuse = [](std::string field, std::string reason, int status) {
    return QueryCheck{std::nullopt, {}, Verdict::refuse(std::move(field), std::move(reason)), status};
  };
  static constexpr std::string_view kOptional[] = {"after"};
  auto read = usage::read_signed_query(text, "key pins", MAX_QUERY, QUERY_FIELDS, kOptional);
  if (auto* refused = std::get_if<usage::QueryRefusal>(&read)) {
    return refuse(std::move(refused->field), std::move(refused->reason), refused->status);
  }
  auto& [query, bytes] = std::get<usage::SignedQuery>(read);
  // Dereferenced without a null test, here and for kind, so this relies on read_signed_query
  // refusing a query that lacks a field of QUERY_FIELDS.
  const Json& v = *query.find("v");
  if (!v.is_integer() || v.integer_text() != "1") return refuse("v", "must be the integer 1", 400);
  const Json& kind = *query.find("kind");
  if (!kind.is_string() || kind.as_string() != QUERY_KIND) {
    return refuse("kind", "must be key_pins_query; a usage query is asked at /usage", 400);
  }
  if (!whole_from(query.find("limit"), 1, MAX_PAGE)) {
    return refuse("limit", "must be a whole number from 1 to " + std::to_string(MAX_PAGE), 400);
  }
  // The cursor is parsed only to test it; the result keeps the query's own text, not the parsed
  // value.
  if (const Json* after = query.find("after")) {
    try {
      if (!after->is_string()) throw Refused(std::string(kBadCursor));
      (void)read_after(after->as_string());
    } catch (const Refused&) {
      return refuse("after", std::string(kBadCursor), 400);
    }
  }
  // QUERY_DOMAIN must be the prefix make_query signs with, or no query would verify.
  if (auto refused = usage::check_signed_query(query, QUERY_DOMAIN, witness_id, now)) {
    return refuse(std::move(refused->field), std::move(refused->reason), refused->status);
  }
  return QueryCheck{std::move(query), std::move(bytes), std::nullopt, 200};
}

// Hands out a copy, so the caller can walk it without holding the lock.
std::map<std::string, std::string> OwnerIndex::known() const {
  std::lock_guard held(lock_);
  return {owners_.begin(), owners_.end()};
}

// An owner once noted is not asked for again, which holds only while a namespace keeps its owner.
// A namespace without an owner, or whose log refuses, is not noted and so is asked again on the
// next call.
OwnerIndex::Owned OwnerIndex::owned_by(std::string_view key_id) {
  Owned out;
  for (const std::string& ns : store_.namespaces()) {
    std::optional<std::string> owner;
    {
      std::lock_guard held(lock_);
      auto at = owners_.find(ns);
      if (at != owners_.end()) owner = at->second;
    }
    if (!owner) {
      // Asked without the index's lock: the log takes the namespace's own lock.
      try {
        owner = store_.owner(ns);
      } catch (const LogRefused&) {
        out.unreadable.push_back(ns);
        continue;
      }
      if (!owner) continue;
      std::lock_guard held(lock_);
      // Another thread may have noted the same namespace since the lookup; emplace then leaves
      // that entry in place.
      owners_.emplace(ns, *owner);
    }
    if (*owner == key_id) out.names.push_back(ns);
  }
  std::sort(out.names.begin(), out.names.end());
  std::sort(out.unreadable.begin(), out.unreadable.end());
  return out;
}

// Rows must come in page order, since the last one becomes the cursor. A row whose pin has a head
// gets the pin and a fresh receipt; one without a head gets only the digest of its row.
Json make_answer(const PrivateKey& witness_key, const Json& query, std::string_view raw,
                 const std::vector<PageRow>& rows, bool more, std::string_view served_at, std::int64_t unchecked) {
  JsonArray pins;
  pins.reserve(rows.size());
  for (const PageRow& page_row : rows) {
    const Json& row = page_row.row;
    const Json* seq = row.find("seq");
    const Json* pin = row.find("pin");
    const Json* received_at = row.find("received_at");
    if (seq == nullptr || pin == nullptr || received_at == nullptr || !received_at->is_string()) {
      throw std::logic_error("a stored row without seq, pin or received_at");
    }
    const Json* head = pin->find("head");
    if (head != nullptr) {
      const auto n = seq->as_int64();
      if (!n) throw std::logic_error("a stored row whose seq is not a number");
      pins.push_back(
          JsonObject{{"namespace", Json(page_row.ns)},
                     {"pin", *pin},
                     {"receipt", contract::make_receipt(witness_key, page_row.ns, *head, *n, received_at->as_string())},
                     {"seq", *seq}});
    } else {
      pins.push_back(
          JsonObject{{"namespace", Json(page_row.ns)}, {"row_digest", answers::row_digest(row)}, {"seq", *seq}});
    }
  }
  const Json* by = query.find("by");
  if (by == nullptr || !by->is_string()) throw std::logic_error("a query without by");
  // The query names its asker by did, the answer by key id, which is the form check_answer
  // compares.
  const Json* at = query.find("at");
  Json answer = JsonObject{{"at", at != nullptr ? *at : Json()}, {"by", key_id(public_from_did(by->as_string()))},
                           {"kind", Json(ANSWER_KIND)},          {"query", sha256_hex(as_bytes(raw))},
                           {"served_at", Json(served_at)},       {"v", 1}};
  // With a last row of seq 7 in "name", next is "name/7", which read_after accepts as it stands.
  // An empty page has no row to continue from and gets no next.
  if (more && !rows.empty()) {
    answer["next"] = rows.back().ns + "/" + rows.back().row.find("seq")->integer_text();
  }
  if (unchecked > 0) answer["unchecked"] = unchecked;
  answer["pins"] = std::move(pins);
  // Signing comes after the optional next and unchecked are set, so the signature covers them too.
  return contract::sign(witness_key, answer);
}

// Throws KeyPinsError at the first mismatch and returns the pins only when all checks pass. The
// parameter by is a key id; raw must be the exact query text that was sent, as its hash is
// compared.
Json check_answer(const Json& obj, ByteView witness_public, std::string_view raw, std::string_view by,
                  std::optional<ByteView> by_public) {
  if (by_public && key_id(*by_public) != by) throw KeyPinsError("by", "the public key given is not the key that asked");
  const Json* kind = obj.is_object() ? obj.find("kind") : nullptr;
  if (kind == nullptr || !kind->is_string() || kind->as_string() != ANSWER_KIND) {
    throw KeyPinsError("kind", "the witness did not answer with its signed list of pins");
  }
  // Has to run before the unguarded dereferences of pins, key_id, query and by below.
  for (std::string_view field : ANSWER_FIELDS) {
    if (!obj.contains(field)) throw KeyPinsError(std::string(field), "the answer has no " + std::string(field));
  }
  const Json& pins = *obj.find("pins");
  if (!pins.is_array()) throw KeyPinsError("pins", "must be a list");
  const std::string witness_key_id = key_id(witness_public);
  std::size_t number = 0;
  for (const Json& entry : pins.as_array()) {
    ++number;
    const std::string name = "pin " + std::to_string(number);
    const Json* ns = entry.is_object() ? entry.find("namespace") : nullptr;
    const Json* seq = entry.is_object() ? entry.find("seq") : nullptr;
    if (ns == nullptr || !ns->is_string() || seq == nullptr || !seq->is_integer()) {
      throw KeyPinsError("pins", name + " is not a namespace, a seq and a pin");
    }
    const Json* receipt = entry.find("receipt");
    // This is the row_digest form make_answer gives a pin without a head; only the signature over
    // the whole answer vouches for it.
    if (receipt == nullptr) continue;
    const Json* pin = entry.find("pin");
    try {
      // Both reads come first because the comparisons below dereference fields of the receipt and
      // the pin without null tests.
      contract::read_receipt(*receipt);
      if (pin == nullptr) throw KeyPinsError("receipt", name + " cannot be read: 'pin'");
      contract::read_pin(*pin);
    } catch (const contract::ContractError& e) {
      throw KeyPinsError("receipt", name + " cannot be read: " + e.field() + ": " + e.reason());
    }
    if (receipt->find("key_id")->as_string() != witness_key_id || !contract::verify(*receipt, witness_public)) {
      throw KeyPinsError("receipt", "the receipt of " + name + ", namespace " + ns->as_string() + " seq " +
                                        seq->integer_text() + ", does not verify under the witness key");
    }
    // Ties the receipt to its neighbours: a genuine receipt for seq 5 placed beside seq 6
    // verifies, yet fails here.
    if (*receipt->find("namespace") != *ns || *receipt->find("witness_seq") != *seq || *pin->find("namespace") != *ns ||
        !contract::same_head(*receipt->find("head"), *pin->find("head"))) {
      throw KeyPinsError("receipt", "the receipt of " + name + " is for another pin than the one beside it");
    }
    if (pin->find("key_id")->as_string() != by) {
      throw KeyPinsError("by", name + " was signed by another key than the one that asked");
    }
    // Without by_public only the key id named in the pin is compared, not the pin's own signature.
    if (by_public && !contract::verify(*pin, *by_public)) {
      throw KeyPinsError("pin", name + " does not verify under the asking key: this key never signed it");
    }
  }
  const Json& answer_key = *obj.find("key_id");
  if (!answer_key.is_string() || answer_key.as_string() != witness_key_id || !contract::verify(obj, witness_public)) {
    throw KeyPinsError("sig", "the answer is not signed by the witness key, or was changed after it was signed");
  }
  const Json& query = *obj.find("query");
  if (!query.is_string() || query.as_string() != sha256_hex(as_bytes(raw))) {
    throw KeyPinsError("query", "the answer is for another query than the one sent");
  }
  const Json& answer_by = *obj.find("by");
  if (!answer_by.is_string() || answer_by.as_string() != by) {
    throw KeyPinsError("by", "the answer is for another key than the one that asked");
  }
  if (const Json* unchecked = obj.find("unchecked")) {
    // Zero is refused because make_answer leaves the field out when nothing went unchecked.
    if (!whole_from(unchecked, 1, 9007199254740991)) throw KeyPinsError("unchecked", "must be a whole number from 1");
  }
  return pins;
}

}  // namespace witness::key_pins
