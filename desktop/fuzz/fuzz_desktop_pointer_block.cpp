// Any bytes as an instructions file: the block is found or the markers refused; a block found
// lies inside the text and starts at a start line; cutting it and putting a new one in its
// place keeps everything around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<desktop::connect::BlockSpan> span;
  try {
    span = desktop::connect::find_block(text);
  } catch (const desktop::connect::ConnectError& e) {
    if (std::string(e.what()) != desktop::connect::BROKEN_MARKERS) std::abort();
    return 0;
  }
  if (!span) {
    if (desktop::connect::cut_block(text, "\n") != text) std::abort();
    // A text without a block takes one and gives it back.
    const std::string with =
        text + "\n\n" + desktop::connect::pointer_block_naming("/e", "AGENTS.md", desktop::connect::line_end(text));
    if (desktop::connect::cut_block(with, "\n\n") != text) std::abort();
    return 0;
  }
  if (span->begin >= span->end || span->end > text.size()) std::abort();
  if (text.compare(span->begin, 18, "<!-- pelorin:start") != 0) std::abort();
  const std::string cut = desktop::connect::cut_block(text, "");
  if (cut != text.substr(0, span->begin) + text.substr(span->end)) std::abort();
  return 0;
}
