/*
 * Walks a schema and a value together and stops at the first misfit, which comes back as a
 * sentence naming the place. misfit_at tests the words of one schema in turn and calls itself for
 * choices, members and items, lengthening the place on the way down. A misfit of the value is
 * returned, while a schema the check cannot handle is thrown, so the two never mix.
 */
#include "mcp_door/seal_door/protocol/schema_check.h"

#include <cmath>
#include <stdexcept>

namespace door::protocol {
namespace {

bool is_type(const nlohmann::ordered_json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  // A float without a fraction counts as an integer: 3.0 equals its floor and passes, 3.5 does
  // not. The finite test is needed because infinity equals its own floor.
  if (type == "integer") {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double d = value.get<double>();
    return std::isfinite(d) && d == std::floor(d);
  }
  throw std::logic_error("a schema names the type \"" + type + "\", which the door's check does not know");
}

std::optional<std::string> misfit_at(const nlohmann::ordered_json& schema, const nlohmann::ordered_json& value,
                                     const std::string& place) {
  if (!schema.is_object()) throw std::logic_error("a schema at " + place + " is not an object");
  // Runs before the value is tested, so an unknown word throws even where the value would have
  // fitted. Only schemas the walk reaches are looked at: the schema of a member the value lacks is
  // not.
  for (const auto& [word, _] : schema.items()) {
    if (word != "type" && word != "anyOf" && word != "properties" && word != "additionalProperties" &&
        word != "items" && word != "default" && word != "description" && word != "title")
      throw std::logic_error("a schema at " + place + " uses \"" + word + "\", which the door's check does not know");
  }
  if (auto type = schema.find("type"); type != schema.end()) {
    bool fits = false;
    if (type->is_string()) {
      fits = is_type(value, type->get<std::string>());
    } else if (type->is_array()) {
      for (const auto& one : *type) fits = fits || is_type(value, one.get<std::string>());
    } else {
      throw std::logic_error("a schema at " + place + " gives a type that is neither a name nor a list of names");
    }
    if (!fits) return place + " is not of the type " + type->dump();
  }
  if (auto any_of = schema.find("anyOf"); any_of != schema.end()) {
    bool fits = false;
    std::string why;
    for (const auto& one : *any_of) {
      auto failed = misfit_at(one, value, place);
      if (!failed) {
        fits = true;
        break;
      }
      // Keeps the first choice's reason. In the door's own records that is the field's real type,
      // with null second, so a text in an integer field n reads: $.n fits none of its choices ($.n
      // is not of the type "integer").
      if (why.empty()) why = *failed;
    }
    if (!fits) return place + " fits none of its choices (" + why + ")";
  }
  // The object words bind only an object, and the items word below only a list; any other value
  // passes them, and refusing it is left to type and anyOf.
  if (value.is_object()) {
    if (auto properties = schema.find("properties"); properties != schema.end()) {
      for (const auto& [key, member] : value.items()) {
        auto described = properties->find(key);
        // A member without a described property passes here; only additionalProperties set to
        // false refuses it, further down.
        if (described != properties->end()) {
          if (auto failed = misfit_at(*described, member, place + "." + key)) return failed;
        }
      }
    }
    if (auto more = schema.find("additionalProperties"); more != schema.end()) {
      if (!more->is_boolean()) throw std::logic_error("a schema at " + place + " gives additionalProperties a schema");
      if (!more->get<bool>()) {
        // With no properties at all, every member counts as one too many, so only an empty object
        // fits.
        const auto properties = schema.find("properties");
        for (const auto& [key, _] : value.items())
          if (properties == schema.end() || !properties->contains(key))
            return place + " holds the field " + key + ", which its schema does not take";
      }
    }
  }
  if (value.is_array()) {
    if (auto items = schema.find("items"); items != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i)
        if (auto failed = misfit_at(*items, value[i], place + "[" + std::to_string(i) + "]")) return failed;
    }
  }
  return std::nullopt;
}

}  // namespace

// The walk starts at "$", the whole value, and each step down adds to it, as in $.problems[0].
std::optional<std::string> schema_mismatch(const nlohmann::ordered_json& schema, const nlohmann::ordered_json& value) {
  return misfit_at(schema, value, "$");
}

}  // namespace door::protocol
