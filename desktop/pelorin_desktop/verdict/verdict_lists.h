#pragma once
// The files the verdict judges (removed, refused, changed) and its first red over them: which
// sentence comes first, and whether memory gave it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"

namespace desktop::verdict {

struct Lists {
  std::vector<std::string> removed;
  std::vector<RefusedEntry> refused;
  std::vector<ChangedFile> changed;
};

struct FirstRed {
  std::optional<std::string> red;
  // A removed, refused or waiting list holding a file under memory/ gave it.
  bool memory_file = false;
  // Memory's own problem list gave it.
  bool memory_own = false;
  // Memory's ambers, when its problems were asked.
  std::vector<std::string> ambers;
  bool asked_memory = false;
};

// The first red over the lists, held the paths waiting for the person.
FirstRed first_red(Engine& engine, const Lists& lists, const PathSet& held, TimePoint began);

// The paths joined with ", ", each in its printable form.
std::string shown_paths(const std::vector<std::string>& paths);

// Whether a relative path is a live write's temporary file, and the path it was written for.
std::optional<std::string> live_write_target(std::string_view path);

// The memory second look: the lists judged again while holding the memory lock, so a memory
// write caught between its live write and its seal is not red. None when the first look's
// answer stands (also when anything in the look fails).
struct SecondLook {
  Lists lists;
  FirstRed red;
};
std::optional<SecondLook> memory_second_look(Engine& engine, const Lists& first, const FirstRed& first_red_found,
                                             const PathSet& held, const EngineStatusArgs& args, TimePoint began);

}  // namespace desktop::verdict
