/*
 * Splits a reason at its "; " joints and either rewrites the parts as sentences or recognises one
 * of two known shapes in them. Both recognisers are all or nothing: one non-blank part that does
 * not fit gives none, so a card cannot name files or tools while passing over another cause. The
 * update shape is built from the guard's own texts, so the two stay in step when the wording
 * changes.
 */
#include "desktop/pelorin_desktop/words/reason_sentences.h"

#include <set>
#include <stdexcept>

#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_compare.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"

namespace desktop::words {
namespace {

constexpr std::string_view PART_JOINT = "; ";
constexpr std::string_view BLANKS = " \t\r\n\f\v";
constexpr std::string_view SEALED_COPY_UNREADABLE = " its sealed copy cannot be read";
constexpr std::string_view UNREADABLE = " cannot be read";

// The text of a sentence up to one of its placeholders, and from after it.
std::string_view before(std::string_view text, std::string_view mark) {
  // A missing placeholder is a fault in the program's own texts and not in a reason, hence a
  // logic_error.
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) throw std::logic_error("no " + std::string(mark) + " in a reason's sentence");
  return text.substr(0, at);
}

std::string_view after(std::string_view text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) throw std::logic_error("no " + std::string(mark) + " in a reason's sentence");
  return text.substr(at + mark.size());
}

// The pieces of an update's sentence: "the guard for " name MIDDLE path TAIL name.
struct UpdateShape {
  std::string middle;
  std::string tail;
};

// The middle runs up to "{path}" and the tail lies between "{path}" and "{name}". Both are cut
// once, at the first call, and kept.
const UpdateShape& update_shape() {
  static const UpdateShape shape = [] {
    UpdateShape made;
    made.middle = std::string(guard::WAS_CHANGED) + std::string(before(guard::UPDATED, "{path}"));
    made.tail = std::string(before(after(guard::UPDATED, "{path}"), "{name}"));
    return made;
  }();
  return shape;
}

// Which lengths L have text's first L characters equal to its last L (its borders), found in
// one pass with the prefix function.
std::vector<bool> borders(std::string_view text) {
  const std::size_t n = text.size();
  std::vector<std::size_t> fail(n, 0);
  for (std::size_t i = 1; i < n; ++i) {
    // Starts from the longest border of the text before i and falls back to shorter ones until the
    // next character fits.
    std::size_t k = fail[i - 1];
    while (k > 0 && text[i] != text[k]) k = fail[k - 1];
    if (text[i] == text[k]) ++k;
    fail[i] = k;
  }
  std::vector<bool> is_border(n + 1, false);
  is_border[n] = true;
  // Each step goes to the next shorter border. For "abcab" the prefix values are 0, 0, 0, 1, 2, so
  // lengths 2 and 5 are marked.
  for (std::size_t k = n == 0 ? 0 : fail[n - 1]; k > 0; k = fail[k - 1]) is_border[k] = true;
  return is_border;
}

// The tool's name when the part is whole one update sentence with one name twice.
std::optional<std::string> updated_tool(std::string_view part) {
  if (!part.starts_with(guard::REASON_START)) return std::nullopt;
  const std::string_view rest = part.substr(guard::REASON_START.size());
  const UpdateShape& shape = update_shape();
  const std::size_t n = rest.size();
  std::optional<std::vector<bool>> is_border;
  // Starts at 1 so the name has at least one character. A name or path may itself hold the middle
  // text, so each place it occurs is tried.
  for (std::size_t name = rest.find(shape.middle, 1); name != std::string_view::npos;
       name = rest.find(shape.middle, name + 1)) {
    // rest = name middle path tail name, with a path of at least one character.
    const std::size_t fixed = 2 * name + shape.middle.size() + shape.tail.size();
    // The fixed length grows with the name, so no later match can fit either. With a name of 3, a
    // middle of 10 and a tail of 5 it is 21, and the part needs at least 22 characters.
    if (fixed >= n) break;
    const std::size_t tail_at = n - name - shape.tail.size();
    if (rest.substr(tail_at, shape.tail.size()) != shape.tail) continue;
    // Worked out once, at the first candidate whose tail fits; after that, asking whether the name
    // also ends the text is one lookup.
    if (!is_border) is_border = borders(rest);
    if ((*is_border)[name]) return std::string(rest.substr(0, name));
  }
  return std::nullopt;
}

}  // namespace

// The parts are views into the reason, which must outlive them. Blank parts are kept, and an empty
// reason gives one empty part.
std::vector<std::string_view> reason_parts(std::string_view reason) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::size_t at = reason.find(PART_JOINT); at != std::string_view::npos; at = reason.find(PART_JOINT, from)) {
    parts.push_back(reason.substr(from, at - from));
    from = at + PART_JOINT.size();
  }
  parts.push_back(reason.substr(from));
  return parts;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

std::string sentence(std::string_view part) {
  std::string out(trimmed(part));
  if (out.empty()) return out;
  // Only an ASCII letter is raised; a part that starts with anything else keeps its first byte.
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  if (out.back() != '.') out += '.';
  return out;
}

std::string sentences(std::string_view reason) {
  std::string out;
  for (std::string_view part : reason_parts(reason)) {
    std::string one = sentence(part);
    if (one.empty()) continue;
    if (!out.empty()) out += ' ';
    out += one;
  }
  return out;
}

std::optional<std::vector<std::string>> unreadable_names(std::string_view reason) {
  if (!reason.starts_with(CANNOT_BE_SEALED)) return std::nullopt;
  std::vector<std::string> names;
  for (std::string_view part : reason_parts(reason.substr(CANNOT_BE_SEALED.size()))) {
    part = trimmed(part);
    if (part.empty()) continue;
    // The longer phrase is looked for first because the shorter one is found inside it: "x its
    // sealed copy cannot be read" would otherwise give the name "x its sealed copy".
    std::size_t at = part.find(SEALED_COPY_UNREADABLE);
    if (at == std::string_view::npos) at = part.find(UNREADABLE);
    if (at == std::string_view::npos) return std::nullopt;
    names.emplace_back(part.substr(0, at));
  }
  if (names.empty()) return std::nullopt;
  return names;
}

std::optional<std::vector<std::string>> program_update(std::string_view reason) {
  if (reason.empty()) return std::nullopt;
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen;
  for (std::string_view part : reason_parts(reason)) {
    std::optional<std::string> name = updated_tool(part);
    if (!name) return std::nullopt;
    // The set only spots repeats; the vector keeps the names in the order they first appear.
    if (seen.insert(*name).second) names.push_back(std::move(*name));
  }
  return names;
}

std::string names_text(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The joint goes before each name but the first, with " and " before the last; no names give
    // an empty text.
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace desktop::words
