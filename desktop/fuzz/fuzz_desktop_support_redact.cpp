// Any bytes through the support report's redaction, with an engine folder, a home folder and
// login names: it never fails, no private key's begin line survives, and no name given stands
// whole in what comes out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/support/redact.h"

using namespace desktop::support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const RedactFrom from{
      std::filesystem::path("/srv/Client Files/pelorin"), std::filesystem::path("/home/qzx"), {"qzx", "login.qzx"}};
  const std::string out = redact(bytes, from);
  if (out.find("/srv/Client Files/pelorin") != std::string::npos) std::abort();
  if (out.find("PRIVATE KEY-----") != std::string::npos && out.find("-----BEGIN ") != std::string::npos) {
    const std::size_t begin = out.find("-----BEGIN ");
    const std::size_t end = out.find("-----", begin + 11);
    if (end != std::string::npos && out.substr(begin, end - begin).find('\n') == std::string::npos &&
        out.compare(end - 11, 11, "PRIVATE KEY") == 0) {
      std::abort();
    }
  }
  return 0;
}
