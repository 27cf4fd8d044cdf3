// Judging contract pins, older pins and older receipts.
#include "witness/lib/contract/pins.h"

#include <algorithm>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/did_key.h"

namespace witness {

namespace {

using contract::display_key;
using contract::type_word;

// Must match the form refusal of contract::parse_time word for word, because parse_at compares
// against it.
constexpr const char* kAtForm = "must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\"";

// Upper case digits are refused, so a given value has just one accepted spelling and can be
// compared as text.
bool lower_hex(const Json& value, std::size_t length) {
  if (!value.is_string() || value.as_string().size() != length) return false;
  const std::string& text = value.as_string();
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A whole number (never a boolean) within the bounds.
std::optional<std::int64_t> whole(const Json* value) {
  // Taking a pointer lets callers pass the result of find directly; an absent field and a
  // non-integer both come back as none.
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  return value->as_int64();
}

// YYYY-MM-DD naming a real calendar day: "" when it does, else the reason.
std::string day_problem(const std::string& text) {
  static constexpr std::string_view kShape = "dddd-dd-dd";
  bool form = text.size() == kShape.size();
  // form is part of the loop condition, so a wrong length skips the loop and text is never indexed
  // out of range. Once the shape holds, the stoi calls below see digits only and cannot throw.
  for (std::size_t i = 0; form && i < kShape.size(); ++i) {
    form = kShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kShape[i];
  }
  if (!form) return "must be exactly YYYY-MM-DD";
  using namespace std::chrono;
  const int y = std::stoi(text.substr(0, 4));
  const year_month_day date{year{y}, month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                            day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
  if (y < 1 || !date.ok()) return "is not a real calendar day";
  return "";
}

// Works on a copy, so the caller's object keeps its sig. A value that is not an object comes back
// unchanged.
Json without_sig(const Json& obj) {
  Json copy = obj;
  if (copy.is_object()) copy.as_object().erase("sig");
  return copy;
}

}  // namespace

// Gives older pins and receipts their own wording. A text of the wrong shape keeps the contract's
// reason, while 2024-02-30T00:00:00Z, which has the shape but is no real day, is refused as "is
// not a real date and time".
std::chrono::sys_seconds parse_at(std::string_view text) {
  try {
    return contract::parse_time(text);
  } catch (const Refused& e) {
    // The contract's reader words the second case with "calendar".
    if (std::string_view(e.what()) == kAtForm) throw;
    throw Refused("is not a real date and time");
  }
}

std::string format_at(std::chrono::system_clock::time_point moment) { return contract::format_time(moment); }

// Reading and writing again gives back the same text for valid input, so this serves mainly as a
// check that throws Refused.
std::string format_at(std::string_view text) { return contract::format_time(parse_at(text)); }

// Goes from form to signature: fields, canonical bytes, the key beside the pin, the key's hash
// against key_id, then the signature. Each step relies on the ones before it, and the first
// failure becomes the verdict.
Verdict check_contract_pin(const Json& pin, const Json& public_key, std::optional<std::string_view> raw) {
  try {
    contract::read_pin(pin);
  } catch (const contract::ContractError& e) {
    return Verdict::refuse(e.field(), e.reason());
  }
  // Without raw this comparison is skipped, as when judge_stored judges a row that holds the
  // parsed pin and not its arrival bytes.
  if (raw && !contract::is_canonical(pin, *raw)) {
    return Verdict::refuse("pin",
                           "the body is not the pin's canonical bytes: no white space, keys in order, no needless "
                           "escape and no trailing newline; the witness keeps only the bytes it received");
  }
  // public_key is not a field of the pin, so read_pin has not looked at it. This check is also
  // what allows the decoded key to be dereferenced just below.
  if (!lower_hex(public_key, 64)) {
    return Verdict::refuse("public_key",
                           "the pinner's public key must travel beside the pin as exactly 64 lower case hex "
                           "characters, with no white space or other form");
  }
  const Bytes key = *from_lower_hex(public_key.as_string());
  // Ties the key to the pin before it is used. Without this, a signature could verify under a key
  // other than the one key_id names.
  if (key_id(key) != pin.find("key_id")->as_string()) {
    return Verdict::refuse("key_id", "is not the SHA-256 of the public key that came with the pin");
  }
  if (!contract::verify(pin, key, raw)) return Verdict::refuse("sig", "does not verify under the key named by key_id");
  return Verdict::accept("the pin is well formed and signed by the key it names");
}

// Chooses the rules by the shape of the stored pin. A row that cannot give its own received_at
// throws Refused, while a problem with the pin or its key comes back as a verdict.
Verdict judge_stored(const Json& row) {
  const Json* received = row.find("received_at");
  if (received == nullptr || !received->is_string()) throw Refused("received_at: " + std::string(kAtForm));
  const auto at = parse_at(received->as_string());
  // Being static, this value outlives the call and can be bound to stored_pin when the row has no
  // pin.
  static const Json kNone;
  const Json* pin = row.find("pin");
  const Json& stored_pin = pin != nullptr ? *pin : kNone;
  const Json* public_key = row.find("public_key");
  if (is_contract(stored_pin)) {
    if (public_key == nullptr) {
      return Verdict::refuse("public_key", "a row holding a contract pin must keep the pinner's public key");
    }
    return check_contract_pin(stored_pin, *public_key);
  }
  // The presence of public_key must agree with the shape of the pin. A key beside an older pin is
  // refused, since such a pin names its signer in by.
  if (public_key != nullptr) {
    return Verdict::refuse("public_key", "a row holding a pin from before the contract has no public key");
  }
  // The clock is the row's received_at and not the present time. Measured against the present, an
  // older pin would fall outside WINDOW ten minutes after its at.
  return older::check_pin(stored_pin, at);
}

// None means there is no objection here, not that the pin is valid. A contract pin, a non-object,
// another version and a version 2 pin without a witness field all pass through, and judging them
// is left to the pin checks.
std::optional<Verdict> check_witness(const Json& pin, std::string_view witness_id) {
  if (is_contract(pin) || !pin.is_object()) return std::nullopt;
  const Json* v = pin.find("v");
  const Json* named = pin.find("witness");
  if (v == nullptr || !v->is_integer() || v->integer_text() != "2" || named == nullptr) return std::nullopt;
  // A witness that is not a string falls through to the refusal, just like one naming somebody
  // else.
  if (named->is_string() && named->as_string() == witness_id) return std::nullopt;
  return Verdict::refuse("witness", "names another witness than this one, which is " + std::string(witness_id) +
                                        "; a version 2 pin is taken only by the witness it names");
}

bool is_bound(const Json& pin, std::optional<std::string_view> witness_id) {
  // With no witness to ask about, nothing is bound, not even a contract pin.
  if (!witness_id) return false;
  if (is_contract(pin)) return true;
  const Json* v = pin.find("v");
  const Json* named = pin.find("witness");
  return v != nullptr && v->is_integer() && v->integer_text() == "2" && named != nullptr && named->is_string() &&
         named->as_string() == *witness_id;
}

// Looks only for the presence of kind, not its value, so an object with a wrong kind is still sent
// to read_pin and refused there. The older field lists have no kind, so a well-formed older pin is
// never taken for a contract pin.
bool is_contract(const Json& pin) { return pin.is_object() && pin.contains("kind"); }

// Both shapes end in the same sort of key id: a contract pin states it, and an older pin has it
// worked out from the key in its did:key. A signer who used both shapes therefore counts as one
// owner.
std::string owner_key(const Json& pin) {
  if (is_contract(pin)) {
    const Json* id = pin.find("key_id");
    if (id == nullptr || !id->is_string()) throw Refused("the pin's key_id cannot be read");
    return id->as_string();
  }
  const Json* by = pin.find("by");
  if (by == nullptr || !by->is_string()) throw Refused("the pin's by cannot be read");
  return key_id(public_from_did(by->as_string()));
}

// The two shapes keep n in different places, head.n or tip.n. A missing point, a missing n or an n
// that is not an integer all end in Refused.
std::int64_t pin_n(const Json& pin) {
  const Json* point = pin.find(is_contract(pin) ? "head" : "tip");
  auto n = whole(point != nullptr ? point->find("n") : nullptr);
  if (!n) throw Refused("the pin's n cannot be read");
  return *n;
}

namespace older {

namespace {

template <std::size_t N>
bool listed(const std::string_view (&fields)[N], std::string_view key) {
  return std::find(std::begin(fields), std::end(fields), key) != std::end(fields);
}

// Missing fields in the order listed, then the first extra one in the object's order.
template <std::size_t N>
std::optional<Verdict> exact_fields(const Json& obj, const std::string_view (&fields)[N], const std::string& prefix,
                                    const std::string& version) {
  // Missing fields are reported ahead of extra ones: a version 1 pin that lacks sig and has an
  // unknown field is refused on sig.
  for (std::string_view field : fields) {
    if (!obj.contains(field)) return Verdict::refuse(prefix + std::string(field), "the field is missing");
  }
  // Walking the members in canonical order makes the extra field that is reported independent of
  // the order in which the fields arrived.
  for (const auto* member : detail::canonical_order(obj.as_object())) {
    if (!listed(fields, member->first)) {
      return Verdict::refuse(prefix + display_key(member->first),
                             "the field is not part of a version " + version + " pin");
    }
  }
  return std::nullopt;
}

constexpr std::string_view kTipFields[] = {"n", "chain"};
constexpr std::string_view kFoldFields[] = {"day", "digest"};

// Judges in stages: version, exact fields, types, forms, time and lastly the signature. The first
// failure is returned, and later stages dereference fields that earlier ones have shown to be
// present and of the right type, so moving a stage up can break that.
Verdict check_parsed(const Json& pin, std::chrono::sys_seconds now) {
  if (!pin.is_object()) return Verdict::refuse("pin", "the pin must be a JSON object, got " + type_word(pin));
  const Json* v = pin.find("v");
  if (v == nullptr) return Verdict::refuse("v", "the field is missing");
  // The digits are compared as text, so an integer of any size simply fails to match and no
  // conversion can overflow.
  const bool v1 = v->is_integer() && v->integer_text() == "1";
  const bool v2 = v->is_integer() && v->integer_text() == "2";
  if (!v1 && !v2)
    return Verdict::refuse("v", "must be the integer 1, or the integer 2 for a pin that names its witness");
  // Version and witness must agree before the field lists are applied. exact_fields would refuse
  // the same pins, but only as a missing or extra field, without explaining the version rule.
  if (v2 && !pin.contains("witness")) {
    return Verdict::refuse("v",
                           "is 2, but the pin has no witness field; a version 2 pin names the witness it is sent to, "
                           "and a pin without one is version 1");
  }
  if (v1 && pin.contains("witness")) {
    return Verdict::refuse("v", "is 1, but the pin has a witness field, which only a version 2 pin has");
  }
  const std::string version = v2 ? "2" : "1";
  if (auto refused = v2 ? exact_fields(pin, TOP_FIELDS_V2, "", version) : exact_fields(pin, TOP_FIELDS, "", version)) {
    return *refused;
  }
  // exact_fields has just proved both fields present, so find cannot return null here.
  const Json& tip = *pin.find("tip");
  const Json& fold = *pin.find("fold");
  // A tip of another type is let by for now and refused in the type stage below. The effect is
  // that a field missing inside tip is reported before a wrong type elsewhere, such as a namespace
  // that is a number.
  if (tip.is_object()) {
    if (auto refused = exact_fields(tip, kTipFields, "tip.", version)) return *refused;
  }
  if (fold.is_object()) {
    if (auto refused = exact_fields(fold, kFoldFields, "fold.", version)) return *refused;
  }

  auto must_be_string = [](const Json& value, const std::string& field) -> std::optional<Verdict> {
    if (value.is_string()) return std::nullopt;
    return Verdict::refuse(field, "must be a string, got " + type_word(value));
  };
  if (auto r = must_be_string(*pin.find("namespace"), "namespace")) return *r;
  if (!tip.is_object()) return Verdict::refuse("tip", "must be an object, got " + type_word(tip));
  if (!fold.is_null() && !fold.is_object()) {
    return Verdict::refuse("fold", "must be an object or null, got " + type_word(fold));
  }
  for (std::string_view key : {"at", "by", "witness", "sig"}) {
    const Json* value = pin.find(key);
    // witness is the one key here that may be absent, in a version 1 pin; exact_fields has ensured
    // the other three.
    if (value == nullptr) continue;
    if (auto r = must_be_string(*value, std::string(key))) return *r;
  }
  const Json& n = *tip.find("n");
  if (!n.is_integer()) return Verdict::refuse("tip.n", "must be an integer, got " + type_word(n));
  const auto n_value = n.as_int64();
  // An integer too large for as_int64 gives no value and gets the same refusal as one outside 0 to
  // MAX_N.
  if (!n_value || *n_value < 0 || *n_value > MAX_N) {
    return Verdict::refuse("tip.n", "must be from 0 to " + std::to_string(MAX_N));
  }
  if (auto r = must_be_string(*tip.find("chain"), "tip.chain")) return *r;
  if (fold.is_object()) {
    if (auto r = must_be_string(*fold.find("day"), "fold.day")) return *r;
    if (auto r = must_be_string(*fold.find("digest"), "fold.digest")) return *r;
  }

  if (!contract::is_namespace(pin.find("namespace")->as_string())) {
    return Verdict::refuse("namespace",
                           "must be 1 to 64 characters of lowercase a to z, digits, dot, underscore or hyphen, "
                           "starting with a letter or digit");
  }
  const std::string& by = pin.find("by")->as_string();
  Bytes signer;
  try {
    signer = public_from_did(by);
  } catch (const Refused& e) {
    return Verdict::refuse("by", std::string("is not a valid did:key: it ") + e.what());
  }
  // The witness only has to be a well-formed did:key at this point. Whether it names this witness
  // is a separate question, answered by check_witness.
  if (v2) {
    try {
      (void)public_from_did(pin.find("witness")->as_string());
    } catch (const Refused& e) {
      return Verdict::refuse("witness", std::string("is not a valid did:key of a witness: it ") + e.what());
    }
  }
  // An older chain is 32 characters long, half the 64 of a contract head.
  if (!lower_hex(*tip.find("chain"), 32)) {
    return Verdict::refuse("tip.chain", "must be exactly 32 lowercase hex characters");
  }
  if (fold.is_object()) {
    const std::string problem = day_problem(fold.find("day")->as_string());
    if (!problem.empty()) return Verdict::refuse("fold.day", problem);
    if (!lower_hex(*fold.find("digest"), 64)) {
      return Verdict::refuse("fold.digest", "must be exactly 64 lowercase hex characters");
    }
  }
  std::chrono::sys_seconds at;
  try {
    at = parse_at(pin.find("at")->as_string());
  } catch (const Refused& e) {
    return Verdict::refuse("at", e.what());
  }
  // The earlier time is taken from the later one, so the window reaches both ways. A pin exactly
  // 600 seconds off, behind or ahead, is accepted, and one 601 seconds off is refused.
  const auto apart = at > now ? at - now : now - at;
  if (apart > WINDOW) return Verdict::refuse("at", "is more than ten minutes away from the witness clock");

  Bytes signature;
  try {
    signature = b64u_decode(pin.find("sig")->as_string());
  } catch (const Refused& e) {
    return Verdict::refuse("sig", std::string("is not valid base64url without padding: it ") + e.what());
  }
  if (signature.size() != SIGNATURE_LEN) return Verdict::refuse("sig", "must decode to exactly 64 bytes");
  std::string message;
  try {
    // The message is rebuilt from the parsed fields, so unlike a contract pin, an older pin may
    // arrive with white space or another key order and still verify.
    message = signing_bytes(pin);
  } catch (const CanonError&) {
    // A pin without a canonical form has no bytes that a signature could cover, so it gets the
    // same refusal as a signature that fails.
    return Verdict::refuse("sig", "does not verify under the key named in by");
  }
  if (!witness::verify(signer, message, signature)) {
    return Verdict::refuse("sig", "does not verify under the key named in by");
  }
  return Verdict::accept("the pin is well formed, current, and signed by its pinner");
}

}  // namespace

ParsedPin parse_pin(std::string_view raw) {
  // The limit is inclusive: 2048 bytes are read and 2049 are refused before any parsing.
  if (raw.size() > MAX_PIN_BYTES) {
    return {{}, Verdict::refuse("pin", "the body is larger than " + std::to_string(MAX_PIN_BYTES) + " bytes")};
  }
  try {
    // The contract's strict reader has a larger cap, which the check above keeps out of
    // reach; its refusals of the body as a whole are worded about the body.
    return {contract::parse(raw, "pin"), std::nullopt};
  } catch (const contract::ContractError& e) {
    const std::string& reason = e.reason();
    // Tells a fault of the whole body from one in a field, so "is not valid JSON" becomes "the
    // body is not valid JSON". A repeated key can also be reported under the name "pin", so both
    // repeat texts are excluded; they must stay the same as those in contract::parse.
    const bool about_body = e.field() == "pin" && reason != "a field appears more than once" &&
                            reason != "the field appears more than once";
    return {{}, Verdict::refuse(e.field(), about_body ? "the body " + reason : reason)};
  }
}

Verdict check_pin(const Json& pin, std::chrono::sys_seconds now) { return check_parsed(pin, now); }

Verdict check_pin(const Json& pin, std::string_view now) { return check_parsed(pin, parse_at(now)); }

Verdict check_pin_bytes(std::string_view raw, std::chrono::sys_seconds now) {
  ParsedPin parsed = parse_pin(raw);
  if (parsed.refused) return *parsed.refused;
  return check_parsed(parsed.pin, now);
}

// The time text is read before the bytes, so an unreadable now throws Refused even when the pin
// itself would have been refused.
Verdict check_pin_bytes(std::string_view raw, std::string_view now) { return check_pin_bytes(raw, parse_at(now)); }

// Because sig is dropped, the bytes are the same before signing and after, which lets make_pin and
// check_parsed share this function. The domain in front differs by version, so a signature made
// for one version does not carry over to the other.
std::string signing_bytes(const Json& pin) {
  const Json* v = pin.find("v");
  const bool v2 = v != nullptr && v->is_integer() && v->integer_text() == "2";
  return std::string(v2 ? DOMAIN_V2 : DOMAIN) + dumps(without_sig(pin));
}

Json make_pin(const PrivateKey& key, std::string_view ns, const Json& tip, const Json& fold,
              std::chrono::system_clock::time_point now, std::optional<std::string_view> witness) {
  // The version follows from whether a witness is given, which keeps v and the witness field in
  // step as check_parsed requires.
  Json pin = JsonObject{{"v", witness ? 2 : 1}, {"namespace", Json(ns)}, {"tip", tip},
                        {"fold", fold},         {"at", format_at(now)},  {"by", did_from_public(public_bytes(key))}};
  if (witness) pin["witness"] = Json(*witness);
  std::string message;
  try {
    message = signing_bytes(pin);
  } catch (const CanonError& e) {
    throw Refused(std::string("pin has no canonical form: ") + e.what());
  }
  pin["sig"] = b64u_encode(witness::sign(key, message));
  // at was cut to the second by format_at, and now is floored the same way, so the two are equal
  // and the window cannot refuse a fresh pin. What can be refused here is bad input such as the
  // namespace, tip, fold or witness.
  const Verdict verdict = check_parsed(pin, std::chrono::floor<std::chrono::seconds>(now));
  if (!verdict.accepted()) throw Refused(verdict.text());
  return pin;
}

// The row must already have been checked: its seq, received_at and chain, and the pin's namespace
// and tip.chain, are dereferenced without a test. The version follows from seq_in_day being given.
Json make_receipt(const PrivateKey& key, const Json& row, std::optional<std::int64_t> seq_in_day) {
  const std::string by = did_from_public(public_bytes(key));
  const Json& pin = *row.find("pin");
  Json receipt = JsonObject{{"v", seq_in_day ? 2 : 1},
                            {"namespace", *pin.find("namespace")},
                            {"seq", *row.find("seq")},
                            {"received_at", *row.find("received_at")},
                            {"pin_chain", *pin.find("tip")->find("chain")},
                            {"row_chain", *row.find("chain")},
                            {"by", by}};
  if (seq_in_day) {
    // The first ten characters are the date: 2024-05-06T07:08:09Z gives 2024-05-06. check_receipt
    // compares day with the same cut.
    receipt["day"] = row.find("received_at")->as_string().substr(0, 10);
    receipt["seq_in_day"] = *seq_in_day;
    // Asks whether the pin names this very signer, so a version 1 pin, which names no witness,
    // gives false.
    receipt["bound"] = is_bound(pin, std::string_view(by));
  }
  const std::string_view domain = seq_in_day ? RECEIPT_DOMAIN_V2 : RECEIPT_DOMAIN;
  // The right side of the assignment is evaluated first, so dumps sees the receipt before sig is
  // added. check_receipt gets the same bytes back by removing sig.
  receipt["sig"] = b64u_encode(witness::sign(key, std::string(domain) + dumps(receipt)));
  return receipt;
}

Verdict check_receipt(const Json& receipt, std::string_view service_id) {
  if (!receipt.is_object()) return Verdict::refuse("receipt", "the receipt must be an object");
  const Json* v = receipt.find("v");
  const bool v1 = v != nullptr && v->is_integer() && v->integer_text() == "1";
  const bool v2 = v != nullptr && v->is_integer() && v->integer_text() == "2";
  if (!v1 && !v2) return Verdict::refuse("v", "must be the integer 1 or 2");
  // A generic lambda, because the two field lists are arrays of different lengths and so of
  // different types. It reports as exact_fields does: missing fields first, then the first extra
  // one in canonical order.
  auto check_fields = [&](const auto& fields) -> std::optional<Verdict> {
    for (std::string_view field : fields) {
      if (!receipt.contains(field)) return Verdict::refuse(std::string(field), "the field is missing");
    }
    for (const auto* member : detail::canonical_order(receipt.as_object())) {
      if (!listed(fields, member->first)) {
        return Verdict::refuse(display_key(member->first),
                               std::string("the field is not part of a version ") + (v2 ? "2" : "1") + " receipt");
      }
    }
    return std::nullopt;
  };
  if (auto refused = v2 ? check_fields(FIELDS_V2) : check_fields(FIELDS)) return *refused;
  const Json& by = *receipt.find("by");
  // Once by equals service_id, the key taken from service_id further down is also the key the
  // receipt names.
  if (!by.is_string() || by.as_string() != service_id) return Verdict::refuse("by", "is not the expected witness");
  const Json& received = *receipt.find("received_at");
  try {
    // Throwing inside the try sends a non-string to the same refusal as a time that does not
    // parse.
    if (!received.is_string()) throw Refused("not text");
    (void)parse_at(received.as_string());
  } catch (const Refused&) {
    return Verdict::refuse("received_at", "must be a time in the form YYYY-MM-DDTHH:MM:SSZ");
  }
  if (v2) {
    const Json& day = *receipt.find("day");
    if (!day.is_string() || day.as_string() != received.as_string().substr(0, 10)) {
      return Verdict::refuse("day", "is not the day of received_at");
    }
    auto place = whole(receipt.find("seq_in_day"));
    auto seq = whole(receipt.find("seq"));
    // A row's place in its day cannot exceed its place in the whole log: with seq 5, a seq_in_day
    // of 5 passes while 0 and 6 are refused.
    if (!place || !seq || *place < 1 || *place > *seq) {
      return Verdict::refuse("seq_in_day", "must be a whole number from 1 to seq");
    }
    if (!receipt.find("bound")->is_bool()) return Verdict::refuse("bound", "must be true or false");
  }
  try {
    const Bytes key = public_from_did(service_id);
    // A sig that is not a string is replaced by "=", which unpadded base64url does not allow, so
    // decoding fails and leads to the refusal below.
    const Bytes signature = b64u_decode(receipt.find("sig")->is_string() ? receipt.find("sig")->as_string() : "=");
    const std::string message = std::string(v2 ? RECEIPT_DOMAIN_V2 : RECEIPT_DOMAIN) + dumps(without_sig(receipt));
    if (!witness::verify(key, message, signature)) throw Refused("bad signature");
  } catch (const Refused&) {
    return Verdict::refuse("sig", "does not verify under the witness key");
  }
  return Verdict::accept("the receipt is signed by the witness");
}

// Expects a receipt that check_receipt has accepted. Version 1 has no day field, so the date is
// cut from received_at, which gives the same day that version 2 has to state.
std::string receipt_day(const Json& receipt) {
  const Json* day = receipt.find("day");
  if (day != nullptr && day->is_string()) return day->as_string();
  return receipt.find("received_at")->as_string().substr(0, 10);
}

// A version 1 receipt says nothing about binding and counts as not bound, even if a bound field
// were present.
bool receipt_bound(const Json& receipt) {
  const Json* v = receipt.find("v");
  const Json* bound = receipt.find("bound");
  return v != nullptr && v->is_integer() && v->integer_text() == "2" && bound != nullptr && bound->is_bool() &&
         bound->as_bool();
}

}  // namespace older

}  // namespace witness
