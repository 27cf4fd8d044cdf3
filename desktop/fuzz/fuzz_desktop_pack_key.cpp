// Any bytes as the start of a pack key's source file: the reader gives a key or refuses with its
// one sentence, never anything else, and a key it gives is exactly the bytes without one line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/pack_key/pack_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string key;
  try {
    key = desktop::pack::key_from_source(bytes);
  } catch (const desktop::pack::PackKeyError& e) {
    if (e.kind() != desktop::ErrorKind::refused || std::string_view(e.what()) != desktop::pack::NOT_A_KEY) std::abort();
    return 0;
  }
  if (!desktop::pack::is_key(key)) std::abort();
  if (bytes != key && bytes != key + "\n" && bytes != key + "\r\n") std::abort();
  return 0;
}
