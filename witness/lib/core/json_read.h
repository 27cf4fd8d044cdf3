#pragma once
// The one strict reader of JSON in the witness library: strict UTF-8 with no byte order mark,
// RFC 8259 syntax, white space between tokens allowed, bounded nesting. What the JSON the
// witness keeps or is served (log lines, fold lines, answers, queries, the plans file) and the
// contract's traveling objects need apart are options: a size cap, how a number with a
// fraction or exponent is kept, the depth, and what a key given twice does. By default there
// is no cap and a fraction is read as a double, so that a stored line holding one can still be
// written again and compared.
//
// Callers that need canonical input write the value again with dumps and compare.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"

namespace witness {

// Deepest nesting of arrays and objects read; deeper text is not valid JSON.
inline constexpr int JSON_READ_MAX_DEPTH = 128;

// Why the reader would not take a text: what() is the reason, and the kind tells a caller
// that words its own refusals which fault it was.
class JsonInvalid : public Refused {
 public:
  enum class Kind { syntax, too_large, byte_order_mark, not_utf8, not_a_number, repeated_key };
  explicit JsonInvalid(const std::string& reason, Kind kind = Kind::syntax, std::string token = {})
      : Refused(reason), kind_(kind), token_(std::move(token)) {}
  Kind kind() const { return kind_; }
  // For not_a_number: the word read where a value starts (NaN, Infinity or -Infinity).
  const std::string& token() const { return token_; }

 private:
  Kind kind_;
  std::string token_;
};

struct JsonReadOptions {
  // A key given twice in one object: refused when true, else the later value replaces
  // the earlier one (and the text can then never be its own canonical bytes).
  bool refuse_repeated_keys = false;
};

// The rules that set the contract's traveling objects apart from the JSON the witness keeps;
// the defaults are the kept JSON's.
struct JsonRules {
  // The most bytes taken; none for no cap.
  std::optional<std::size_t> max_bytes;
  // A number with a fraction or exponent kept as its text in a fraction marker (for readers
  // that refuse it at its own field) rather than read as a double.
  bool keep_fractions = false;
  // Deepest nesting of arrays and objects read.
  int max_depth = JSON_READ_MAX_DEPTH;
};

// One step of the way to a value: an object's key or an array's index.
struct JsonStep {
  std::string name;  // the key, or the index in decimal
  bool index = false;
};

// A value read with its keys given twice noted: the way, outermost first, to the first key
// given twice whose object is still part of the value (its last step is the key); none when
// no key was given twice, and an empty way when every object holding a repeat was itself
// replaced by a later repeat of an outer key.
struct JsonReadNoted {
  Json value;
  std::optional<std::vector<JsonStep>> repeat;
};

// One JSON value from the bytes. Refuses (JsonInvalid) more bytes than a cap given, bytes
// that are not strict UTF-8, a byte order mark, NaN and the infinities, any fault of syntax,
// data after the value, nesting deeper than the depth asked and, when asked, a repeated key. A lone
// surrogate escape is read and kept; dumps refuses it later.
Json read_json(std::string_view bytes, JsonReadOptions options = {}, const JsonRules& rules = {});

// The same, with a key given twice kept (the later value) and noted rather than refused.
JsonReadNoted read_json_noting_repeats(std::string_view bytes, const JsonRules& rules = {});

}  // namespace witness
