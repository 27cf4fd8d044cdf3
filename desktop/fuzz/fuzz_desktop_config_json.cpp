// Any bytes as an AI app's JSON configuration: refused with the file's name, or an object that
// the connect step's writer puts back so that it reads as the same value, in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/door_connect/config_json.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace dc = desktop::door_connect;
  nlohmann::ordered_json value;
  try {
    value = dc::load_json("/c.json", text);
  } catch (const dc::NotValidConfig& e) {
    if (std::string(e.what()).rfind("/c.json ", 0) != 0) std::abort();
    return 0;
  }
  if (!value.is_object()) std::abort();
  const std::string written = dc::dump_config_json(value);
  const nlohmann::ordered_json again = dc::load_json("/c.json", written);
  if (!dc::same_value(value, again) || dc::dump_config_json(again) != written) std::abort();
  if (!dc::changed_paths(value, again).empty()) std::abort();
  return 0;
}
