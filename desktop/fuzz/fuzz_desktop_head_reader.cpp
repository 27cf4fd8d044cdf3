// Any bytes as seal_head.json: the reader gives a head of size 1 or more, no head, or one of
// its refusals naming the file, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::optional<desktop::HeadFields> head = desktop::parse_head(bytes);
    // What the reader gives, the head type takes.
    if (head && (head->size < 1 || head->root.size() != 64)) std::abort();
  } catch (const desktop::Error& e) {
    const std::string sentence = e.what();
    if (e.kind() != desktop::ErrorKind::refused) std::abort();
    if (!sentence.starts_with("seal_head.json is not readable JSON: ") &&
        sentence != "seal_head.json: field v is not 1" &&
        !sentence.starts_with("seal_head.json: a head's size is a whole number, 0 or more: ") &&
        !sentence.starts_with("seal_head.json: a head's root is 64 lowercase hex characters: "))
      std::abort();
  }
  return 0;
}
