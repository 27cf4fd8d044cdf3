#include "desktop/pelorin_desktop/text/unified_diff.h"

#include <algorithm>
#include <dtl/dtl.hpp>

namespace desktop {
namespace {

// One line of the edit: kept, taken out or put in.
struct Edit {
  char mark;  // ' ', '-' or '+'
  const std::string* line;
};

// "start,count" as the diff tools write a range: the count left out when it is 1, and the line
// before the range when it is empty.
std::string range_text(std::size_t start, std::size_t count) {
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

std::string with_end(const std::string& line) { return line.ends_with('\n') ? line : line + "\n"; }

}  // namespace

std::vector<std::string> lines_keeping_ends(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) {
      lines.emplace_back(text.substr(start, at + 1 - start));
      start = at + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string unified_diff(const std::vector<std::string>& from, const std::vector<std::string>& to,
                         std::string_view from_label, std::string_view to_label, std::size_t context) {
  dtl::Diff<std::string, std::vector<std::string>> diff(from, to);
  diff.onHuge();
  diff.compose();
  std::vector<Edit> edits;
  std::size_t a = 0;
  std::size_t b = 0;
  for (const auto& [element, info] : diff.getSes().getSequence()) {
    switch (info.type) {
      case dtl::SES_COMMON:
        edits.push_back({' ', &from[a]});
        ++a;
        ++b;
        break;
      case dtl::SES_DELETE:
        edits.push_back({'-', &from[a]});
        ++a;
        break;
      case dtl::SES_ADD:
        edits.push_back({'+', &to[b]});
        ++b;
        break;
    }
  }
  // Where each edit starts in the two texts.
  std::vector<std::size_t> at_from(edits.size() + 1, 0);
  std::vector<std::size_t> at_to(edits.size() + 1, 0);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    at_from[i + 1] = at_from[i] + (edits[i].mark != '+' ? 1 : 0);
    at_to[i + 1] = at_to[i] + (edits[i].mark != '-' ? 1 : 0);
  }
  std::string out;
  std::size_t i = 0;
  while (i < edits.size()) {
    while (i < edits.size() && edits[i].mark == ' ') ++i;
    if (i == edits.size()) break;
    // A hunk: context before, changes joined while the kept lines between them are at most
    // twice the context, context after.
    const std::size_t begin = i >= context ? i - context : 0;
    std::size_t end = i;
    for (;;) {
      while (end < edits.size() && edits[end].mark != ' ') ++end;
      std::size_t kept = end;
      while (kept < edits.size() && edits[kept].mark == ' ') ++kept;
      if (kept < edits.size() && kept - end <= 2 * context) {
        end = kept;
        continue;
      }
      end = std::min(end + context, kept);
      break;
    }
    if (out.empty()) out = "--- " + std::string(from_label) + "\n+++ " + std::string(to_label) + "\n";
    out += "@@ -" + range_text(at_from[begin], at_from[end] - at_from[begin]) + " +" +
           range_text(at_to[begin], at_to[end] - at_to[begin]) + " @@\n";
    for (std::size_t k = begin; k < end; ++k) out += edits[k].mark + with_end(*edits[k].line);
    i = end;
  }
  return out;
}

}  // namespace desktop
