#pragma once
// A name or raw value as printed in a line for people: every character that is not printable
// (Unicode's control, format, surrogate, private-use, unassigned and separator characters, the
// ASCII space excepted) written as its escape (\n as "\\n", U+200B as "\\u200b"), so a
// name can never make a line of its own. Bytes that are not UTF-8 show as \xNN.
#include <string>
#include <string_view>

namespace desktop {

std::string shown_text(std::string_view text);

}  // namespace desktop
