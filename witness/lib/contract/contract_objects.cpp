// The four traveling objects: reading them field by field, making them, comparing heads.
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"

namespace witness::contract {

namespace {

std::string prefixed(const std::string& prefix, std::string_view name) { return prefix + std::string(name); }

}  // namespace

// Errors carry the path to the failing field. With where "head", a bad chain inside a pin is
// reported as "head.chain", while an empty where reports plain "chain" and calls the object
// "head". The reference returned is the caller's own object, so it lives only as long as that
// object does.
const Json& read_head(const Json& obj, std::string_view where) {
  const std::string name = where.empty() ? "head" : std::string(where);
  const std::string prefix = where.empty() ? "" : std::string(where) + ".";
  read_object(obj, name, "head", {"chain", "kind", "n", "v"}, {}, prefix);
  const std::string& chain = hex64_field(obj, "chain", prefixed(prefix, "chain"));
  const std::int64_t n = int_field(obj, "n", prefixed(prefix, "n"), 0);
  // The empty ledger has one single form: n 0 with ZERO_CHAIN. For n above 0 this step puts no
  // condition on the chain, which has already been read by hex64_field.
  if (n == 0 && chain != ZERO_CHAIN) {
    throw ContractError(prefixed(prefix, "chain"), "must be 64 zeros for the empty ledger, n 0");
  }
  return obj;
}

// Checks form only: no key is passed in, so whether the signature holds is settled by callers such
// as check_contract_pin. The first failing field throws, which makes the order of these calls the
// order in which problems are reported.
const Json& read_pin(const Json& obj) {
  read_object(obj, "pin", "pin", {"head", "issued_at", "key_id", "kind", "namespace", "sig", "v"}, {"root", "root_n"});
  // The dereference counts on read_object having already refused a pin without a head, so
  // read_object must stay first.
  const Json& head = read_head(*obj.find("head"), "head");
  time_field(obj, "issued_at");
  hex64_field(obj, "key_id", "key_id");
  namespace_field(obj);
  // Either one of the pair brings in both checks. A pin with only root_n is refused on "root", and
  // a pin with only root is refused on "root_n", after the root itself has been read as hex.
  if (obj.contains("root") || obj.contains("root_n")) {
    const std::string together = "the field is missing; root and root_n travel together";
    if (!obj.contains("root")) throw ContractError("root", together);
    hex64_field(obj, "root", "root");
    if (!obj.contains("root_n")) throw ContractError("root_n", together);
    const std::int64_t root_n = int_field(obj, "root_n", "root_n", 0);
    // The optional can be dereferenced because read_head has already read this n as an integer.
    // With head n 8, a root_n of 7 is refused as "must equal the head's n, 8".
    const std::int64_t n = *head.find("n")->as_int64();
    if (root_n != n) throw ContractError("root_n", "must equal the head's n, " + std::to_string(n));
  }
  sig_text(obj);
  return obj;
}

// Like read_pin, this reads form and not the signer. make_receipt runs it both before and after
// signing, so a rule added here also limits what can be issued.
const Json& read_receipt(const Json& obj) {
  read_object(obj, "receipt", "receipt",
              {"head", "key_id", "kind", "namespace", "received_at", "sig", "v", "witness_seq"});
  read_head(*obj.find("head"), "head");
  hex64_field(obj, "key_id", "key_id");
  namespace_field(obj);
  time_field(obj, "received_at");
  sig_text(obj);
  int_field(obj, "witness_seq", "witness_seq", 1);
  return obj;
}

// A missing key, a value that is not a string, a wrong length and a non-hex character end in the
// same refusal, because key stays empty in each case. The length is tested before decoding, so a
// shorter hex text cannot come back as a short key.
Bytes statement_public(const Json& obj) {
  const Json* value = obj.find("public_key");
  std::optional<Bytes> key;
  if (value != nullptr && value->is_string() && value->as_string().size() == 64) {
    key = from_lower_hex(value->as_string());
  }
  if (!key) throw ContractError("public_key", "must be exactly 64 lower case hex characters, a 32 byte key");
  return *key;
}

// A statement vouches for itself: key_id must be the hash of the public_key inside it, and the
// signature must verify under that same key. This shows that the fields belong together, not whose
// key it is, so a caller who expects a certain witness must still compare key_id with one it
// knows.
const Json& read_statement(const Json& obj) {
  read_object(obj, "witness_statement", "witness_statement",
              {"key_id", "kind", "public_key", "sig", "started_at", "v"});
  const std::string& id = hex64_field(obj, "key_id", "key_id");
  const Bytes public_key = statement_public(obj);
  if (id != key_id(public_key)) throw ContractError("key_id", "is not the SHA-256 of public_key");
  sig_text(obj);
  time_field(obj, "started_at");
  if (!verify(obj, public_key)) throw ContractError("sig", "does not verify under public_key");
  return obj;
}

// The new head goes through the same reader as a received one, so bad input such as n 0 with a
// chain other than ZERO_CHAIN throws ContractError instead of being returned.
Json make_head(std::int64_t n, std::string_view chain) {
  Json head = JsonObject{{"chain", Json(chain)}, {"kind", "head"}, {"n", n}, {"v", 1}};
  read_head(head);
  return head;
}

// Builds the unsigned fields, reads the pin, signs it, and reads the signed result again before
// handing it out. A failure at either reading throws, so the caller never gets a pin that read_pin
// would refuse.
Json make_pin(const PrivateKey& key, std::string_view ns, const Json& head, std::chrono::system_clock::time_point now,
              std::optional<std::string> root, std::optional<std::int64_t> root_n) {
  Json pin =
      JsonObject{{"head", head}, {"issued_at", format_time(now)}, {"kind", "pin"}, {"namespace", Json(ns)}, {"v", 1}};
  // root and root_n are copied separately, without a check here. Giving only one of them makes
  // read_pin throw before the key is used.
  if (root) pin["root"] = *root;
  if (root_n) pin["root_n"] = *root_n;
  // Stand-ins let the reader refuse a malformed head, namespace or root pair before the
  // key signs anything.
  pin["key_id"] = std::string(64, '0');
  // read_pin demands key_id and sig, so both are filled with zeros of the right length for the
  // first reading: 64 hex characters for 32 bytes, 128 for 64.
  pin["sig"] = std::string(128, '0');
  read_pin(pin);
  Json signed_pin = sign(key, pin);
  read_pin(signed_pin);
  return signed_pin;
}

// received_at arrives as finished text, unlike the time point make_pin formats itself, so its form
// is checked by the first read_receipt, before signing.
Json make_receipt(const PrivateKey& key, std::string_view ns, const Json& head, std::int64_t witness_seq,
                  std::string_view received_at) {
  Json receipt = JsonObject{{"head", head},
                            {"key_id", std::string(64, '0')},
                            {"kind", "receipt"},
                            {"namespace", Json(ns)},
                            {"received_at", Json(received_at)},
                            {"sig", std::string(128, '0')},
                            {"v", 1},
                            {"witness_seq", witness_seq}};
  read_receipt(receipt);
  Json signed_receipt = sign(key, receipt);
  read_receipt(signed_receipt);
  return signed_receipt;
}

Json make_statement(const PrivateKey& key, std::string_view started_at) {
  Json statement = JsonObject{{"kind", "witness_statement"},
                              {"public_key", to_hex(public_bytes(key))},
                              {"started_at", Json(started_at)},
                              {"v", 1}};
  // There is no reading before signing here, because read_statement also verifies the signature
  // and would refuse an unsigned statement. A malformed started_at is therefore found only
  // afterwards, and the exception keeps the signed statement from being returned.
  Json signed_statement = sign(key, statement);
  read_statement(signed_statement);
  return signed_statement;
}

// Only n and chain count. A field missing on either side gives false, so two empty objects are not
// the same head.
bool same_head(const Json& a, const Json& b) {
  const Json* an = a.find("n");
  const Json* bn = b.find("n");
  const Json* ac = a.find("chain");
  const Json* bc = b.find("chain");
  return an && bn && ac && bc && *an == *bn && *ac == *bc;
}

// Both arguments must be heads that have already been read, since n and chain are used without a
// check for absence. Chains are compared only when the n values are equal: shown 5 against current
// 5 gives CURRENT or CHAIN_DIFFERS, shown 3 gives THE_PAST whatever its chain, and shown 7 gives
// UNKNOWN.
std::string_view replay(const Json& shown, const Json& current) {
  const std::int64_t shown_n = shown.find("n")->as_int64().value();
  const std::int64_t current_n = current.find("n")->as_int64().value();
  if (shown_n == current_n) return *shown.find("chain") == *current.find("chain") ? CURRENT : CHAIN_DIFFERS;
  return shown_n < current_n ? THE_PAST : UNKNOWN;
}

}  // namespace witness::contract
