// Any bytes as a TOML configuration: refused, or the door's table appended keeps the old text
// as its start, and the check says whether it reads back as only the entry. When it does, the
// appended text reads with the entry under mcp_servers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/door_connect/config_toml.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace dc = desktop::door_connect;
  try {
    dc::load_toml("/c.toml", text);
  } catch (const dc::NotValidConfig&) {
    return 0;
  }
  const std::vector<std::string> args = {"--root", "/s \"x\""};
  const std::string appended = dc::toml_appended(text, "/d\\oor", args);
  if (appended.compare(0, text.size(), text) != 0) std::abort();
  if (!dc::reads_back_as_only_entry(text, appended, "/d\\oor", args)) return 0;
  const nlohmann::ordered_json value = dc::load_toml("/c.toml", appended);
  const nlohmann::ordered_json& entry = value.at("mcp_servers").at("pelorin-seal-mcp");
  if (entry.at("command") != "/d\\oor" || entry.at("args") != nlohmann::ordered_json(args)) std::abort();
  return 0;
}
