#pragma once
// A result record as a table of fields, and the JSON schema a tool publishes for it: an object
// whose every field is optional, may be null and carries its description, and which takes
// fields beyond those it lists, so adding a field to a result never breaks the schema.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace door::protocol {

enum class FieldType {
  integer,
  text,
  boolean,
  object,
  objects,  // a list of objects
  texts,    // a list of texts
  records,  // a list of the nested record
  any,      // any JSON value
};

struct Field {
  std::string name;
  FieldType type = FieldType::any;
  std::string description;
  // For records: the nested record's fields.
  std::vector<Field> record{};
};

// {"type": "object", "properties": {...}, "additionalProperties": true}, each property
// {"anyOf": [{"type": T}, {"type": "null"}], "default": null, "description": D} (a field of
// any type only {"default": null, "description": D}).
nlohmann::ordered_json record_schema(const std::vector<Field>& fields);

}  // namespace door::protocol
