#pragma once
// The general strict reader of JSON the witness keeps or is served (log lines, fold
// lines, answers, queries, the plans file): strict UTF-8 with no byte order mark, RFC 8259
// syntax, white space between tokens allowed, bounded nesting. Unlike the contract's
// reader it sets no size cap and reads a number with a fraction or exponent as a double,
// so that a stored line holding one can still be written again and compared.
//
// Callers that need canonical input write the value again with dumps and compare.
#include <string_view>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"

namespace witness {

// Deepest nesting of arrays and objects read; deeper text is not valid JSON.
inline constexpr int JSON_READ_MAX_DEPTH = 128;

// Why the reader would not take a text.
class JsonInvalid : public Refused {
 public:
  using Refused::Refused;
};

struct JsonReadOptions {
  // A key given twice in one object: refused when true, else the later value replaces
  // the earlier one (and the text can then never be its own canonical bytes).
  bool refuse_repeated_keys = false;
};

// One JSON value from the bytes. Refuses (JsonInvalid) bytes that are not strict UTF-8,
// a byte order mark, NaN and the infinities, any fault of syntax, data after the value,
// nesting deeper than JSON_READ_MAX_DEPTH and, when asked, a repeated key. A lone
// surrogate escape is read and kept; dumps refuses it later.
Json read_json(std::string_view bytes, JsonReadOptions options = {});

}  // namespace witness
