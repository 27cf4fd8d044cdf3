#pragma once
// How the door shows a value it was given (a note's name, a tool's name, a word) inside one of
// its own sentences. Every character that does not print is written as its escape, so a NUL,
// a line break or a terminal's control sequence never cuts or steers the sentence; a refused
// value is shown only as far as one line holds it.
#include <cstddef>
#include <string>
#include <string_view>

namespace door {

// The most bytes of a refused value a sentence repeats.
inline constexpr std::size_t SHOWN_VALUE_BYTES = 200;

// The text with each character that does not print as \xNN, \uNNNN or \UNNNNNNNN (a byte that
// is not UTF-8 as \xNN); text that prints is given back as it is.
std::string shown(std::string_view text);

// shown(text), cut at a character's edge to at most most bytes with "..." added when longer.
// Only the start of text is ever looked at, however long it is.
std::string shown_cut(std::string_view text, std::size_t most = SHOWN_VALUE_BYTES);

}  // namespace door
