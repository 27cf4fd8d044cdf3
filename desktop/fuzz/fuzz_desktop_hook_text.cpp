// Any bytes as an agent tool's hook input: the text is taken or refused with a desktop::Error,
// never anything else, and the text taken always normalises and matches without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/rules/hook_text.h"
#include "desktop/pelorin_desktop/rules/text_match.h"

using namespace desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  try {
    Engine engine("/nonexistent-engine");
    text = rules::hook_text(bytes, &engine);
  } catch (const Error&) {
    return 0;
  }
  static const std::vector<rules::Rule> rules = {{{"id", "r1"}, {"text", "Circle  Back"}, {"reason", "r"}},
                                                 {{"id", "r2"}, {"text", "stra\u00dfe"}, {"reason", "r"}}};
  const rules::Verdict verdict = rules::check(text, rules);
  if (verdict.lines().empty()) std::abort();
  return 0;
}
