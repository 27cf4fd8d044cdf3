#pragma once
// A contract object written in forms a careless or hostile writer might use: each reads as
// the same JSON value, and so still carries a good signature, but none is its canonical
// bytes, so no reader may believe it.
#include <algorithm>
#include <string>
#include <vector>

#include "seal/contract/canonical.h"

namespace seal::testing {

enum class Form { canonical, trailing_lf, spaced, keys_out_of_order, escaped_hyphen };
inline const std::vector<Form> ALL_FORMS = {Form::canonical, Form::trailing_lf, Form::spaced, Form::keys_out_of_order,
                                            Form::escaped_hyphen};

inline std::string form_name(Form form) {
  switch (form) {
    case Form::canonical:
      return "canonical";
    case Form::trailing_lf:
      return "with a trailing LF";
    case Form::spaced:
      return "with spaces after the separators";
    case Form::keys_out_of_order:
      return "with its keys out of order";
    case Form::escaped_hyphen:
      return "with an unneeded \\u002d escape";
  }
  return "?";
}

// The value with ", " and ": " between items (spaced) and its keys in reverse order
// (reversed); scalars as JSON writes them.
inline std::string serialised(const Json& value, bool spaced, bool reversed) {
  if (!value.is_object() && !value.is_array()) return value.dump();
  std::vector<std::string> parts;
  if (value.is_object())
    for (const auto& [key, member] : value.items())
      parts.push_back(Json(key).dump() + (spaced ? ": " : ":") + serialised(member, spaced, reversed));
  else
    for (const auto& item : value) parts.push_back(serialised(item, spaced, reversed));
  if (reversed && value.is_object()) std::reverse(parts.begin(), parts.end());
  std::string out = value.is_object() ? "{" : "[";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? (spaced ? ", " : ",") : "") + parts[i];
  return out + (value.is_object() ? "}" : "]");
}

// The object's bytes in the form. The escaped hyphen is the first "-" of its text, which in
// a receipt or statement is inside its time.
inline std::string written(const Json& value, Form form) {
  std::string bytes = canonical_bytes(value);
  switch (form) {
    case Form::canonical:
      break;
    case Form::trailing_lf:
      bytes += "\n";
      break;
    case Form::spaced:
      bytes = serialised(value, true, false);
      break;
    case Form::keys_out_of_order:
      bytes = serialised(value, false, true);
      break;
    case Form::escaped_hyphen:
      bytes.replace(bytes.find('-'), 1, "\\u002d");
      break;
  }
  return bytes;
}

}  // namespace seal::testing
