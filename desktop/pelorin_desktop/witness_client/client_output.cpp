/*
 * Turns the standard output of a finished client run into a value or nothing. verify_line searches
 * from the last line back, while the two key id readers search from the first line on. JSON is
 * parsed through json_of, which turns a parse Error into an empty result, and a key id counts only
 * when lower_hex64 accepts it.
 */
#include "desktop/pelorin_desktop/witness_client/client_output.h"

#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"

namespace desktop::pins {
namespace {

std::optional<nlohmann::json> json_of(std::string_view line) {
  try {
    return strict_json(line);
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool key_id_text(const nlohmann::json& value) {
  // The type test must come first, since get_ref on a value that is not a string throws.
  return value.is_string() && lower_hex64(value.get_ref<const std::string&>());
}

}  // namespace

std::optional<nlohmann::json> verify_line(std::string_view out) {
  const std::vector<std::string_view> lines = python_lines(out);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string text = strip_space(*line);
    if (text.empty()) continue;
    std::optional<nlohmann::json> object = json_of(text);
    // The first non-empty line from the end decides alone. A verdict line followed by "done" gives
    // none; the search does not go on to earlier lines.
    if (!object || !object->is_object()) return std::nullopt;
    const auto verdict = object->find("verdict");
    if (verdict == object->end() || !verdict->is_string()) return std::nullopt;
    return object;
  }
  return std::nullopt;
}

std::optional<std::string> key_id_line(std::string_view out) {
  for (const std::string_view line : python_lines(out)) {
    if (line.empty() || line.front() != '{') continue;
    const std::optional<nlohmann::json> object = json_of(line);
    if (!object || !object->is_object() || !object->contains("did")) continue;
    const auto key_id = object->find("key_id");
    // The first object holding did settles the answer, so a missing or malformed key_id ends the
    // search instead of trying later lines.
    if (key_id == object->end() || !key_id_text(*key_id)) return std::nullopt;
    return key_id->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> keygen_key_id(std::string_view out) {
  constexpr std::string_view opening = "key_id ";
  std::size_t start = 0;
  // After a final line feed start equals out.size(); the last pass then sees an empty line and
  // leaves through the break.
  while (start <= out.size()) {
    const std::size_t end = out.find('\n', start);
    std::string_view line = out.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The line must be exactly 7 + 64 = 71 characters, so trailing text or a longer number does
    // not match.
    if (line.size() == opening.size() + 64 && line.substr(0, opening.size()) == opening &&
        lower_hex64(line.substr(opening.size())))
      return std::string(line.substr(opening.size()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace desktop::pins
