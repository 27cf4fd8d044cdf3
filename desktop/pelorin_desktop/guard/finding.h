#pragma once
// One difference between a tool's files and its sealed guard, and its red sentence.
#include <string>
#include <string_view>

namespace desktop::guard {

// The start of every guard red, which the window and the toasts know a guard red by.
inline constexpr std::string_view REASON_START = "the guard for ";
// What follows the tool's name in a changed guard's sentence, before what changed.
inline constexpr std::string_view WAS_CHANGED = " was changed: ";

struct Finding {
  std::string tool;
  std::string name;
  // The path the difference concerns ("HKCU\Environment" for the user environment).
  std::string file;
  std::string what;
  // Whether the person's I Approve may clear it.
  bool update = false;
  // A change the trace holds since the last approval whose files are back as recorded.
  bool seen = false;
  // For an update: the digest the person is shown and an approval must match, or "gone".
  std::string sha256;

  // "the guard for {name} was changed: {what}", and for a seen finding the words that it
  // stays red until approved.
  std::string reason() const;
};

}  // namespace desktop::guard
