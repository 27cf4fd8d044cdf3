// Any bytes as a did:key: a key is given back only for the one spelling that names it, so the
// key written again is exactly the text read, and every other text is refused with a sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/did_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::string key = desktop::public_of_did(bytes);
    if (key.size() != 32 || desktop::did_of_public(key) != bytes) std::abort();
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused) std::abort();
  }
  // base58 goes back to the very bytes it came from. Its long division takes time in the square
  // of the length, and a did:key is short, so only short inputs make the round trip: a long one
  // would spend the whole run on one input.
  if (size <= 256 && desktop::base58_decode(desktop::base58_encode(bytes)) != bytes) std::abort();
  return 0;
}
