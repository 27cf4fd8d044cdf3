// Any bytes as the account answer's purchases: the lines come out or none when there is no
// "purchases" member at all, never an exception, and never an empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pins_list/purchase_lines.h"
#include "desktop/pelorin_desktop/text/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json parsed;
  try {
    parsed = desktop::strict_json(bytes);
  } catch (const desktop::Error&) {
    return 0;
  }
  const desktop::ZoneOffset utc = [](std::int64_t) { return 0; };
  for (const nlohmann::json& answer : {parsed, nlohmann::json{{"purchases", parsed}}}) {
    const auto lines = desktop::pins_list::purchase_lines(answer, utc);
    if (lines.has_value() != (answer.is_object() && answer.contains("purchases"))) std::abort();
    if (lines && lines->empty()) std::abort();
    if (lines) {
      for (const std::string& line : *lines) {
        if (line.empty()) std::abort();
      }
    }
  }
  return 0;
}
