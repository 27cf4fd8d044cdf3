/*
 * Makes the signed answer a witness serves for its rows and checks such an answer on the reader's
 * side. Making goes from the rows to one signature object per row, then to an envelope that signs
 * the row count and the chain of the front row. Checking takes the same pieces apart in order: the
 * outer shape, each row against the signature at its position, then the envelope. Both sides hash
 * a row through row_digest, so they agree only while both write the same canonical bytes. Rows
 * must be passed newest first, because the front row is the one the envelope vouches for.
 */
#include "witness/lib/contract/answers.h"

#include <algorithm>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/core/canonical_json.h"

namespace witness::answers {

namespace {

// Looks at form only; contract::verify judges the signature later. check_answer dereferences
// key_id, namespace, seq and row_digest without a null test once this returns, so a field dropped
// from the list here needs a test there.
const Json& read_row_signature(const Json& sig) {
  contract::read_object(sig, ROW_KIND, ROW_KIND, {"key_id", "kind", "namespace", "row_digest", "seq", "sig", "v"});
  contract::hex64_field(sig, "key_id", "key_id");
  contract::namespace_field(sig);
  contract::sig_text(sig);
  contract::hex64_field(sig, "row_digest", "row_digest");
  contract::int_field(sig, "seq", "seq", 1);
  return sig;
}

const Json& read_envelope(const Json& envelope) {
  contract::read_object(envelope, ANSWER_KIND, ANSWER_KIND,
                        {"chain", "key_id", "kind", "namespace", "rows", "served_at", "sig", "v"});
  contract::hex64_field(envelope, "key_id", "key_id");
  contract::namespace_field(envelope);
  contract::sig_text(envelope);
  contract::int_field(envelope, "rows", "rows", 1);
  contract::time_field(envelope, "served_at");
  // Only the type is settled here; check_answer compares the value with the front row's chain.
  if (!envelope.find("chain")->is_string()) throw contract::ContractError("chain", "must be text");
  return envelope;
}

}  // namespace

std::string row_digest(const Json& row) { return sha256_hex(as_bytes(dumps(row))); }

// Sets five of the seven members read_row_signature expects; contract::sign supplies key_id and
// sig. A row without a seq is signed with a default Json in its place rather than refused here.
Json sign_row(const PrivateKey& key, std::string_view ns, const Json& row) {
  const Json* seq = row.find("seq");
  Json signature = JsonObject{{"kind", Json(ROW_KIND)},
                              {"namespace", Json(ns)},
                              {"row_digest", row_digest(row)},
                              {"seq", seq != nullptr ? *seq : Json()},
                              {"v", 1}};
  return contract::sign(key, signature);
}

Json make_envelope(const PrivateKey& key, std::string_view ns, const std::vector<Json>& rows,
                   std::string_view served_at) {
  // A caller's mistake, not bad input, hence logic_error. It must come before rows.front(), which
  // is undefined on an empty vector.
  if (rows.empty()) throw std::logic_error("an answer holds at least one row");
  const Json* chain = rows.front().find("chain");
  Json envelope = JsonObject{
      {"chain", chain != nullptr ? *chain : Json()},    {"kind", Json(ANSWER_KIND)},    {"namespace", Json(ns)},
      {"rows", static_cast<std::int64_t>(rows.size())}, {"served_at", Json(served_at)}, {"v", 1}};
  return contract::sign(key, envelope);
}

Json make_answer(const PrivateKey& key, std::string_view ns, const std::vector<Json>& rows,
                 std::string_view served_at) {
  JsonArray sigs;
  sigs.reserve(rows.size());
  // sigs[i] belongs to rows[i]: check_answer pairs them by position alone, so the order of the two
  // lists must stay the same.
  for (const Json& row : rows) sigs.push_back(sign_row(key, ns, row));
  return JsonObject{{"envelope", make_envelope(key, ns, rows, served_at)},
                    {"rows", JsonArray(rows.begin(), rows.end())},
                    {"sigs", std::move(sigs)}};
}

CheckedAnswer check_answer(const Json& answer, ByteView public_key, std::string_view ns) {
  const std::string witness_id = key_id(public_key);
  // A size of three together with all three names leaves no room for an extra member: a fourth
  // fails the size test, a renamed one fails contains.
  const bool shaped = answer.is_object() && answer.as_object().size() == 3 &&
                      std::all_of(std::begin(ANSWER_FIELDS), std::end(ANSWER_FIELDS),
                                  [&](std::string_view f) { return answer.contains(f); });
  if (!shaped) {
    throw AnswerError("answer",
                      "the witness did not serve a signed answer: an object of exactly envelope, rows and sigs");
  }
  const Json& rows = *answer.find("rows");
  if (!rows.is_array() || rows.as_array().empty()) throw AnswerError("rows", "must be a list of at least one row");
  const Json& sigs = *answer.find("sigs");
  // Equal lengths are what let the loop below index sigs with a position in rows.
  if (!sigs.is_array() || sigs.as_array().size() != rows.as_array().size()) {
    throw AnswerError("sigs", "must be a list of one witness signature for each row");
  }

  for (std::size_t i = 0; i < rows.as_array().size(); ++i) {
    const Json& row = rows.as_array()[i];
    const Json& sig = sigs.as_array()[i];
    // Taken before the row is known to be an object, so that every refusal in this loop can carry
    // the seq as served, or none for a row that has none.
    const Json* row_seq = row.is_object() ? row.find("seq") : nullptr;
    const std::optional<Json> seq = row_seq != nullptr ? std::optional<Json>(*row_seq) : std::nullopt;
    auto refuse = [&](const std::string& reason) { return AnswerError("sig", reason, seq); };
    try {
      read_row_signature(sig);
    } catch (const contract::ContractError& e) {
      throw refuse("the witness signature of this row cannot be read: field " + e.field() + ": " + e.reason());
    }
    if (sig.find("key_id")->as_string() != witness_id) {
      throw refuse("the row is signed for another key than the witness key given");
    }
    if (!contract::verify(sig, public_key)) {
      throw refuse("the witness signature of this row does not verify under the witness key");
    }
    // From here on the signature's own fields are believed, since it has verified; what remains is
    // whether they speak of this row.
    if (!row.is_object()) throw refuse("the row the witness signed is not a JSON object");
    const Json& signed_ns = *sig.find("namespace");
    const Json& signed_seq = *sig.find("seq");
    if (signed_ns.as_string() != ns || row_seq == nullptr || !(*row_seq == signed_seq)) {
      throw refuse("the witness signed another row than this one (namespace " + signed_ns.as_string() + ", seq " +
                   signed_seq.integer_text() + ")");
    }
    // Namespace and seq already match, so this catches a change in any other member of the row.
    std::string digest;
    try {
      digest = row_digest(row);
    } catch (const CanonError&) {
      throw refuse("the row cannot be written as canonical JSON");
    }
    if (digest != sig.find("row_digest")->as_string()) {
      throw refuse("the row is not the row the witness signed: its bytes differ");
    }
  }

  const Json& envelope = *answer.find("envelope");
  try {
    read_envelope(envelope);
  } catch (const contract::ContractError& e) {
    // The contract's field name gets a prefix, so a fault in field sig is reported as envelope.sig
    // and not mistaken for a row's signature.
    throw AnswerError("envelope." + e.field(), e.reason());
  }
  if (envelope.find("key_id")->as_string() != witness_id) {
    throw AnswerError("envelope.key_id", "the answer is signed for another key than the witness key given");
  }
  if (!contract::verify(envelope, public_key)) {
    throw AnswerError("envelope.sig", "the witness signature of the answer does not verify under the witness key");
  }
  const std::string& signed_ns = envelope.find("namespace")->as_string();
  if (signed_ns != ns)
    throw AnswerError("envelope.namespace", "the witness signed an answer for namespace " + signed_ns);
  const Json& count = *envelope.find("rows");
  // Compared as decimal text, so a signed count of any size needs no conversion: 3 signed and 2
  // served fails as "3" against "2".
  if (count.integer_text() != std::to_string(rows.as_array().size())) {
    throw AnswerError("envelope.rows", "the witness signed an answer of " + count.integer_text() + " rows, but " +
                                           std::to_string(rows.as_array().size()) + " were served");
  }
  // The count alone would not show that another validly signed row was put in front. The list is
  // not empty and the loop has shown each row to be an object, so front() and find can be used
  // here.
  const Json* newest_chain = rows.as_array().front().find("chain");
  if (newest_chain == nullptr || !(*newest_chain == *envelope.find("chain"))) {
    throw AnswerError("envelope.chain", "the newest row served is not the newest row the witness signed for");
  }
  return CheckedAnswer{rows.as_array(), envelope};
}

}  // namespace witness::answers
