// What the order-keeping reader takes, written in every layout and read again, reads as the
// same value and writes as the same bytes: a settings file read, changed elsewhere and
// written back keeps all it did not change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json value;
  try {
    value = desktop::strict_json_ordered(text);
  } catch (const desktop::Error&) {
    return 0;
  }
  for (const desktop::JsonLayout& layout :
       {desktop::SORTED_LINE, desktop::ORDERED_LINE, desktop::ORDERED_LINE_RAW, desktop::INDENTED_RAW,
        desktop::INDENTED_SORTED_ESCAPED, desktop::COMPACT_SORTED, desktop::COMPACT_ESCAPED}) {
    const std::string once = desktop::dump_json(value, layout);
    const nlohmann::ordered_json again = desktop::strict_json_ordered(once);
    if (desktop::dump_json(again, layout) != once) std::abort();
    // Written in the order read, the second reading is the first value itself.
    if (!layout.sort_keys && again != value) std::abort();
  }
  return 0;
}
