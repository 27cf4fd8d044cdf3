#include "seal/evidence/pin_record.h"

#include <array>
#include <limits>
#include <set>

#include "seal/contract/contract_fields.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/outside_json.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/core/utf8.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/ledger/timestamp.h"

namespace seal {
namespace {

bool has(const Json& object, const char* key) { return object.contains(key); }

bool is_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string();
}

bool hex64(const Json& value) { return value.is_string() && is_lower_hex(value.get_ref<const std::string&>(), 64); }

// A whole number (never a boolean, never 1.0) within 64 bits, at or above low.
bool whole_from(const Json& value, std::int64_t low, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
  } else {
    return false;
  }
  return out >= low;
}

std::optional<PinFold> fold_of(const Json& value) {
  if (!value.is_object() || !is_text(value, "day") || !is_text(value, "digest") || !is_text(value, "chain"))
    return std::nullopt;
  return PinFold{value["day"].get<std::string>(), value["digest"].get<std::string>(),
                 value["chain"].get<std::string>()};
}

// A fold or null; false for anything else.
bool fold_or_null(const Json& value, std::optional<PinFold>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  out = fold_of(value);
  return out.has_value();
}

std::optional<PinRecord> contract_shape(const Json& r) {
  const Json& kind = r["kind"];
  const auto v = r.find("v");
  if (kind != "pin" || v == r.end() || !v->is_number_integer() || *v != 1) return std::nullopt;
  if (has(r, "key_id") || has(r, "sig")) return std::nullopt;
  for (const char* key : {"at", "head", "issued_at", "kind", "namespace", "v"})
    if (!has(r, key)) return std::nullopt;
  Json head;
  try {
    head = read_head(r["head"]);
  } catch (const ContractError&) {
    return std::nullopt;
  }
  const Json& ns = r["namespace"];
  const Json& issued = r["issued_at"];
  if (!ns.is_string() || !is_namespace(std::string_view(ns.get_ref<const std::string&>()))) return std::nullopt;
  if (!issued.is_string() || !valid_time(issued.get_ref<const std::string&>())) return std::nullopt;
  if (!valid_ts(r["at"])) return std::nullopt;
  const std::string at = r["at"].get<std::string>();
  if (at.substr(0, 19) + "Z" != issued.get_ref<const std::string&>()) return std::nullopt;

  PinRecord out;
  out.at = at;
  out.n = head["n"].get<std::int64_t>();
  out.chain = head["chain"].get<std::string>();
  if (has(r, "root") || has(r, "root_n")) {
    std::int64_t root_n = 0;
    if (!has(r, "root") || !hex64(r["root"]) || !has(r, "root_n") || !whole_from(r["root_n"], 0, root_n) ||
        root_n != out.n)
      return std::nullopt;
    out.root = r["root"].get<std::string>();
  }
  if (has(r, "fold")) {
    out.fold = fold_of(r["fold"]);
    if (!out.fold) return std::nullopt;
  }
  return out;
}

bool all_text_has_utf8(const Json& value) {
  if (value.is_string()) return is_strict_utf8(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const Json& item : value)
      if (!all_text_has_utf8(item)) return false;
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items())
      if (!is_strict_utf8(key) || !all_text_has_utf8(item)) return false;
  }
  return true;
}

