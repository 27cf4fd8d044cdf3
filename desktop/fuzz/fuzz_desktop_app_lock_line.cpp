// Any bytes as app.lock, as /proc/{pid}/stat and as ps's answer: the readers never raise; a
// claim's number is the line's number, and the line written for a claim claims the same; a
// start word read is one word of its system's form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/instance/app_lock.h"

namespace {

bool one_word(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto number = desktop::lock_number(bytes);
  const auto claim = desktop::lock_claim(bytes);
  if (number && *number < 0) std::abort();
  if (claim) {
    if (!number || *number != claim->pid || claim->started == "-" || claim->started.empty()) std::abort();
    const auto again = desktop::lock_claim(desktop::lock_line(claim->pid, claim->started));
    if (!again || again->pid != claim->pid || again->started != claim->started) std::abort();
  }
  if (const auto word = desktop::proc_start_word(bytes)) {
    if (word->rfind("proc:", 0) != 0 || word->size() == 5) std::abort();
    for (char c : word->substr(5)) {
      if (c < '0' || c > '9') std::abort();
    }
  }
  desktop::ChildResult answer;
  answer.exit_code = 0;
  answer.out = bytes;
  if (const auto word = desktop::ps_start_word(answer)) {
    if (word->rfind("ps:", 0) != 0 || !one_word(*word)) std::abort();
  }
  return 0;
}
