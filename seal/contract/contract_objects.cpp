/*
 * Reads the contract's traveling objects by running check_object on the outer shape and then the
 * field checks in a fixed sequence, so the first fault met is the one thrown. Objects that carry a
 * head pass it through read_head before head_n is used on it. Receipts and pins have only the form
 * of sig checked here; read_statement also verifies it, since a statement carries its own key. For
 * the rest, signature_ok takes the key from its caller.
 */
#include "seal/contract/contract_objects.h"

#include "seal/contract/contract_fields.h"
#include "seal/contract/ed25519.h"
#include "seal/core/sha256.h"

namespace seal {
namespace {

const ObjectShape HEAD_SHAPE{
    .name = "head", .kind = "head", .required = {"chain", "kind", "n", "v"}, .prefix = "head."};

// The head's n once read_head has passed it.
std::int64_t head_n(const Json& head) {
  // The result of contract_int can be ignored because read_head has already confirmed the range.
  std::int64_t n = 0;
  contract_int(head.at("n"), n);
  return n;
}

}  // namespace

Json read_head(const Json& object) {
  check_object(object, HEAD_SHAPE);
  const std::string chain = check_hex64(object, "chain", "head.chain");
  const std::int64_t n = check_int_from(object, "n", "head.n", 0);
  // Gives the empty ledger a single head, so two of them cannot differ in bytes.
  if (n == 0 && chain != ZERO_CHAIN) throw ContractError("head.chain", "must be 64 zeros for the empty ledger, n 0");
  return object;
}

Json make_head(std::int64_t n, const std::string& chain) {
  return read_head(Json{{"chain", chain}, {"kind", "head"}, {"n", n}, {"v", 1}});
}

Json read_receipt(const Json& object) {
  check_object(object, {.name = "receipt",
                        .kind = "receipt",
                        .required = {"head", "key_id", "kind", "namespace", "received_at", "sig", "v", "witness_seq"}});
  // Called for its refusal alone; the returned copy is dropped. at finds its member because
  // check_object has confirmed the required fields.
  read_head(object.at("head"));
  check_hex64(object, "key_id", "key_id");
  check_namespace(object, "namespace", "namespace");
  check_time(object, "received_at", "received_at");
  check_signature_text(object, "sig", "sig");
  check_int_from(object, "witness_seq", "witness_seq", 1);
  return object;
}

Json read_signed_pin(const Json& object) {
  check_object(object, {.name = "pin",
                        .kind = "pin",
                        .required = {"head", "issued_at", "key_id", "kind", "namespace", "sig", "v"},
                        .optional = {"root", "root_n"}});
  // Binding the returned temporary to a const reference keeps that copy alive to the end of the
  // function.
  const Json& head = read_head(object.at("head"));
  check_time(object, "issued_at", "issued_at");
  check_hex64(object, "key_id", "key_id");
  check_namespace(object, "namespace", "namespace");
  // Having neither field is fine, and one alone is refused under the name of the absent one. With
  // both, a head of n 7 needs root_n 7.
  const bool has_root = object.contains("root"), has_root_n = object.contains("root_n");
  if (has_root || has_root_n) {
    const std::string together = "the field is missing; root and root_n travel together";
    if (!has_root) throw ContractError("root", together);
    if (!has_root_n) throw ContractError("root_n", together);
    check_hex64(object, "root", "root");
    if (check_int_from(object, "root_n", "root_n", 0) != head_n(head))
      throw ContractError("root_n", "must equal the head's n");
  }
  check_signature_text(object, "sig", "sig");
  return object;
}

Json read_statement(const Json& object) {
  check_object(object, {.name = "witness_statement",
                        .kind = "witness_statement",
                        .required = {"key_id", "kind", "public_key", "sig", "started_at", "v"}});
  const std::string key_id = check_hex64(object, "key_id", "key_id");
  const Json& public_key = object.at("public_key");
  if (!public_key.is_string() || !is_lower_hex(public_key.get_ref<const std::string&>(), 64))
    throw ContractError("public_key", "must be exactly 64 lower case hex characters, a 32 byte key");
  // The id is the hash of the 32 raw bytes, not of their 64 hex characters, so decoding comes
  // first.
  const std::string key = from_hex(public_key.get_ref<const std::string&>());
  if (key_id_of(key) != key_id) throw ContractError("key_id", "is not the SHA-256 of public_key");
  check_signature_text(object, "sig", "sig");
  check_time(object, "started_at", "started_at");
  // A weak key is named as such whatever its signature: nothing under it is evidence.
  if (const auto weak = ed25519::weak_key(key))
    throw WeakKey("public_key", "is a weak key: " + *weak + "; no signature under it is evidence");
  // signature_ok also answers false for a weak key, so testing weakness first decides whether a
  // caller sees WeakKey or a plain ContractError.
  if (!signature_ok(object, key)) throw ContractError("sig", "does not verify under public_key");
  return object;
}

// Checks the outer layer only: latest_fold and the contents of namespaces are returned as they
// came.
Json read_export_index(const Json& object) {
  check_object(object, {.name = "index",
                        .kind = "witness_export",
                        .required = {"key_id", "kind", "namespaces", "v"},
                        .optional = {"latest_fold"},
                        .v = 2});
  check_hex64(object, "key_id", "key_id");
  if (!object.at("namespaces").is_object()) throw ContractError("namespaces", "must be an object");
  return object;
}

// kind and v are absent from the required list because check_object demands them anyway. With
// exact off, witness_key_id needs no listing and is checked only when present.
Json read_bundle_index(const Json& object) {
  check_object(object, {.name = "bundle_index",
                        .kind = "bundle_index",
                        .required = {"head", "namespace", "root", "root_n"},
                        .exact = false});
  const Json& head = read_head(object.at("head"));
  check_namespace(object, "namespace", "namespace");
  check_hex64(object, "root", "root");
  std::int64_t root_n = 0;
  if (!contract_int(object.at("root_n"), root_n) || root_n != head_n(head))
    throw ContractError("root_n", "must equal the head's n");
  if (object.contains("witness_key_id")) check_hex64(object, "witness_key_id", "witness_key_id");
  return object;
}

std::string key_id_of(std::string_view public_key) { return sha256_hex(public_key); }

bool signature_ok(const Json& object, std::string_view public_key) noexcept {
  try {
    if (!object.is_object()) return false;
    const auto key_id = object.find("key_id");
    if (key_id == object.end() || !key_id->is_string() || *key_id != key_id_of(public_key)) return false;
    const auto sig = object.find("sig");
    if (sig == object.end() || !sig->is_string() || !is_lower_hex(sig->get_ref<const std::string&>(), 128))
      return false;
    // Works on a copy because a signature cannot cover itself, and the caller's object must keep
    // its sig.
    Json unsigned_object = object;
    unsigned_object.erase("sig");
    std::string bytes;
    try {
      bytes = canonical_bytes(unsigned_object);
    } catch (const ContractError&) {
      return false;
    }
    return ed25519::verify(public_key, bytes, from_hex(sig->get_ref<const std::string&>()));
  } catch (...) {
    // Failures such as running out of memory become false; an exception leaving a noexcept
    // function would end the program.
    return false;
  }
}

}  // namespace seal
