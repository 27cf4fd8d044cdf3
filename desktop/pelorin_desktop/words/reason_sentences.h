#pragma once
// How a reason's parts read as sentences, and the two shapes of red a card speaks of by name:
// files that could not be read, and a connected tool's program that updated itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::words {

// The reason's "; " parts, as they stand.
std::vector<std::string_view> reason_parts(std::string_view reason);
std::string_view trimmed(std::string_view text);
// Trimmed, first letter upper-cased, "." added unless there is one; empty for a blank part.
std::string sentence(std::string_view part);
// Each non-blank "; " part as a sentence, joined by one space.
std::string sentences(std::string_view reason);

// The files a "cannot be sealed: " reason says could not be read, or none when any of its
// parts says something else.
std::optional<std::vector<std::string>> unreadable_names(std::string_view reason);

// The tools whose program updated, when every part of the reason says only that; else none.
std::optional<std::vector<std::string>> program_update(std::string_view reason);

// "a", "a and b", "a, b and c".
std::string names_text(const std::vector<std::string>& names);

}  // namespace desktop::words
