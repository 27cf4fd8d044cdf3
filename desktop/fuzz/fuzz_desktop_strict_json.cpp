// Any bytes to the strict reader, plain and order-keeping: each either reads them or refuses
// with one of its three sentences, never with anything else, and both take the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace {

bool known_sentence(const std::string& sentence) {
  return sentence.starts_with("it is not readable JSON (") ||
         (sentence.starts_with("it holds the key ") && sentence.ends_with(" twice in one object")) ||
         sentence == "it holds NaN, which is not JSON" || sentence == "it holds Infinity, which is not JSON" ||
         sentence == "it holds -Infinity, which is not JSON";
}

template <class Read>
std::optional<std::string> refusal(Read read) {
  try {
    read();
    return std::nullopt;
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused || !known_sentence(e.what())) std::abort();
    return std::string(e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = refusal([&] { desktop::strict_json(text); });
  const auto ordered = refusal([&] { desktop::strict_json_ordered(text); });
  if (plain != ordered) std::abort();
  return 0;
}
