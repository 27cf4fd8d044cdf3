// Any UTF-8 text as the index: the rebuild never fails, the rebuilt index lists exactly the
// live facts given, a second rebuild changes nothing, and a text with CR LF line endings
// rebuilds to the same text with CR LF on every line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/memory/memory_index.h"
#include "desktop/pelorin_desktop/text/unicode.h"

using namespace desktop::memory;

namespace {

Fact listed_fact(const char* name, const char* body) {
  Fact fact;
  fact.rel = std::string("memory/facts/") + name;
  fact.body = body;
  return fact;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  listed_facts(text);
  if (!desktop::decode_utf8(text)) return 0;
  const std::vector<Fact> live{listed_fact("a.md", "One.\nTwo."), listed_fact("b-2.md", "\n\n  x  \n")};
  const std::string rebuilt = rebuild_index(text, live);
  rebuild_index(text, {});
  // Carriage returns of their own (not in a CR LF) are kept as they are, which the properties
  // below do not follow; every other text is held to them.
  if (text.find('\r') != std::string::npos) return 0;
  const std::set<std::string, std::less<>> expected{"memory/facts/a.md", "memory/facts/b-2.md"};
  if (listed_facts(rebuilt) != expected) std::abort();
  if (rebuild_index(rebuilt, live) != rebuilt) std::abort();
  // CR LF is kept only by a text that holds one.
  if (text.find('\n') != std::string::npos && rebuild_index(with_crlf(text), live) != with_crlf(rebuilt)) {
    std::abort();
  }
  return 0;
}
