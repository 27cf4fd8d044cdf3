/*
 * Turns a table of fields into a JSON schema by two functions that call each other. record_schema
 * makes the object and asks field_schema for each property, which calls record_schema again for a
 * field that holds nested records. The ordered JSON type keeps the properties in the order of the
 * table.
 */
#include "mcp_door/seal_door/protocol/record_schema.h"

namespace door::protocol {
namespace {

nlohmann::ordered_json typed(const char* type) { return nlohmann::ordered_json{{"type", type}}; }

nlohmann::ordered_json list_of(nlohmann::ordered_json items) {
  nlohmann::ordered_json out = typed("array");
  out["items"] = std::move(items);
  return out;
}

nlohmann::ordered_json field_schema(const Field& field) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  nlohmann::ordered_json shape;
  switch (field.type) {
    case FieldType::integer:
      shape = typed("integer");
      break;
    case FieldType::text:
      shape = typed("string");
      break;
    case FieldType::boolean:
      shape = typed("boolean");
      break;
    case FieldType::object:
      shape = typed("object");
      break;
    case FieldType::objects:
      shape = list_of(typed("object"));
      break;
    case FieldType::texts:
      shape = list_of(typed("string"));
      break;
    case FieldType::records:
      shape = list_of(record_schema(field.record));
      break;
    case FieldType::any:
      break;
  }
  // Only a field of any type leaves shape null; it gets no anyOf, so nothing limits its value. An
  // integer field gets the choices integer and null, which lets a result carry null there.
  if (!shape.is_null()) out["anyOf"] = nlohmann::ordered_json::array({shape, typed("null")});
  out["default"] = nullptr;
  out["description"] = field.description;
  return out;
}

}  // namespace

nlohmann::ordered_json record_schema(const std::vector<Field>& fields) {
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  // A name that comes twice leaves one property, with the later field's schema.
  for (const Field& field : fields) properties[field.name] = field_schema(field);
  nlohmann::ordered_json out = typed("object");
  out["properties"] = std::move(properties);
  out["additionalProperties"] = true;
  return out;
}

}  // namespace door::protocol
