#pragma once
// Text between the scheduler's encodings: the task definition is written as UTF-16, and what
// schtasks.exe says is read as UTF-8 with undecodable bytes replaced.
#include <string>
#include <string_view>

namespace desktop {

// The UTF-8 text as UTF-16 (little-endian) after a byte order mark; each undecodable sequence
// becomes U+FFFD.
std::string utf16_with_bom(std::string_view text);

// The bytes as UTF-8, each undecodable sequence replaced by U+FFFD.
std::string replaced_utf8(std::string_view bytes);

}  // namespace desktop
