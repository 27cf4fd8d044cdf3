#include "desktop/pelorin_desktop/platform/child_process.h"

#include <algorithm>
#include <string_view>

namespace desktop {
namespace {

// The name of an entry: up to its first "=" after the first character, so the system's hidden
// "=C:=C:\\folder" entries are named "=C:".
std::string_view name_of(std::string_view entry) {
  const std::size_t equals = entry.find('=', 1);
  return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool name_before(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(capital(x)) < static_cast<unsigned char>(capital(y));
  });
}

}  // namespace

std::optional<std::chrono::milliseconds> wait_before_limit(std::chrono::steady_clock::time_point deadline,
                                                           std::chrono::steady_clock::time_point now,
                                                           std::chrono::milliseconds cap) {
  if (now >= deadline) return std::nullopt;
  // Rounded up, so a wait never ends just short of the deadline and looks once more for nothing.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return std::min(left, cap);
}

std::string environment_block(const std::vector<std::string>& entries) {
  std::vector<std::string_view> kept;
  for (const std::string& entry : entries) {
    const std::string_view cut(entry.c_str());
    if (!cut.empty()) kept.push_back(cut);
  }
  if (kept.empty()) return std::string(2, '\0');
  std::stable_sort(kept.begin(), kept.end(),
                   [](std::string_view a, std::string_view b) { return name_before(name_of(a), name_of(b)); });
  std::string block;
  for (const std::string_view entry : kept) {
    block += entry;
    block += '\0';
  }
  block += '\0';
  return block;
}

}  // namespace desktop
