// Any text as a shell command: the network test never fails, is asked only of the shell tools,
// and looks at each line of a command on its own (a line put before it changes nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/memory/outside_tools.h"
#include "desktop/pelorin_desktop/text/unicode.h"

using namespace desktop::memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string command(reinterpret_cast<const char*>(data), size);
  if (!desktop::decode_utf8(command)) return 0;
  const bool reaches = reaches_network("Bash", nlohmann::json{{"command", command}});
  if (reaches_network("Read", nlohmann::json{{"command", command}})) std::abort();
  if (reaches_network("PowerShell", nlohmann::json{{"command", "echo ok\n" + command}}) != reaches) std::abort();
  is_outside_tool(command, {});
  return 0;
}
