// Any bytes as the note a packet or a stamp is asked for: the rule answers nothing or one of its
// sentences, each showing the name with its escapes, so no name makes a line of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/own_files/output_names.h"
#include "desktop/pelorin_desktop/own_files/packet_refusal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const auto refusal = desktop::packet_refusal(name);
  if (refusal) {
    if (!refusal->starts_with("No court packet was made: ")) std::abort();
    if (refusal->find('\n') != std::string::npos || refusal->find('\r') != std::string::npos) std::abort();
    if (!desktop::as_stamp_refusal(*refusal).starts_with("No stamp was made: ")) std::abort();
  }
  // The offered names hold only the characters every file system takes.
  const std::string offered = desktop::packet_name(name, {});
  for (char c : offered)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      std::abort();
  return 0;
}
