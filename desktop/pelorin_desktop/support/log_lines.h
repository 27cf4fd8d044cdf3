#pragma once
// The two logs' lines as the support report shows them: each line is read into a known shape
// and only its harmless fields are written back; a line that fits no shape, or that holds a
// control character, becomes the fixed UNREADABLE line. Nothing of a note's name or text, nor
// an agent's words, passes through. Every rule reads its line once, front to back.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace desktop::support {

// Whether the text holds a control character (U+0000 to U+001F, U+007F to U+009F) or a line or
// paragraph separator (U+2028, U+2029).
bool holds_control(std::string_view text);

// One seal log line in its safe form.
std::string log_line(std::string_view line);
// One line of the light's history in its safe form.
std::string light_line(std::string_view line);

// A light reason under the reason rule: shown whole when it is one known to name no file, only
// its start for the few whose start is safe, else hidden. A reason that is not text is hidden.
std::string reason_text(const nlohmann::json& reason);
std::string reason_text(std::string_view reason);
// The light's state word when it is one of the four, else UNREADABLE.
std::string light_text(std::string_view state);
// The light's line ("Red: why") with its reason under the reason rule.
std::string light_line_text(std::string_view line);

}  // namespace desktop::support
