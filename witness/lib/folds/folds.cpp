/*
 * Builds signed daily fold rows and checks them again, one line or a whole file at a time. Making
 * a row sorts and digests the day's entries, links it to the row before through prev, then adds
 * chain and sig in that order. Checking recomputes both through the same helpers, fold_chain and
 * signing_message, so changing either one makes stored rows fail. Reading a file hands the chain,
 * day, signer and presence of usage from one line to the check of the next.
 */
#include "witness/lib/folds/folds.h"

#include <algorithm>
#include <set>

#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/lib/rows/usage.h"

namespace witness::folds {

namespace {

// A null pointer gives false, so the result of find can be passed in directly. Capitals are
// refused, which leaves one accepted spelling for each digest.
bool lower_hex(const Json* value, std::size_t length) {
  if (value == nullptr || !value->is_string() || value->as_string().size() != length) return false;
  const std::string& text = value->as_string();
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool whole_from_zero(const Json* value) {
  return value != nullptr && value->is_integer() && !value->integer_text().starts_with('-');
}

// Absent keys are passed over, which lets make_fold call fold_chain before the row has a chain or
// a sig.
Json without(const Json& row, std::initializer_list<std::string_view> keys) {
  Json copy = row;
  for (std::string_view key : keys) {
    auto& members = copy.as_object();
    if (auto at = members.find(key); at != members.end()) members.erase(at);
  }
  return copy;
}

// The message leaves out sig but keeps chain, so the chain must be in the row before signing. The
// domain prefix keeps the signature from standing for another kind of message.
std::string signing_message(const Json& row) { return std::string(FOLD_DOMAIN) + dumps(without(row, {"sig"})); }

}  // namespace

std::string fold_chain(const Json& row) {
  const Json* prev = row.find("prev");
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // ASCII.
  if (prev == nullptr || !prev->is_string() ||
      !std::all_of(prev->as_string().begin(), prev->as_string().end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    throw Refused("the fold row's prev is not ASCII text");
  }
  // prev enters the hash twice, as the prefix and inside the JSON. A usage map, when present, is
  // covered too.
  return sha256_hex(as_bytes(prev->as_string() + dumps(without(row, {"chain", "sig"})))).substr(0, 32);
}

std::string day_digest(const std::vector<std::string>& chains) {
  JsonArray list;
  list.reserve(chains.size());
  for (const std::string& chain : chains) list.emplace_back(chain);
  return sha256_hex(as_bytes(dumps(Json(std::move(list)))));
}

Json make_fold(const PrivateKey& key, std::string_view day, std::vector<DayEntry> entries, std::string_view prev,
               const std::optional<Json>& usage) {
  // Namespace, then seq, then chain gives one order however the entries came in, even when two
  // share a namespace and seq. Entries b/1, a/2, a/1 become a/1, a/2, b/1, with namespaces 2 and
  // rows 3.
  std::sort(entries.begin(), entries.end(), [](const DayEntry& a, const DayEntry& b) {
    return a.ns != b.ns ? a.ns < b.ns : a.seq != b.seq ? a.seq < b.seq : a.chain < b.chain;
  });
  // The set holds views into the entries, so these must not change until the count is taken.
  std::set<std::string_view> namespaces;
  std::vector<std::string> chains;
  chains.reserve(entries.size());
  for (const DayEntry& entry : entries) {
    namespaces.insert(entry.ns);
    chains.push_back(entry.chain);
  }
  Json row = JsonObject{{"day", Json(day)},
                        {"namespaces", static_cast<std::int64_t>(namespaces.size())},
                        {"rows", static_cast<std::int64_t>(entries.size())},
                        {"digest", day_digest(chains)},
                        {"prev", Json(prev)},
                        {"by", did_from_public(public_bytes(key))}};
  // Usage goes in before the chain and the chain before the signature, because each later value
  // covers the earlier ones.
  if (usage) row["usage"] = *usage;
  row["chain"] = fold_chain(row);
  row["sig"] = b64u_encode(witness::sign(key, signing_message(row)));
  return row;
}

std::optional<std::string> check_usage_shape(const Json& usage) {
  if (!usage.is_object()) return "must be an object of namespaces";
  for (const auto& [name, counters] : usage.as_object()) {
    if (!log::is_namespace(std::string_view(name))) return "holds a key that is not a valid namespace";
    if (auto problem = usage::check_counters(counters)) return "for namespace " + name + " " + *problem;
  }
  return std::nullopt;
}

FoldLine check_fold_line(std::string_view bytes, std::int64_t line, std::optional<std::string_view> expected_prev,
                         std::optional<std::string_view> day_before, std::optional<std::string_view> witness,
                         bool earlier_usage) {
  const std::string w = "line " + std::to_string(line) + " of the fold file";
  auto fail = [&](std::string field, std::string reason) {
    return FoldLine{std::nullopt, FoldProblem{std::move(field), w + std::move(reason)}};
  };
  Json row;
  std::string again;
  try {
    row = read_json(bytes);
    again = dumps(row);
  } catch (const std::exception&) {
    return fail("fold", " is not valid JSON");
  }
  // Writing the parsed value back must give the same bytes, so added spaces or another key order
  // are refused.
  if (again != bytes) return fail("fold", " is not in canonical form");
  if (!row.is_object()) return fail("fold", " is not an object");
  for (std::string_view field : FOLD_FIELDS) {
    if (!row.contains(field)) return fail(std::string(field), " is missing the field");
  }
  for (const auto* member : detail::canonical_order(row.as_object())) {
    const std::string& key = member->first;
    if (key != "usage" && std::find(std::begin(FOLD_FIELDS), std::end(FOLD_FIELDS), key) == std::end(FOLD_FIELDS)) {
      return fail(contract::display_key(key), " holds a field a fold row does not have");
    }
  }
  const Json& day = *row.find("day");
  std::chrono::sys_days date;
  try {
    if (!day.is_string()) throw Refused("not text");
    date = parse_day(day.as_string());
  } catch (const Refused&) {
    return fail("day", " has a day that is not a real YYYY-MM-DD date");
  }
  // Calendar arithmetic carries over month ends: 2026-02-28 must be followed by 2026-03-01. A
  // day_before that cannot be parsed counts as a gap.
  if (day_before) {
    bool next = false;
    try {
      next = parse_day(*day_before) + std::chrono::days(1) == date;
    } catch (const Refused&) {
      next = false;
    }
    if (!next) return fail("day", " is not the day after the fold before it");
  }
  for (std::string_view field : {"namespaces", "rows"}) {
    if (!whole_from_zero(row.find(field))) return fail(std::string(field), " must hold a whole number from 0");
  }
  if (!lower_hex(row.find("digest"), 64)) return fail("digest", " must hold 64 lowercase hex characters");
  const Json& prev = *row.find("prev");
  if (expected_prev && !(prev.is_string() && prev.as_string() == *expected_prev)) {
    return fail("prev", " does not follow the chain of the fold before it");
  }
  // fold_chain throws when prev is not ASCII text; here that becomes an ordinary chain mismatch.
  bool chained = false;
  try {
    chained = lower_hex(row.find("chain"), 32) && row.find("chain")->as_string() == fold_chain(row);
  } catch (const std::exception&) {
    chained = false;
  }
  if (!chained) return fail("chain", " has a chain that does not match its contents");
  const Json& by = *row.find("by");
  if (witness && !(by.is_string() && by.as_string() == *witness)) return fail("by", " is not signed by this witness");
  // A did:key or signature that cannot be decoded ends as a failed signature. With no witness
  // given, the key is the one the row itself names.
  bool signed_ok = false;
  try {
    const Json& sig = *row.find("sig");
    if (by.is_string() && sig.is_string()) {
      const Bytes key = public_from_did(by.as_string());
      const Bytes signature = b64u_decode(sig.as_string());
      signed_ok = signature.size() == SIGNATURE_LEN && witness::verify(key, signing_message(row), signature);
    }
  } catch (const std::exception&) {
    signed_ok = false;
  }
  if (!signed_ok) return fail("sig", " does not verify under the witness key");
  // Usage is optional until a fold carries it; from then on a row without it is refused.
  if (const Json* usage = row.find("usage")) {
    if (auto problem = check_usage_shape(*usage)) return fail("usage", " has a usage row that " + *problem);
  } else if (earlier_usage) {
    return fail("usage", " has no usage row, but a fold before it does");
  }
  return FoldLine{std::move(row), std::nullopt};
}

std::vector<Json> read_folds(std::string_view bytes, std::optional<std::string_view> witness) {
  // An empty file is a valid file with no folds. For any other, the closing newline guarantees
  // that the search for a line's end below succeeds.
  if (!bytes.empty() && bytes.back() != '\n') throw FoldRefused("fold", "the last line of the fold file is incomplete");
  std::vector<Json> rows;
  std::string prev(FIRST_PREV);
  std::optional<std::string> day_before;
  std::optional<std::string> by = witness ? std::optional<std::string>(*witness) : std::nullopt;
  bool usage_seen = false;
  std::size_t at = 0;
  for (std::int64_t line = 1; at < bytes.size(); ++line) {
    const std::size_t end = bytes.find('\n', at);
    FoldLine checked = check_fold_line(bytes.substr(at, end - at), line, prev,
                                       day_before ? std::optional<std::string_view>(*day_before) : std::nullopt,
                                       by ? std::optional<std::string_view>(*by) : std::nullopt, usage_seen);
    if (checked.problem) throw FoldRefused(checked.problem->field, checked.problem->reason);
    const Json& row = *checked.row;
    // These values are copied out before the row is moved into the list; after the move, the
    // reference would point at an emptied row.
    prev = row.find("chain")->as_string();
    day_before = row.find("day")->as_string();
    if (!by) by = row.find("by")->as_string();
    usage_seen = usage_seen || row.contains("usage");
    rows.push_back(std::move(*checked.row));
    at = end + 1;
  }
  return rows;
}

}  // namespace witness::folds
