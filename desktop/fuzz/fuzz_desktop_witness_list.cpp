// Any bytes as a did:key and as the witness list shipped for a release: the key id comes out as
// 64 lower-case hex only for a text that starts "did:key:z", and the list's check either passes
// or refuses with a sentence, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/witness_switch/witness_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::string id = desktop::pins::did_key_id(bytes);
    if (id.size() != 64 || bytes.rfind("did:key:z", 0) != 0 || bytes.size() > 64) std::abort();
    for (const char c : id) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    }
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused) std::abort();
  }
  try {
    desktop::pins::check_witness_list(bytes, "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9");
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused) std::abort();
  }
  return 0;
}