// How a member of a send file stands in a reason: text in its quoted form, anything else as JSON.
std::string shown(const Json& value) {
  if (value.is_string()) return seal::quoted(value.get_ref<const std::string&>());
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool digits(std::string_view s, std::size_t from, std::size_t count) {
  if (s.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

std::optional<CheckpointMark> checkpoint_of(const Json& value) {
  if (!value.is_object() || value.size() != 4) return std::nullopt;
  for (const char* key : {"at", "prefix", "sha256", "size"})
    if (!has(value, key)) return std::nullopt;
  CheckpointMark mark;
  if (!hex64(value["prefix"]) || !hex64(value["sha256"]) || !whole_from(value["size"], 0, mark.size) ||
      !valid_ts(value["at"]))
    return std::nullopt;
  mark.at = value["at"].get<std::string>();
  mark.prefix = value["prefix"].get<std::string>();
  mark.sha256 = value["sha256"].get<std::string>();
  return mark;
}

std::optional<PinRecord> normal(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  std::optional<PinRecord> out;
  if (has(record, "kind")) {
    out = contract_shape(record);
  } else {
    PinRecord pin;
    const char* time_key;
    if (has(record, "tip")) {
      if (!has(record, "at") || !has(record, "fold")) return std::nullopt;
      const Json& tip = record["tip"];
      if (!tip.is_object() || !has(tip, "n") || !whole_from(tip["n"], 0, pin.n) || !is_text(tip, "chain") ||
          !has(tip, "root") || !hex64(tip["root"]))
        return std::nullopt;
      pin.chain = tip["chain"].get<std::string>();
      pin.root = tip["root"].get<std::string>();
      time_key = "at";
    } else {
      for (const char* key : {"ts", "tip_index", "tip_chain", "fold"})
        if (!has(record, key)) return std::nullopt;
      std::int64_t index = 0;
      if (!whole_from(record["tip_index"], -1, index) || !is_text(record, "tip_chain")) return std::nullopt;
      pin.n = index + 1;
      pin.chain = record["tip_chain"].get<std::string>();
      time_key = "ts";
    }
    if (!valid_ts(record[time_key]) || !fold_or_null(record["fold"], pin.fold)) return std::nullopt;
    pin.at = record[time_key].get<std::string>();
    out = std::move(pin);
  }
  if (out && out->root && has(record, "checkpoint")) out->checkpoint = checkpoint_of(record["checkpoint"]);
  return out;
}

std::string send_name(std::string_view pin_name) {
  std::string name(pin_name);
  if (name.size() >= 5 && name.ends_with(".json")) name.resize(name.size() - 5);
  return name + std::string(SEND_SUFFIX);
}

std::string pin_of_send(std::string_view send) {
  std::string name(send);
  if (name.ends_with(SEND_SUFFIX)) name.resize(name.size() - SEND_SUFFIX.size());
  return name + ".json";
}

std::pair<std::optional<PinRecord>, std::optional<std::string>> send_and_why(const Json& record,
                                                                             std::string_view name) {
  using Answer = std::pair<std::optional<PinRecord>, std::optional<std::string>>;
  const Answer unreadable{std::nullopt, std::nullopt};
  if (record.is_object() && has(record, "kind")) {
    if (has(record, "checkpoint"))
      return {std::nullopt, "it carries a checkpoint, which a send file never vouches for"};
    return {contract_shape(record), std::nullopt};
  }
  // The older send file: "spec" is its own field, the version of its format.
  static const std::set<std::string> members{"at", "fold", "head", "namespace", "pin", "spec", "tip_chain"};
  if (!record.is_object() || record.size() != members.size()) return unreadable;
  for (const auto& key : members)
    if (!has(record, key.c_str())) return unreadable;

  const Json& version = record["spec"];
  static const std::set<std::string> known{"1", "2", "3", "4", "5", "6"};
  if (!version.is_string() || !known.contains(version.get<std::string>()))
    return {std::nullopt, "its spec " + shown(version) + " is not one this code knows"};
  const Json& ns = record["namespace"];
  if (!ns.is_string() || ns.get_ref<const std::string&>().empty()) return unreadable;
  const std::string expected = pin_of_send(name);
  if (!record["pin"].is_string() || record["pin"].get_ref<const std::string&>() != expected)
    return {std::nullopt,
            "its pin field names " + shown(record["pin"]) + ", not " + expected + ", the pin it is named for"};
  const Json& head = record["head"];
  PinRecord pin;
  if (!head.is_object() || head.size() != 2 || !has(head, "root") || !has(head, "size") ||
      !whole_from(head["size"], 0, pin.n) || !hex64(head["root"]))
    return unreadable;
  if (!is_text(record, "tip_chain") || !valid_ts(record["at"]) || !fold_or_null(record["fold"], pin.fold))
    return unreadable;
  pin.at = record["at"].get<std::string>();
  pin.chain = record["tip_chain"].get<std::string>();
  pin.root = head["root"].get<std::string>();
  return {std::move(pin), std::nullopt};
}

std::pair<std::optional<PinRecord>, std::optional<std::string>> read_send_why(std::string_view bytes,
                                                                              std::string_view name) {
  if (bytes.size() > MAX_PIN_FILE_BYTES) return {std::nullopt, std::nullopt};
  Json record;
  try {
    record = parse(bytes, "send file", std::nullopt);
  } catch (const ContractError&) {
    return {std::nullopt, std::nullopt};
  }
  if (!all_text_has_utf8(record)) return {std::nullopt, std::nullopt};
  return send_and_why(record, name);
}

std::optional<Json> parse_pin_bytes(std::string_view bytes) {
  if (bytes.size() > MAX_PIN_FILE_BYTES) return std::nullopt;
  Json value = parse_outside(bytes);
  if (value.is_discarded() || !all_text_has_utf8(value)) return std::nullopt;
  return value;
}

std::optional<PinNameOrder> pin_name_order(std::string_view name) {
  // pin- (4) + 8 digits + T + 12 digits + Z = 26 characters before an optional -N.
  if (!name.starts_with("pin-") || !name.ends_with(".json")) return std::nullopt;
  const std::string_view body = name.substr(0, name.size() - 5);
  if (body.size() < 26 || !digits(body, 4, 8) || body[12] != 'T' || !digits(body, 13, 12) || body[25] != 'Z')
    return std::nullopt;
  PinNameOrder order{std::string(body.substr(4, 22)), 0};
  const std::string_view rest = body.substr(26);
  if (rest.empty()) return order;
  if (rest.size() < 2 || rest.size() > 4 || rest[0] != '-' || rest[1] == '0' || !digits(rest, 1, rest.size() - 1))
    return std::nullopt;
  order.number = std::stoi(std::string(rest.substr(1)));
  return order;
}

}  // namespace seal
