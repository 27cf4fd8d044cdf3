#pragma once
// One JSON text read whole, of any size: strict UTF-8, no byte order mark, no key given
// twice in one object, no NaN or Infinity, nesting of at most 64. Whole numbers are read
// exactly; a fraction becomes the double it names (one out of range is refused).
#include <optional>
#include <string_view>

#include "witness/lib/json_value.h"

namespace witness {

// The value, or nothing when the bytes are not such a text.
std::optional<Json> read_json_text(std::string_view raw);

}  // namespace witness
