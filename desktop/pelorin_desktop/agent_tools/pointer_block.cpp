#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"

#include <vector>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"

namespace desktop::connect {
namespace {

bool word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Where each start line begins: "<!-- pelorin:start", a word boundary, then on the same line a
// "-->". The word boundary after "start" means the next character is not a word character.
std::vector<std::size_t> start_matches(std::string_view text) {
  static constexpr std::string_view OPEN = "<!-- pelorin:start";
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(OPEN); at != std::string_view::npos; at = text.find(OPEN, at + 1)) {
    const std::size_t after = at + OPEN.size();
    if (after < text.size() && word_character(text[after])) continue;
    const std::size_t line_ends = text.find('\n', after);
    const std::string_view rest =
        text.substr(after, line_ends == std::string_view::npos ? std::string_view::npos : line_ends - after);
    if (rest.find("-->") == std::string_view::npos) continue;
    found.push_back(at);
  }
  return found;
}

std::vector<std::size_t> end_matches(std::string_view text) {
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(END); at != std::string_view::npos; at = text.find(END, at + 1)) {
    found.push_back(at);
  }
  return found;
}

}  // namespace

std::string pointer_block_naming(const std::filesystem::path& root, std::string_view first, std::string_view nl) {
  const std::string r = root.string();
  const std::string first_path = (root / std::string(first)).string();
  const std::string rules_path = (root / "rules" / "rules.json").string();
  const std::string lines[] = {
      std::string(START),
      "## Pelorin engine",
      "",
      "Your continuity engine is the folder " + r,
      "Read " + first_path + " first, every session, before anything else.",
      "Wake order: " + std::string(first) + ", then RESUME.md, then memory/INDEX.md, all in that folder.",
      "The rules live in " + rules_path + ". Follow every rule there; do not edit that file.",
      std::string(END),
  };
  std::string block;
  for (const std::string& line : lines) {
    block += line;
    block += nl;
  }
  return block;
}

std::string pointer_block(const Engine& engine, std::string_view nl) {
  return pointer_block_naming(engine.root(), templates::instructions_file(engine), nl);
}

std::optional<BlockSpan> find_block(std::string_view text) {
  const std::vector<std::size_t> starts = start_matches(text);
  const std::vector<std::size_t> ends = end_matches(text);
  if (starts.empty() && ends.empty()) return std::nullopt;
  if (starts.size() != 1 || ends.size() != 1 || ends[0] < starts[0]) throw ConnectError(std::string(BROKEN_MARKERS));
  BlockSpan span{starts[0], ends[0] + END.size()};
  if (text.substr(span.end, 2) == "\r\n") {
    span.end += 2;
  } else if (text.substr(span.end, 1) == "\n") {
    span.end += 1;
  }
  return span;
}

std::string cut_block(std::string_view text, std::string_view sep) {
  const auto span = find_block(text);
  if (!span) return std::string(text);
  std::size_t begin = span->begin;
  if (!sep.empty() && begin >= sep.size() && text.substr(begin - sep.size(), sep.size()) == sep) begin -= sep.size();
  return std::string(text.substr(0, begin)) + std::string(text.substr(span->end));
}

}  // namespace desktop::connect
