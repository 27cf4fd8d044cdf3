// Any bytes as a status's reason (the first byte picks the state): what to do never raises, is
// empty for green and grey, and is otherwise the fallback or the line of a row whose start one
// of the reason's parts holds; the card's words and the ring never raise for it either. The
// matching is one pass per row and part, so a long reason built to make a backtracking matcher
// stall runs in the fuzzer's time limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/words/reason_sentences.h"
#include "desktop/pelorin_desktop/words/ring_words.h"
#include "desktop/pelorin_desktop/words/status_words.h"
#include "desktop/pelorin_desktop/words/what_to_do.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const desktop::State state = desktop::STATES[data[0] % desktop::STATES.size()];
  const std::string reason(reinterpret_cast<const char*>(data + 1), size - 1);
  if (state != desktop::State::GREEN && desktop::words::trimmed(reason).empty()) return 0;
  const desktop::Status status(state, reason);
  const std::string line = desktop::words::what_to_do(status);
  if (state == desktop::State::GREEN || state == desktop::State::GREY) {
    if (!line.empty()) std::abort();
  } else if (const auto row = desktop::words::todo_row(status)) {
    const desktop::words::TodoRow& found = desktop::words::todo_rows().at(*row);
    if (line != found.line) std::abort();
    bool held = false;
    for (std::string_view part : desktop::words::reason_parts(reason)) {
      const std::size_t first = part.find_first_not_of(" \t\r\n\f\v");
      if (first != std::string_view::npos && desktop::words::starts_with_row(part.substr(first), found)) held = true;
    }
    if (!held) std::abort();
  } else if (line != desktop::words::FALLBACK) {
    std::abort();
  }
  const desktop::words::Words said = desktop::words::words(status);
  const desktop::words::Ring ring = desktop::words::ring(status, true, std::nullopt, {}, said.headline);
  if (ring.label.size() > 4 * desktop::words::TIP_CAP) std::abort();
  return 0;
}
