/*
 * Finds the rules a text breaks. Text and phrases pass through the same normalise, so a plain
 * substring search compares them whatever their case or spacing. check normalises the text once,
 * and check_normalised then does so for each phrase it tries, collecting copies of the broken
 * rules in a Verdict.
 */
#include "desktop/pelorin_desktop/rules/text_match.h"

#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::rules {

std::string normalise(std::string_view text) {
  const std::string folded = casefold(text);
  std::string out;
  out.reserve(folded.size());
  // A space is held back until a visible character follows, and is never noted while out is empty:
  // " A \t b " becomes "a b", with nothing at either end.
  bool space_pending = false;
  std::size_t at = 0;
  while (at < folded.size()) {
    const unsigned char lead = static_cast<unsigned char>(folded[at]);
    // ASCII goes byte by byte; a longer sequence is decoded only to ask whether it is space.
    if (lead < 0x80) {
      if ((lead >= 0x09 && lead <= 0x0D) || (lead >= 0x1C && lead <= 0x20)) {
        space_pending = !out.empty();
      } else {
        if (space_pending) out += ' ';
        space_pending = false;
        out += static_cast<char>(lead);
      }
      ++at;
      continue;
    }
    // The length comes from the lead byte alone, which holds only for valid UTF-8: 0xE2 gives 3.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string_view piece = std::string_view(folded).substr(at, length);
    const std::optional<std::u32string> point = decode_utf8(piece);
    if (point && point->size() == 1 && is_text_space((*point)[0])) {
      space_pending = !out.empty();
    } else {
      if (space_pending) out += ' ';
      space_pending = false;
      out += piece;
    }
    at += length;
  }
  return out;
}

std::vector<std::string> Verdict::lines() const {
  if (broken.empty()) return {"OK"};
  std::vector<std::string> out;
  out.reserve(broken.size());
  for (const Rule& rule : broken) {
    std::string line = "BLOCK: rule ";
    line += rule["id"].get_ref<const std::string&>();
    line += " \"";
    line += rule["text"].get_ref<const std::string&>();
    line += "\": ";
    line += rule["reason"].get_ref<const std::string&>();
    out.push_back(std::move(line));
  }
  return out;
}

Verdict check_normalised(std::string_view normalised_text, const std::vector<Rule>& rules, bool all_on) {
  Verdict verdict;
  for (const Rule& rule : rules) {
    if (!all_on && !rule_on(rule)) continue;
    const std::string phrase = normalise(rule["text"].get_ref<const std::string&>());
    // find places an empty phrase at 0 in any text, so without this a blank rule would block
    // everything.
    if (phrase.empty()) continue;
    if (normalised_text.find(phrase) != std::string_view::npos) verdict.broken.push_back(rule);
  }
  return verdict;
}

Verdict check(std::string_view text, const std::vector<Rule>& rules) {
  return check_normalised(normalise(text), rules);
}

}  // namespace desktop::rules
