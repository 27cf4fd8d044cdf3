// Any bytes as connect/connections.json: read, or refused with a connect refusal; a record read
// names only files of its tools' own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"

// Parses the input against a fixed home, then recomputes own_files for each connection id under
// that same home and aborts on a listed path outside that set.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path home = "/home/a";
  nlohmann::ordered_json record;
  try {
    record = desktop::connect::record_from_bytes(bytes, home);
  } catch (const desktop::connect::ConnectError& e) {
    // Only this wording counts as a refusal; an exception of another type is not caught and ends
    // the run too.
    if (!std::string(e.what()).starts_with("connect/connections.json is not")) std::abort();
    return 0;
  }
  if (record["v"] != 1 || !record["connections"].is_object()) std::abort();
  for (const auto& [id, entry] : record["connections"].items()) {
    const auto own = desktop::connect::own_files(id, home);
    for (const auto& item : entry["files"]) {
      // Paths compare by their parts, without touching the disk, so /home/a/x/../y does not match
      // /home/a/y.
      if (std::find(own.begin(), own.end(), std::filesystem::path(item["path"].get<std::string>())) == own.end()) {
        std::abort();
      }
    }
  }
  return 0;
}
