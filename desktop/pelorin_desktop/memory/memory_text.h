#pragma once
// Small text steps the memory rules share, over UTF-8: white space as the rules mean it,
// counting and cutting by characters, and the quoted-literal form sentences show a value in.
#include <cstddef>
#include <string>
#include <string_view>

namespace desktop::memory {

// The text without white space at either end (every character Unicode calls white space).
std::string strip_space(std::string_view text);
// The text without white space at its start.
std::string strip_space_start(std::string_view text);
// How many characters (code points) the UTF-8 text holds.
std::size_t char_count(std::string_view text);
// The first count characters of the text.
std::string cut_chars(std::string_view text, std::size_t count);
// Every CR LF pair made one line feed.
std::string lf_only(std::string_view text);
// Every CR LF pair made one line feed until none is left: a run of carriage returns before a
// line feed goes with it. Unlike lf_only, doing it again changes nothing.
std::string line_feeds_only(std::string_view text);
// The text without line feeds at either end.
std::string strip_line_feeds(std::string_view text);
// The value between single quotes (double quotes when it holds a single quote and no double
// quote), its backslashes and enclosing quotes escaped and every character that does not print
// written as a backslash escape.
std::string quoted_literal(std::string_view value);
// The index of the first character at or after at that is not white space.
std::size_t skip_space(std::string_view text, std::size_t at);
// The character at byte at and its width in bytes (U+FFFD for bytes that are not UTF-8).
char32_t char_at(std::string_view text, std::size_t at, std::size_t& width);
// True when the bytes are UTF-8.
bool is_utf8_text(std::string_view text);
// True for a character Unicode counts as a letter or a number.
bool letter_or_digit(char32_t c);
// True when the text holds a character that is not white space.
bool has_visible(std::string_view text);

}  // namespace desktop::memory
