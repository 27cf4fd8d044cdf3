/*
 * Rebuilds the facts section of the index from the live facts and reads such a section back.
 * rebuild_index cuts the text into what stands before the heading, the section, and what follows
 * from the next heading on; it replaces only its own lines in the section. index_bytes feeds it
 * the file on disk, and check_index tests the size of a finished text as a separate step.
 * listed_facts finds the section by the same heading and the same end, so the two must change
 * together.
 */
#include "desktop/pelorin_desktop/memory/memory_index.h"

#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/live_read.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"

namespace desktop::memory {
namespace {

// Both line feeds are part of the match, so "### Facts" or "## Facts and notes" is not taken for
// the heading.
constexpr std::string_view HEADING_LINE = "\n## Facts\n";
constexpr std::string_view NONE_YET = "(none yet)";
constexpr std::string_view FACT_LINE_START = "- facts/";
constexpr std::size_t FIRST_LINE_MAX = 160;

// The result has at least one item, and a final line feed yields a last empty one: "a\n" gives "a"
// and "". join_lines over the whole range therefore gives back the same text.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = text.find('\n', from);
    lines.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

std::string join_lines(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t at = from; at < to; ++at) {
    if (at > from) out += '\n';
    out += lines[at];
  }
  return out;
}

std::string without_trailing_line_feeds(std::string_view text) {
  const std::size_t end = text.find_last_not_of('\n');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// The characters that end a line of a body for the index's first-line rule.
bool body_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

bool word_char(char32_t c) { return c == U'_' || letter_or_digit(c); }

}  // namespace

// char_at leaves the byte width of the break in width, so the next line starts just after it, also
// for breaks of several bytes. In "\r\nTea" the CR and the LF each end an empty line, and "Tea" is
// returned. A body with no visible line gives the empty text.
std::string first_line(std::string_view body) {
  std::size_t from = 0;
  for (;;) {
    std::size_t end = from;
    std::size_t width = 0;
    while (end < body.size() && !body_line_break(char_at(body, end, width))) end += width;
    const std::string line = strip_space(body.substr(from, end - from));
    if (!line.empty()) return cut_chars(line, FIRST_LINE_MAX);
    if (end >= body.size()) return {};
    from = end + width;
  }
}

std::string rebuild_index(std::string_view given, const std::vector<Fact>& live) {
  // A single CR LF anywhere decides for the whole file; the work in between is done on bare line
  // feeds.
  const bool crlf = given.find("\r\n") != std::string_view::npos;
  std::string text = lf_only(given);
  // A heading on the file's last line with no line feed after it (an editor that leaves none)
  // is still the heading: otherwise a second heading would be added under it, and the index
  // would list nothing while old fact lines stayed below it for good.
  if (text.ends_with(HEADING_LINE.substr(0, HEADING_LINE.size() - 1))) text += '\n';
  std::string head;
  std::string section;
  if (const std::size_t at = text.find(HEADING_LINE); at != std::string::npos) {
    // The line feed that opens the match is left out of head and written again before the heading
    // below, so repeated rebuilds do not pile up blank lines.
    head = text.substr(0, at);
    section = text.substr(at + HEADING_LINE.size());
  } else {
    head = without_trailing_line_feeds(text);
  }
  const std::vector<std::string> lines = split_lines(section);
  std::size_t rest_from = lines.size();
  for (std::size_t at = 0; at < lines.size(); ++at) {
    // A heading of any depth ends the section, and everything from there on is carried over as
    // rest.
    if (lines[at].starts_with('#')) {
      rest_from = at;
      break;
    }
  }
  std::vector<std::string> kept;
  for (std::size_t at = 0; at < rest_from; ++at) {
    const std::string& line = lines[at];
    // Lines an earlier rebuild wrote are dropped, as they are made anew from live; other lines in
    // the section are someone's notes and stay.
    if (strip_space(line) == NONE_YET || strip_space_start(line).starts_with(FACT_LINE_START)) continue;
    kept.push_back(line);
  }
  while (!kept.empty() && !has_visible(kept.front())) kept.erase(kept.begin());
  while (!kept.empty() && !has_visible(kept.back())) kept.pop_back();

  std::vector<std::string> body = kept;
  // One blank line parts the notes from the list. The blank ends of kept were trimmed above, so it
  // does not grow with each rebuild.
  if (!kept.empty() && !live.empty()) body.emplace_back();
  for (const Fact& fact : live) {
    body.push_back(std::string(FACT_LINE_START) + fact.rel.substr(fact.rel.rfind('/') + 1) + ": " +
                   first_line(fact.body));
  }
  if (body.empty()) body.emplace_back(NONE_YET);

  std::string out = head;
  out.append("\n").append(INDEX_FACTS_HEADING).append("\n\n");
  out += join_lines(body, 0, body.size());
  out += '\n';
  const std::string rest = join_lines(lines, rest_from, lines.size());
  if (has_visible(rest)) {
    out += '\n';
    out += without_trailing_line_feeds(rest);
    out += '\n';
  }
  if (!crlf) return out;
  std::string with_crlf;
  with_crlf.reserve(out.size() + out.size() / 16);
  for (char c : out) {
    if (c == '\n') with_crlf += '\r';
    with_crlf += c;
  }
  return with_crlf;
}

std::string index_bytes(const std::filesystem::path& root, const std::vector<Fact>& live) {
  const std::string text = read_live(root, INDEX, TEXT_FILE_MAX);
  // The text is checked before it is rebuilt, since the rebuild works on its characters and would
  // carry the bad bytes into the new index.
  if (!is_utf8_text(text)) throw Refused(std::string(INDEX) + " is not UTF-8 text");
  return rebuild_index(text, live);
}

void check_index(std::string_view bytes) {
  // A text of exactly the cap passes. The count is in bytes as written, so the CR of each CR LF
  // line counts too.
  if (bytes.size() > INDEX_BYTE_CAP) {
    throw Refused(std::string(INDEX) + " would be " + std::to_string(bytes.size()) + " bytes, over its cap of " +
                  std::to_string(INDEX_BYTE_CAP) + "; retire or merge facts first");
  }
}

std::set<std::string, std::less<>> listed_facts(std::string_view given) {
  std::set<std::string, std::less<>> listed;
  const std::string text = lf_only(given);
  const std::size_t at = text.find(HEADING_LINE);
  if (at == std::string::npos) return listed;
  const std::vector<std::string> lines = split_lines(std::string_view(text).substr(at + HEADING_LINE.size()));
  for (const std::string& line : lines) {
    if (line.starts_with('#')) break;
    const std::string_view rest = std::string_view(line).substr(skip_space(line, 0));
    if (!rest.starts_with(FACT_LINE_START)) continue;
    const std::string_view tail = rest.substr(FACT_LINE_START.size());
    // The longest run of characters that are neither white space nor a colon...
    std::size_t run = 0;
    while (run < tail.size() && tail[run] != ':' && skip_space(tail, run) == run) ++run;
    // ...cut back to the longest name in it that ends with ".md" and is followed by the end of
    // the line or by a character that is no letter, digit or underscore.
    for (std::size_t end = run; end >= 4; --end) {
      // At least four bytes are needed, so a bare ".md" is no name. For "tea.md.bak" the search
      // steps back to "tea.md", which a dot follows, and lists it; in "tea.mdx" the "x" after
      // ".md" rules the name out.
      if (tail.substr(end - 3, 3) != ".md") continue;
      std::size_t width = 0;
      if (end < tail.size() && word_char(char_at(tail, end, width))) continue;
      listed.insert(std::string(FACTS) + std::string(tail.substr(0, end)));
      break;
    }
  }
  return listed;
}

}  // namespace desktop::memory
