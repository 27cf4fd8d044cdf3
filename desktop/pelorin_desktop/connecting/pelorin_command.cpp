/*
 * Decides whether a hook command has the form this program writes. An exact match with one of own
 * settles it at once. Otherwise the text is split at its closing quote into a path and a rest, and
 * both must match; text that opens with no quote, or never closes it, is answered no.
 */
#include "desktop/pelorin_desktop/connecting/pelorin_command.h"

#include <algorithm>
#include <optional>

namespace desktop::connecting {
namespace {

// The path of a double-quoted start and where the rest begins.
std::optional<std::pair<std::string, std::size_t>> double_quoted(std::string_view text) {
  if (text.empty() || text[0] != '"') return std::nullopt;
  const std::size_t close = text.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(text.substr(1, close - 1)), close + 1);
}

// The path of a single-quoted start as shell_single_quoted writes it: runs between quotes, each
// quote inside written '\''.
std::optional<std::pair<std::string, std::size_t>> single_quoted(std::string_view text) {
  if (text.empty() || text[0] != '\'') return std::nullopt;
  std::string path;
  std::size_t at = 1;
  while (true) {
    const std::size_t close = text.find('\'', at);
    if (close == std::string_view::npos) return std::nullopt;
    path.append(text.substr(at, close - at));
    // A quote followed by \'' is one quote inside the path, not its end. For 'it'\''s' the first
    // close is 3, a quote is added and reading goes on at 7; the next close is 8, giving it's and
    // a rest that begins at 9.
    if (text.substr(close, 4) == "'\\''") {
      path += '\'';
      at = close + 4;
      continue;
    }
    return std::make_pair(path, close + 1);
  }
}

std::string last_part_lower(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  for (char& c : last) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return last;
}

}  // namespace

bool is_pelorin_command(const nlohmann::json& command, const std::vector<std::string>& own, System system) {
  if (!command.is_string()) return false;
  const std::string& text = command.get_ref<const std::string&>();
  if (std::find(own.begin(), own.end(), text) != own.end()) return true;
  auto start = double_quoted(text);
  if (!start) start = single_quoted(text);
  if (!start) return false;
  const std::string_view rest = std::string_view(text).substr(start->second);
  if (!rest.starts_with(' ')) return false;
  // Just one blank is dropped, so a second blank stays in the tail and the exact comparison fails.
  const std::string_view tail = rest.substr(1);
  if (std::find(std::begin(HOOK_TAILS), std::end(HOOK_TAILS), tail) == std::end(HOOK_TAILS)) return false;
  return last_part_lower(start->first) == (system == System::windows ? "pelorin.exe" : "pelorin");
}

}  // namespace desktop::connecting
