// Any bytes as a hook command: the split answers words or a reason and never runs or expands
// anything; words it gives, each put back in single quotes, split again into the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/text/shell_words.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const desktop::ShellWords split = desktop::split_shell_words(text);
  if (split.error) {
    if (*split.error != "no closing quotation" && *split.error != "no escaped character") std::abort();
    return 0;
  }
  std::string again;
  std::size_t bytes = 0;
  for (const std::string& word : split.words) {
    again += desktop::connect::shell_single_quoted(word) + " ";
    bytes += word.size();
  }
  // Taking quotes and backslashes out never makes a command longer.
  if (bytes > text.size()) std::abort();
  const desktop::ShellWords back = desktop::split_shell_words(again);
  if (back.error || back.words != split.words) std::abort();
  return 0;
}
