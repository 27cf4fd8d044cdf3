/*
 * Turns the four given parts into a Markdown entry and finds such entries again in a text.
 * checked_parts cleans the input for entry_text, and newest_in later splits a whole file into
 * lines and picks out the last entry by its heading. Both directions depend on the same heading
 * form: heading_time recognises it, and cleaning escapes a leading "#" so that an agent's words
 * cannot pass for a heading. Failed checks leave through refuse, while a text without a handoff
 * gives an empty optional.
 */
#include "desktop/pelorin_desktop/lifecycle/handoff_text.h"

#include <algorithm>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::lifecycle {
namespace {

// The text with white space (as Python's strip knows it) taken from both ends.
std::u32string stripped_both(const std::u32string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_text_space(text[begin])) ++begin;
  while (end > begin && is_text_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Only ASCII white space is removed, and the result is a view into the caller's bytes, so those
// must outlive it.
std::string_view trimmed_end(std::string_view text) {
  while (!text.empty()) {
    const char c = text.back();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') break;
    text.remove_suffix(1);
  }
  return text;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

std::string one_part(const nlohmann::json& value, std::string_view key) {
  const std::string name(key);
  if (!value.is_string()) refuse("the handoff's " + name + " part is not text");
  std::string crlf_gone;
  const std::string& given = value.get_ref<const std::string&>();
  // CR LF becomes LF here. A lone CR is kept, and if it is still inside the text after stripping,
  // the control character check below refuses it.
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == '\r' && i + 1 < given.size() && given[i + 1] == '\n') continue;
    crlf_gone += given[i];
  }
  const std::optional<std::u32string> points = decode_utf8(crlf_gone);
  // JSON text and command-line words arrive as UTF-8; anything else is not text.
  if (!points) refuse("the handoff's " + name + " part is not text");
  const std::u32string text = stripped_both(*points);
  // The limit counts code points after stripping, not bytes, and comes before escaping, so the
  // returned text can be somewhat longer than 4000 characters.
  if (text.size() > PART_MAX) refuse("the handoff's " + name + " part is longer than 4000 characters");
  for (const char32_t c : text) {
    if ((c < 32 && c != '\n' && c != '\t') || c == 127)
      refuse("the handoff's " + name + " part holds a control character");
  }
  std::string out;
  bool line_start = true;
  for (const char32_t c : text) {
    // A line "## Done" is stored as "\## Done". Without the backslash newest_in would end the
    // entry there, and a line shaped like a handoff heading would be taken for a new entry.
    if (line_start && c == '#') out += '\\';
    append_utf8(out, c);
    line_start = c == '\n';
  }
  return out;
}

bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  // The length test keeps the loop within the text, so heading_time can call this on a line of any
  // length.
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::array<std::string, 4> checked_parts(const nlohmann::json& given) {
  if (!given.is_object()) refuse("a handoff is a JSON object with the keys changed, decided, open and next");
  // Unknown keys are gathered first and sorted, so one refusal names them all in a steady order.
  std::vector<std::string> strangers;
  for (const auto& item : given.items()) {
    const std::string& key = item.key();
    const bool known = std::any_of(PARTS.begin(), PARTS.end(), [&key](const Part& part) { return part.key == key; });
    if (!known) strangers.push_back(key);
  }
  if (!strangers.empty()) {
    std::sort(strangers.begin(), strangers.end());
    refuse("the handoff has a part that is not one of the four: " + joined(strangers));
  }
  std::vector<std::string> missing;
  for (const Part& part : PARTS) {
    const auto it = given.find(part.key);
    // A null counts as missing, while an empty string is accepted as a part deliberately left
    // empty.
    if (it == given.end() || it->is_null()) missing.emplace_back(part.key);
  }
  if (!missing.empty()) {
    refuse("the handoff is missing its " + joined(missing) + " part; give all four, even when one is empty");
  }
  std::array<std::string, 4> parts;
  // Both earlier checks have passed, so each key is present and at() finds it. The result follows
  // the order of PARTS, which entry_text relies on when it pairs texts with headings by index.
  for (std::size_t i = 0; i < PARTS.size(); ++i) parts[i] = one_part(given.at(PARTS[i].key), PARTS[i].key);
  // Tested after cleaning, so parts holding nothing but white space count as empty too.
  if (std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) {
    refuse("all four parts of the handoff are empty; nothing was written");
  }
  return parts;
}

std::string entry_text(const std::array<std::string, 4>& parts, std::string_view local_time) {
  std::string out(HANDOFF_HEADING);
  out += local_time;
  // Each section opens with a blank line, and an empty part gets the placeholder so that its
  // heading does not stand alone.
  for (std::size_t i = 0; i < PARTS.size(); ++i) {
    out += "\n\n### ";
    out += PARTS[i].heading;
    out += "\n\n";
    out += parts[i].empty() ? std::string(LEFT_EMPTY) : parts[i];
  }
  out += '\n';
  return out;
}

std::string_view separator_after(std::string_view old) {
  // Old bytes ending in "a" get two line feeds, "a\n" gets one and "a\n\n" none; an empty file
  // needs no gap at all.
  if (old.empty() || old.ends_with("\n\n")) return "";
  if (old.ends_with('\n')) return "\n";
  return "\n\n";
}

std::optional<std::string> heading_time(std::string_view line) {
  if (!line.starts_with(HANDOFF_HEADING)) return std::nullopt;
  const std::string_view rest = line.substr(HANDOFF_HEADING.size());
  // YYYY-MM-DD HH:MM:SS +ZZZZ
  const bool shaped = digits_at(rest, 0, 4) && rest.size() >= 25 && rest[4] == '-' && digits_at(rest, 5, 2) &&
                      rest[7] == '-' && digits_at(rest, 8, 2) && rest[10] == ' ' && digits_at(rest, 11, 2) &&
                      rest[13] == ':' && digits_at(rest, 14, 2) && rest[16] == ':' && digits_at(rest, 17, 2) &&
                      rest[19] == ' ' && (rest[20] == '+' || rest[20] == '-') && digits_at(rest, 21, 4);
  if (!shaped) return std::nullopt;
  // A line with a well-formed time can still be a record that nothing was handed over; it must not
  // count as a handoff.
  if (trimmed_end(line).ends_with(", no handoff written")) return std::nullopt;
  // The time takes 25 characters: 10 for the date, 8 for the clock, 5 for the offset and 2 spaces.
  // The length test above must pass before the single characters are indexed. Words after the time
  // are allowed, which is how carried headings in RESUME.md still match.
  return std::string(rest.substr(0, 25));
}

std::string Handoff::body() const {
  const std::size_t end = text.find('\n');
  // For "## Handoff ...\n\n### What changed" this gives "\n### What changed"; a heading with
  // nothing after it gives an empty body.
  return end == std::string::npos ? "" : text.substr(end + 1);
}

// Not empty for a Handoff from newest_in, whose heading has already passed heading_time.
std::string Handoff::time() const { return heading_time(heading).value_or(""); }

std::optional<Handoff> newest_in(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      // A last line without a line feed is kept; a text that ends in a line feed adds no empty
      // line.
      if (at < text.size()) lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::optional<std::size_t> newest;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Later matches overwrite earlier ones, so position in the file decides what is newest, not
    // the times in the headings.
    if (heading_time(lines[i])) newest = i;
  }
  if (!newest) return std::nullopt;
  std::string whole(lines[*newest]);
  for (std::size_t i = *newest + 1; i < lines.size(); ++i) {
    // The entry's own "### " headings do not match these prefixes, so its sections stay in; the
    // next level one or two heading ends it.
    if (lines[i].starts_with("## ") || lines[i].starts_with("# ")) break;
    whole += '\n';
    whole += lines[i];
  }
  Handoff found;
  // Trailing white space goes, so the blank line before a following entry is not carried along,
  // nor is a CR left at the end of the heading.
  found.text = std::string(trimmed_end(whole));
  found.heading = std::string(trimmed_end(lines[*newest]));
  return found;
}

std::string carried_marker(std::string_view time) {
  std::string marker = "; handoff written ";
  // hand_over writes this text and carries searches for it, so a change to the wording would make
  // headings already in a file go unrecognised.
  marker += time;
  marker += ')';
  return marker;
}

bool carries(std::string_view text, std::string_view time) {
  const std::string marker = carried_marker(time);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // The marker must end a real handoff heading; the same words inside an entry's body do not
    // count.
    if (heading_time(line) && trimmed_end(line).ends_with(marker)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace desktop::lifecycle
