/*
 * Reduces what a finished run printed to the lines and decisions the program needs. said_lines
 * merges both outputs into stripped, non-empty lines, and the other readers of a run start from
 * that list: said and detail choose text to show, too_old and key_refused look for particular
 * refusals. python_lines does the splitting, here and for other readers of client output.
 */
#include "desktop/pelorin_desktop/witness_client/client_said.h"

#include "desktop/pelorin_desktop/history/light_lines.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::pins {
namespace {

// The width of a line break at text[at], or 0: LF, CR (a CR LF pair as one), VT, FF, the
// three separators 0x1C to 0x1E, NEL, and U+2028 and U+2029.
std::size_t break_at(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  // A CR LF pair is consumed as one break, otherwise an empty line would appear between the two.
  if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E)) return 1;
  const std::string_view rest = text.substr(at);
  // These are the UTF-8 forms of NEL, U+2028 and U+2029, so a lone 0x85 byte is no break. substr
  // shortens itself near the end of the text, so no length test is needed.
  if (rest.substr(0, 2) == "\xc2\x85") return 2;
  if (rest.substr(0, 3) == "\xe2\x80\xa8" || rest.substr(0, 3) == "\xe2\x80\xa9") return 3;
  return 0;
}

std::string cut(std::string_view line) { return first_characters(line, SAID_CHARACTERS); }

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The views point into the caller's text, which must outlive them. A final break adds no empty
// line: "a\n" gives one line, "a\n\nb" gives three with an empty one in the middle, and empty text
// gives none.
std::vector<std::string_view> python_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t width = break_at(text, at)) {
      lines.push_back(text.substr(start, at - start));
      at += width;
      start = at;
    } else {
      ++at;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> said_lines(const ClientRun& run) {
  // Standard error comes second, so the last line is from there whenever it holds anything,
  // whichever output was written later.
  const std::string both = strip_space(run.out) + "\n" + strip_space(run.err);
  std::vector<std::string> lines;
  for (const std::string_view line : python_lines(both)) {
    std::string stripped = strip_space(line);
    if (!stripped.empty()) lines.push_back(std::move(stripped));
  }
  return lines;
}

std::string said(const ClientRun& run) {
  const std::vector<std::string> lines = said_lines(run);
  if (lines.empty()) return "it stopped with exit code " + std::to_string(run.exit_code);
  // The last refusal wins even when other lines follow it; only without one does the last line
  // speak.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (line->rfind(REFUSED_BY_WITNESS, 0) == 0) return cut(*line);
  return cut(lines.back());
}

std::string detail(const ClientRun& run) {
  const std::string first = said(run);
  const std::vector<std::string> lines = said_lines(run);
  if (lines.empty()) return first;
  const std::string last = cut(lines.back());
  // Both are compared after the cut, so two lines that share their first 300 characters count as
  // the same.
  return last == first ? first : first + " / " + last;
}

bool too_old(const ClientRun& run) {
  constexpr std::string_view opening = "refused by the witness: status 4";
  constexpr std::string_view field = ": field Client-Version: ";
  for (const std::string& line : said_lines(run)) {
    // The length test guarantees the two characters read below. A line "refused by the witness:
    // status 426: field Client-Version: x" matches, with "26" as the two digits.
    if (line.rfind(opening, 0) != 0 || line.size() < opening.size() + 2) continue;
    const std::string_view rest = std::string_view(line).substr(opening.size());
    if (digit(rest[0]) && digit(rest[1]) && rest.substr(2, field.size()) == field) return true;
  }
  return false;
}

bool key_refused(const ClientRun& run) {
  for (const std::string& line : said_lines(run))
    if (line == KEY_HELD_BY_ANOTHER) return true;
  return false;
}

}  // namespace desktop::pins
