// The strict reader of traveling objects: one JSON text from at most 4096 bytes of
// strict UTF-8, integers read exactly, fractions kept as their text, and a key given
// twice refused by its full path. The reading itself is the library's one strict reader;
// here are the contract's options and its words for each refusal.
#include <string>
#include <vector>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/core/json_read.h"

namespace witness::contract {

namespace {

// Deeper nesting than any traveling object needs is "not valid JSON".
constexpr int kMaxDepth = 64;

std::string reason_of(const JsonInvalid& e, std::size_t max_bytes) {
  switch (e.kind()) {
    case JsonInvalid::Kind::too_large:
      return "is larger than " + std::to_string(max_bytes) + " bytes";
    case JsonInvalid::Kind::byte_order_mark:
      return "starts with a byte order mark";
    case JsonInvalid::Kind::not_utf8:
      return "is not valid UTF-8";
    case JsonInvalid::Kind::not_a_number:
      return "holds " + e.token() + ", which is not a JSON number";
    default:
      return "is not valid JSON";
  }
}

// The way to a key as a field: keys in their display form, indexes as they are, joined by dots.
std::string field_of(const std::vector<JsonStep>& way) {
  std::string path;
  for (const JsonStep& step : way) {
    if (!path.empty()) path.push_back('.');
    path += step.index ? step.name : display_key(step.name);
  }
  return path;
}

}  // namespace

Json parse(std::string_view raw, std::string_view what) { return parse(raw, what, MAX_OBJECT_BYTES); }

Json parse(std::string_view raw, std::string_view what, std::size_t max_bytes) {
  const std::string field(what);
  JsonReadNoted read;
  try {
    read = read_json_noting_repeats(raw, {.max_bytes = max_bytes, .keep_fractions = true, .max_depth = kMaxDepth});
  } catch (const JsonInvalid& e) {
    throw ContractError(field, reason_of(e, max_bytes));
  }
  if (!read.repeat) return std::move(read.value);
  if (!read.repeat->empty()) throw ContractError(field_of(*read.repeat), "the field appears more than once");
  throw ContractError(field, "a field appears more than once");
}

}  // namespace witness::contract
