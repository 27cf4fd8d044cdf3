/*
 * Splits two texts into lines and has the dtl library write their differences as unified hunks
 * under a two-line header.
 */
#include "desktop/pelorin_desktop/door_connect/config_diff.h"

#include <dtl/dtl.hpp>
#include <sstream>
#include <vector>

namespace desktop::door_connect {
namespace {

// A last line feed adds no empty line, so "a" and "a\n" give the same list and count as equal in
// unified_diff. A carriage return stays part of its line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after, const std::string& label) {
  const std::vector<std::string> a = lines_of(before);
  const std::vector<std::string> b = lines_of(after);
  if (a == b) return "";
  dtl::Diff<std::string> diff(a, b);
  diff.compose();
  diff.composeUnifiedHunks();
  std::ostringstream out;
  out << "--- " << label << " (before)\n+++ " << label << " (after)\n";
  diff.printUnifiedFormat(out);
  return out.str();
}

}  // namespace desktop::door_connect
