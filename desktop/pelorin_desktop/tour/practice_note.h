#pragma once
// The tour's practice file: a note in two versions that differ in one word, which the tour
// seals, then changes from outside the sealed path so the person sees the light turn red.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::tour {

inline constexpr std::string_view WORD_LEFT = "left";
inline constexpr std::string_view WORD_RIGHT = "right";
inline constexpr std::string_view PRACTICE_NOTE = "the practice file for the first run tour";
inline constexpr std::string_view NOT_PRACTICE =
    "practice/practice_note.txt is not the tour's practice file; go back a step to make it again";
inline constexpr std::string_view ALREADY_WAITING =
    "practice/practice_note.txt already has a change waiting for your approval";

// The note's bytes for "left" or "right".
std::string practice_text(std::string_view word);
// Which version these bytes are, or none.
std::optional<std::string> word_of(std::string_view bytes);

struct PracticeView {
  // The live file's bytes (none when it is not a plain file there) and the sealed copy's.
  std::optional<std::string> live;
  std::optional<std::string> sealed;
  // Which version each is, or none.
  std::optional<std::string> word;
  std::optional<std::string> sealed_word;
  // The live file is there and differs from its sealed copy.
  bool waiting = false;
};

// The practice file as it stands; the live path is taken without following a link. Raises
// (desktop::Error, system) when a file that is there cannot be read.
PracticeView practice_view(Engine& engine);
// A change waits and both the live file and its sealed copy are one of the two versions: the
// only change the tour may approve itself.
bool tours_own_change(const PracticeView& view);

struct Prepared {
  bool waiting = false;
  std::optional<std::string> before;
  std::optional<std::string> after;
};
// Step 4's start: a change already waiting is left for the person; a missing file, or one that
// is not a version, is sealed anew as the "left" version. The caller holds the app lock.
Prepared prepare_practice(Engine& engine);

struct Changed {
  std::string before;
  std::string after;
};
// Writes the other version into the live file in place, as a program outside the sealed path
// would, and touches nothing else. Refused, with nothing written, unless the file is one of the
// two versions and equals its sealed copy.
Changed change_practice(Engine& engine);

}  // namespace desktop::tour
