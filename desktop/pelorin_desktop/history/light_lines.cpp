/*
 * Builds, cuts, decodes and parses the lines of the light's history. New lines go through stamped,
 * which fills the fields and the text from one JSON value; lines read back go through parse_light,
 * which repairs the bytes, skips what it cannot use and sorts the rest. Both the cutting and the
 * repairing rest on sequence_at, so they agree on where a character ends.
 */
#include "desktop/pelorin_desktop/history/light_lines.h"

#include <algorithm>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/plain_file.h"

namespace desktop {
namespace {

constexpr JsonLayout LIGHT_LAYOUT{.sort_keys = true, .ensure_ascii = false};

// How many bytes of a well-formed UTF-8 sequence start at i, or 0 with bad set to how many
// bytes make up the part that cannot be decoded (at least one).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin an overlong form of an ASCII character;
  // they fall to the last branch with bad still 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // Only the second byte has a narrower range. After E0 it shuts out overlong forms, and after
    // ED it shuts out the surrogates U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    // After F0 the limit again shuts out overlong forms; after F4 it keeps the value at or below
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      // The text ended inside a sequence, so the bytes seen so far form one bad part: E2 82 at the
      // end gives 2, and becomes a single replacement character.
      bad = k;
      return 0;
    }
    const unsigned char c = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) {
      // The byte that failed is not counted, so it is looked at again as a possible start: in E2
      // 41 only E2 is bad and the letter A survives.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

LightLine stamped(nlohmann::json value, TimePoint at) {
  value["at"] = utc_seconds_text(at);
  LightLine line;
  line.at = at;
  // The get calls need these members to be strings, which event_line and colour_line ensure.
  if (value.contains("event")) line.event = value["event"].get<std::string>();
  if (value.contains("state")) line.state = value["state"].get<std::string>();
  if (value.contains("reason")) line.reason = value["reason"].get<std::string>();
  line.text = dump_json(value, LIGHT_LAYOUT);
  return line;
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    std::size_t bad = 1;
    const std::size_t length = sequence_at(text, i, bad);
    // Moving by whole sequences means the cut never splits a character: C3 A9 counts as one, and a
    // count of 1 keeps both bytes.
    i += length > 0 ? length : 1;
  }
  return std::string(text.substr(0, i));
}

std::string replace_undecodable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 1;
    const std::size_t length = sequence_at(bytes, i, bad);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

LightLine event_line(std::string_view event, TimePoint at) {
  return stamped(nlohmann::json{{"event", std::string(event)}}, at);
}

LightLine colour_line(std::string_view state, std::string_view reason, TimePoint at) {
  // A reason that is not UTF-8 has its undecodable bytes replaced, so the line can be written.
  const std::string cut = replace_undecodable(first_characters(reason, REASON_MAX));
  // Cutting before replacing cannot exceed the limit, since each replaced part used up at least
  // one of the counted characters.
  return stamped(nlohmann::json{{"state", std::string(state)}, {"reason", cut}}, at);
}

void sort_lines(std::vector<LightLine>& lines) {
  // Times in the file are whole seconds, so an open line and the colour line after it often tie; a
  // sort that was not stable could swap them.
  std::stable_sort(lines.begin(), lines.end(), [](const LightLine& a, const LightLine& b) { return a.at < b.at; });
}

std::vector<LightLine> parse_light(std::string_view bytes) {
  // Repairing before splitting loses no line break, because a line feed is never taken into a bad
  // part. The views below point into this string, so it must outlive the loop.
  const std::string text = replace_undecodable(bytes);
  std::vector<LightLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view one(text.data() + start, end - start);
    // For a last line without a line feed, end is the size of the text, so start passes it and the
    // loop ends.
    start = end + 1;
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    if (one.empty()) continue;
    try {
      const nlohmann::json value = strict_json(one);
      if (!value.is_object()) continue;
      const auto found = value.find("at");
      if (found == value.end() || !found->is_string()) continue;
      const auto at = parse_utc_seconds(found->get_ref<const std::string&>());
      if (!at) continue;
      LightLine line;
      line.at = *at;
      line.text = std::string(one);
      if (const auto e = value.find("event"); e != value.end() && e->is_string()) line.event = e->get<std::string>();
      if (const auto s = value.find("state"); s != value.end() && s->is_string()) {
        // An unknown colour word leaves state empty, so the line is kept but is_colour is false
        // for it.
        if (state_of_value(s->get_ref<const std::string&>())) line.state = s->get<std::string>();
      }
      if (const auto r = value.find("reason"); r != value.end() && r->is_string()) line.reason = r->get<std::string>();
      lines.push_back(std::move(line));
    } catch (...) {
      caught_expected();
      continue;
    }
  }
  sort_lines(lines);
  return lines;
}

std::vector<LightLine> read_light(Engine& engine) {
  std::string bytes;
  try {
    bytes = read_plain_file_within(engine.root() / LIGHT_FILE, TEXT_FILE_MAX);
  } catch (...) {
    caught_expected();
    return {};
  }
  return parse_light(bytes);
}

}  // namespace desktop
