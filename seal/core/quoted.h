#pragma once
// The quoted form of a text value, as sentences show note paths, member names and keys:
// single quotes (double quotes when the text holds a single quote and no double quote), with
// the backslash and the enclosing quote escaped, \t \n \r, and every character that does not
// print written as \xNN, \uNNNN or \UNNNNNNNN. Nothing in it can reach a terminal as an escape.
#include <cstdint>
#include <string>
#include <string_view>

namespace seal {

std::string quoted(std::string_view text);

// True when every character of text prints as itself (no control, format, surrogate,
// private-use or unassigned character, no separator but the space) and the text is UTF-8.
bool all_printable(std::string_view text);

// The text as it may go to a terminal: every character that does not print is written as
// its escape (as in the quoted form), everything else as itself, with no quotes added.
std::string printable(std::string_view text);

// Appends the escape of one character that does not print: \xNN up to U+00FF, \uNNNN up to
// U+FFFF, \UNNNNNNNN beyond.
void append_escape(std::string& out, std::uint32_t code_point);

}  // namespace seal
