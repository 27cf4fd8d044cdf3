#pragma once
// Keeping memory/ to what came through its one write path: whatever else turns up there
// (written by an agent's own file tools, a shell or an editor, or left by a write that stopped
// between its live write and its row) is moved by the seal pass into quarantine/{stamp}/,
// sealed there by the watcher with the path it came from, and the former path gets back its
// last sealed bytes, so no agent reads the stray bytes. It waits there for the person.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

inline constexpr double QUARANTINE_WAIT = 2.0;
inline constexpr std::string_view SET_ASIDE_NOTE =
    "set aside: written under memory/ outside pelorin memory, so it is kept out of memory";
inline constexpr std::string_view SEEN_NOTE = "I Approve: seen, and it stays set aside, out of memory";

struct QuarantineArgs {
  // Each memory file setup wrote in its current run, with the exact bytes it wrote.
  const std::map<std::string, std::string, std::less<>>* own = nullptr;
  // The first look already taken by the caller's walk of the whole folder: its changed files
  // (those under memory/ count); none: the first look walks memory/ itself.
  const std::vector<ChangedFile>* looked = nullptr;
  // Handed to the first look only.
  SeenMap* seen = nullptr;
  bool quick = false;
  FullChoice full{};
  // The pass's time, for the stamp.
  const Clock* clock = nullptr;
};

struct Quarantined {
  // The quarantine paths made, in the order of the files they came from.
  std::vector<std::string> paths;
  // The first seal-log line that could not be appended, when one could not.
  std::optional<std::string> log_failure;
};

// The seal pass's set-aside step. Nothing is set aside when the first look fails, when the
// memory lock is not had within QUARANTINE_WAIT, when sealed/ is missing or when the store
// does not check out; a file that cannot be set aside is left where it is and the others go
// on. A failure of the look under the lock, or a busy store, is raised to the pass.
Quarantined quarantine(Engine& engine, const QuarantineArgs& args = {});

// A set-aside file waiting for the person: its quarantine path, the path it came from (or
// empty) and its row's time (or empty).
struct SetAsideFile {
  std::string path;
  std::string from;
  std::string ts;
  bool operator==(const SetAsideFile&) const = default;
};

// Every set-aside file whose newest row is not the person's and which the person did not
// remove, sorted by path.
std::vector<SetAsideFile> set_aside(Engine& engine);

// "quarantine/{stamp}/": the stamp is the UTC time as "%Y%m%d-%H%M%S", a hyphen and six random
// lower-case hex digits.
std::string quarantine_stamp(TimePoint at);

}  // namespace desktop::memory
