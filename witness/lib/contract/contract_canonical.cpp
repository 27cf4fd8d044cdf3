// The contract's canonical bytes and its signature rule.
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/core/canonical_json.h"

namespace witness::contract {

namespace {

// The root has an empty path, so no dot is put in front of a top-level name: "head" and then "n"
// give head.n, and array items use their index, as in list.0.
std::string child_path(const std::string& path, const std::string& part) {
  return path.empty() ? part : path + "." + part;
}

// The contract's value rules, walked before anything is written; the path of the first
// value at fault is named ("value" for the value as a whole).
void check_values(const Json& value, const std::string& path) {
  auto field = [&] { return path.empty() ? std::string("value") : path; };
  switch (value.type()) {
    case Json::Type::Null:
      throw ContractError(field(), "is null, which is never written; an absent value is an absent field");
    case Json::Type::Boolean:
    case Json::Type::String:
      return;
    case Json::Type::Integer: {
      // Integers can be longer than 64 bits, so an empty as_int64 counts as out of range too.
      // 9007199254740991 passes and 9007199254740992 is refused.
      auto number = value.as_int64();
      if (!number || *number > MAX_INT || *number < -MAX_INT) {
        throw ContractError(field(), "is an integer outside plus or minus 2^53 minus 1");
      }
      return;
    }
    case Json::Type::Fraction:
    case Json::Type::FractionMarker:
      throw ContractError(field(), "is a number with a fraction or exponent; only integers are written");
    case Json::Type::Array: {
      const auto& items = value.as_array();
      for (std::size_t i = 0; i < items.size(); ++i) check_values(items[i], child_path(path, std::to_string(i)));
      return;
    }
    case Json::Type::Object:
      // Walking in canonical order makes the fault named first independent of the order in which
      // members were stored.
      for (const auto* member : detail::canonical_order(value.as_object())) {
        check_values(member->second, child_path(path, member->first));
      }
      return;
  }
}

// A missing or non-string member reads as empty text, which then fails the key id or signature
// length check in verify.
std::string hex_of(const Json& obj, std::string_view key) {
  const Json* value = obj.find(key);
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

}  // namespace

std::string canonical(const Json& value) {
  check_values(value, "");
  try {
    return dumps(value);
  } catch (const CanonError& e) {
    // The writer can still refuse a value that passed the walk. It gives no path here, so the
    // whole value is named.
    throw ContractError("value", e.what());
  }
}

bool is_canonical(const Json& value, std::string_view raw) {
  try {
    return canonical(value) == raw;
  } catch (const Refused&) {
    return false;
  }
}

std::string signing_bytes(const Json& obj) {
  if (!obj.is_object() || !obj.contains("sig")) return canonical(obj);
  // The member is erased from a copy, so the caller's object keeps its signature.
  Json unsigned_copy = obj;
  unsigned_copy.as_object().erase("sig");
  return canonical(unsigned_copy);
}

Json sign(const PrivateKey& key, const Json& obj) {
  if (!obj.is_object()) throw ContractError("value", "must be a JSON object, got " + type_word(obj));
  Json copy = obj;
  // Any old signature goes first, and key_id is set before signing so that the signature covers
  // it.
  copy.as_object().erase("sig");
  copy["key_id"] = key_id(public_bytes(key));
  const Bytes signature = witness::sign(key, signing_bytes(copy));
  copy["sig"] = to_hex(signature);
  return copy;
}

bool verify(const Json& obj, ByteView public_key, std::optional<std::string_view> raw) noexcept {
  try {
    if (!obj.is_object() || public_key.size() != PUBLIC_KEY_LEN) return false;
    if (hex_of(obj, "key_id") != key_id(public_key)) return false;
    auto signature = from_lower_hex(hex_of(obj, "sig"));
    if (!signature || signature->size() != SIGNATURE_LEN) return false;
    // The signature is checked over bytes written afresh from obj, so extra spaces in raw would
    // not show there; this comparison refuses them.
    if (raw && !is_canonical(obj, *raw)) return false;
    return witness::verify(public_key, signing_bytes(obj), *signature);
  } catch (...) {
    return false;
  }
}

}  // namespace witness::contract
