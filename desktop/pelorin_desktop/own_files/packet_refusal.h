#pragma once
// A court packet or a stamp is made only of one of the person's notes, never of a file the app
// keeps for itself: the rule is shared by the window and the door, which applies it to the app's
// own store.
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The start of every packet refusal, and of every stamp refusal in its place.
inline constexpr std::string_view PACKET_REFUSAL_START = "No court packet was made: ";
inline constexpr std::string_view STAMP_REFUSAL_START = "No stamp was made: ";

// Whether a name, cleaned and in lower case, is one of the app's own files or lies in one of
// its own folders (or is such a folder, with or without its slash).
bool is_app_own(std::string_view cleaned_lower);

// The refusal sentence for a name that is not one of the person's notes, or none when it is.
// The name is checked with every backslash read as "/", cleaned as the store cleans a note
// path; names in the sentences are shown with their escapes.
std::optional<std::string> packet_refusal(std::string_view rel);

// The packet's sentence turned into the stamp's: its first PACKET_REFUSAL_START becomes
// STAMP_REFUSAL_START.
std::string as_stamp_refusal(std::string sentence);

}  // namespace desktop
