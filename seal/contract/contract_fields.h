#pragma once
// The first steps every reader of a traveling object takes, the checks of single fields,
// and the contract's time form (YYYY-MM-DDTHH:MM:SSZ, UTC, whole seconds).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "seal/contract/canonical.h"

namespace seal {

// What an object must look like before its own fields are read.
struct ObjectShape {
  std::string name;                   // the object's name, for "must be a JSON object"
  std::string kind;                   // the expected `kind`
  std::vector<std::string> required;  // checked for presence in this order
  std::vector<std::string> optional = {};
  std::string prefix = "";  // put before every field name, such as "head."
  bool exact = true;        // refuse members neither required nor optional
  std::int64_t v = 1;       // the expected `v`
};

// Kind, version, unknown members and missing fields, in that order; ContractError at the
// first fault.
void check_object(const Json& object, const ObjectShape& shape);

// Field checks: each reads object[key], reports under `field`, and answers the value.
// A missing member is refused "the field is missing".
std::string check_hex64(const Json& object, const std::string& key, const std::string& field);
std::int64_t check_int_from(const Json& object, const std::string& key, const std::string& field, std::int64_t low);
std::string check_time(const Json& object, const std::string& key, const std::string& field);
std::string check_signature_text(const Json& object, const std::string& key, const std::string& field);
std::string check_namespace(const Json& object, const std::string& key, const std::string& field);

// Exactly YYYY-MM-DDTHH:MM:SSZ naming a real moment from year 0001; nothing is normalised.
bool valid_time(std::string_view text);

// A moment in the contract's form, in UTC, the fraction of a second dropped.
std::string contract_time(std::chrono::system_clock::time_point moment);

}  // namespace seal
