/*
 * Sorts tool calls into those that bring in outside content and those that do not. The tool's name
 * is tested against fixed names, extra names and word fragments, and a shell's command text is
 * searched for download commands and for interpreters given a web address. The extra names come
 * from the engine's config, whose reader also tells whether the list could be read at all. The
 * tests keep no state, so they can be called in any order.
 */
#include "desktop/pelorin_desktop/memory/outside_tools.h"

#include <algorithm>
#include <array>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::memory {
namespace {

constexpr std::array<std::string_view, 2> OUTSIDE_TOOLS{"WebFetch", "WebSearch"};
constexpr std::array<std::string_view, 3> OUTSIDE_WORDS{"mail", "browser", "fetch"};
constexpr std::array<std::string_view, 3> SHELL_TOOLS{"Bash", "PowerShell", "Shell"};
constexpr std::array<std::u32string_view, 7> FETCH_COMMANDS{
    U"curl", U"wget", U"invoke-webrequest", U"invoke-restmethod", U"iwr", U"irm", U"start-bitstransfer"};
constexpr std::array<std::u32string_view, 8> INTERPRETERS{U"node", U"deno",   U"bun",     U"ruby",
                                                          U"perl", U"python", U"python3", U"py"};

bool word_like(char32_t c) { return c == U'_' || letter_or_digit(c); }

// Whether word stands alone in text at at: no letter, digit, underscore, full stop or hyphen
// before it, and no letter, digit, underscore or hyphen after it.
bool standalone_at(std::u32string_view text, std::size_t at, std::size_t length) {
  // A slash or a space may come before the word, so "/usr/bin/curl" counts, while "libcurl" and
  // "my-curl" do not.
  if (at > 0) {
    const char32_t before = text[at - 1];
    if (word_like(before) || before == U'.' || before == U'-') return false;
  }
  // A full stop is allowed here though not in front, so "curl.exe" still counts. "python" fails
  // inside "python3" because a digit follows, which is why the longer name has its own entry.
  if (at + length < text.size()) {
    const char32_t after = text[at + length];
    if (word_like(after) || after == U'-') return false;
  }
  return true;
}

// The places where word stands alone in text.
std::vector<std::size_t> standalone(std::u32string_view text, std::u32string_view word) {
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(word); at != std::u32string_view::npos; at = text.find(word, at + 1)) {
    if (standalone_at(text, at, word.size())) found.push_back(at);
  }
  return found;
}

}  // namespace

bool is_outside_tool(std::string_view name, const std::vector<std::string>& extra) {
  if (name.empty()) return true;
  // Both lists are compared exactly, case included. "WebSearch" holds none of the fragments tested
  // below, so only this list catches it.
  if (std::find(OUTSIDE_TOOLS.begin(), OUTSIDE_TOOLS.end(), name) != OUTSIDE_TOOLS.end()) return true;
  if (std::find(extra.begin(), extra.end(), name) != extra.end()) return true;
  // The fragments are lower case, so the name is folded first: "GMail_Send" becomes "gmail_send",
  // which holds "mail".
  const std::string folded = casefold(name);
  return std::any_of(OUTSIDE_WORDS.begin(), OUTSIDE_WORDS.end(),
                     [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

bool reaches_network(std::string_view tool, const nlohmann::json& tool_input) {
  if (std::find(SHELL_TOOLS.begin(), SHELL_TOOLS.end(), tool) == SHELL_TOOLS.end()) return false;
  if (!tool_input.is_object()) return false;
  auto command = tool_input.find("command");
  if (command == tool_input.end() || !command->is_string()) return false;
  // Folding lets the lower-case words match any casing, and decoding makes each neighbour test see
  // a whole character instead of one byte of it.
  const std::optional<std::u32string> points = decode_utf8(casefold(command->get_ref<const std::string&>()));
  if (!points) return false;
  const std::u32string& text = *points;
  for (std::u32string_view word : FETCH_COMMANDS) {
    if (!standalone(text, word).empty()) return true;
  }
  for (std::u32string_view word : INTERPRETERS) {
    for (std::size_t at : standalone(text, word)) {
      // Without a newline, find gives npos and min turns it into the end of the text. For "py
      // a\nb" the word is at 0 and line_end is 4, so rest is the two characters " a".
      const std::size_t line_end = std::min(text.find(U'\n', at), text.size());
      const std::u32string_view rest = std::u32string_view(text).substr(at + word.size(), line_end - at - word.size());
      if (rest.find(U"http://") != std::u32string_view::npos || rest.find(U"https://") != std::u32string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

OutsideTools listed_outside_tools(const std::filesystem::path& root) {
  OutsideTools listed;
  const SealedTwin twin = read_with_sealed_copy(root, CONFIG, STATE_FILE_MAX);
  // Each early return leaves readable false, and a missing config does too, since its twin is not
  // equal.
  if (!twin.equal || !is_utf8_text(twin.bytes)) return listed;
  nlohmann::json config;
  try {
    config = nlohmann::json::parse(twin.bytes);
  } catch (const nlohmann::json::exception&) {
    return listed;
  }
  if (!config.is_object()) return listed;
  // A config without the key is still readable, with an empty list.
  if (auto tools = config.find("outside_tools"); tools != config.end()) {
    if (!tools->is_array()) return listed;
    for (const nlohmann::json& name : *tools) {
      // Names already pushed stay in the result here, so readable has to be checked before names
      // is used.
      if (!name.is_string()) return listed;
      listed.names.push_back(name.get<std::string>());
    }
  }
  listed.readable = true;
  return listed;
}

}  // namespace desktop::memory
