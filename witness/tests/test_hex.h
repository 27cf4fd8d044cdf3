#pragma once
// Hex literals for known-answer tests.
#include <stdexcept>
#include <string_view>

#include "witness/lib/core/bytes.h"

namespace witness::testing {

inline Bytes hex(std::string_view text) {
  auto bytes = from_lower_hex(text);
  if (!bytes) throw std::logic_error("bad hex literal in a test");
  return *bytes;
}

}  // namespace witness::testing
