// Any bytes as a note file record_read gives: the text it answers is always UTF-8, says it
// replaced something exactly when the bytes were not UTF-8, keeps every valid run as it was, and
// is the same text when read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "mcp_door/seal_door/core/utf8_replaced.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  bool replaced = false;
  const std::string text = door::utf8_replaced(bytes, replaced);
  // nlohmann's strict dump throws on anything that is not UTF-8.
  try {
    (void)nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception&) {
    std::abort();
  }
  if (replaced == (text == bytes)) std::abort();
  bool again = true;
  if (door::utf8_replaced(text, again) != text || again) std::abort();
  return 0;
}
