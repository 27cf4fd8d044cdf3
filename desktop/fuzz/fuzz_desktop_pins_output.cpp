// Any bytes as the witness client's output for the list of pins: the refusal read from it always
// names a field and a line, and the entries of any object in it are either checked rows or a
// refusal naming its field, never an exception of another kind and never a row shown as
// checked without a receipt and a pin.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/pins_list/pin_rows.h"
#include "desktop/pelorin_desktop/pins_list/pins_list.h"
#include "desktop/pelorin_desktop/pins_list/pins_refused.h"
#include "desktop/pelorin_desktop/text/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const desktop::pins::ClientRun run{{"pw"}, 2, bytes, bytes};
  const desktop::pins_list::PinsRefused refused = desktop::pins_list::refusal_of_run(run);
  if (refused.field().empty() || std::string(refused.what()).empty()) std::abort();
  nlohmann::json parsed;
  try {
    parsed = desktop::strict_json(bytes);
  } catch (const desktop::Error&) {
    return 0;
  }
  const std::string witness_key(32, '\x07');
  const std::string my_key(32, '\x09');
  const desktop::ZoneOffset utc = [](std::int64_t) { return 0; };
  try {
    const auto checked =
        desktop::pins_list::check_entries(parsed.is_object() && parsed.contains("pins") ? parsed["pins"] : parsed,
                                          witness_key, std::string(64, 'a'), my_key, utc);
    for (const auto& row : checked.rows) {
      if (row.checked) std::abort();  // no signature can verify under these keys
    }
  } catch (const desktop::pins_list::PinsRefused& e) {
    if (e.field().empty()) std::abort();
  }
  return 0;
}
