#pragma once
// One look at the whole engine folder that seals every change it may seal, one row each: an
// unfinished seal first, then the memory files written behind the memory commands set aside,
// then every changed file whose bytes were the same on the pass before. It never seals on top
// of a store that does not check out, never seals a file in the middle of being written, and
// leaves alone what waits for the person: held files, instruction files, memory files and
// what was set aside.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/watch/burst.h"

namespace desktop {

// What two passes are compared by: equal keys look the same to the status.
struct PassKey {
  std::vector<RefusedEntry> refused;
  std::optional<std::string> blocked;
  std::vector<std::string> waiting;
  std::vector<std::string> removed;
  bool operator==(const PassKey&) const = default;
};

// The answer of one pass (and of the pending step alone).
struct SealPass {
  // Every path sealed, in the order sealed: the row finished from the pending marker, the
  // memory files set aside (by their new paths), the changed files, then setup's own memory.
  std::vector<std::string> sealed;
  // Entries the walk refuses to seal, with why.
  std::vector<RefusedEntry> refused;
  // Why nothing (more) was sealed.
  std::optional<std::string> blocked;
  // Changed files not sealed yet: their bytes moved since the last pass, or a burst holds them.
  std::vector<std::string> waiting;
  // Sealed files now gone from the folder.
  std::vector<std::string> removed;
  // The memory files set aside this pass, by their new paths under quarantine/.
  std::vector<std::string> set_aside;
  // The unfinished seal was a first row that setup set aside, and the record started again.
  bool restarted = false;

  PassKey key() const { return {refused, blocked, waiting, removed}; }
};

// The settled map: each changed file's SHA-256 (lower-case hex) as the last pass saw it. The
// caller keeps it for the life of the run; a pass rewrites it in place.
using Settled = std::unordered_map<std::string, std::string>;

// The memory files setup made in its run, with the bytes it wrote.
using OwnFiles = std::map<std::string, std::string, std::less<>>;

// The store check a pass makes before it seals: none when the store checks out, else its
// sentence.
using StoreCheck = std::function<std::optional<std::string>(Engine& engine)>;

struct PassArgs {
  // The writer word of the pass's rows: "watcher", or "setup" from setup.
  std::string by = "watcher";
  // Paths that wait for the person.
  std::set<std::string, std::less<>> hold{};
  // The watcher's settled map; none seals every changed file at once.
  Settled* settled = nullptr;
  // Setup's own memory files; counted only when by is "setup".
  const OwnFiles* own = nullptr;
  // Handed to the walk: the looks kept between passes, whether a file that looks unchanged
  // is taken as unchanged unread, and which files are read in full all the same.
  SeenMap* seen = nullptr;
  bool quick = false;
  FullChoice full{};
  // The watcher's burst, used only together with a settled map.
  Burst* burst = nullptr;
  // The store check; empty: the engine store check.
  StoreCheck store_check{};
  // The clock of the set-aside folders' stamps; none: the system's.
  const Clock* clock = nullptr;
};

// The sentences a pass stops with.
inline constexpr std::string_view PASS_SEALED_MISSING = "sealed/ is missing";
inline constexpr std::string_view MEND_FAILED = "the sealed store could not be mended after a cut off write: ";
inline constexpr std::string_view FINISH_FAILED = "the unfinished seal could not be finished: ";
inline constexpr std::string_view LOG_FAILED = "the seal log could not be appended: ";
inline constexpr std::string_view SETUP_NOTE = "the engine folder set up";

// The start of every pass, and of setup before it works out which files are its own: mends a
// cut-off ledger tail, then finishes, clears or restarts the seal seal_pending.json names.
SealPass settle_pending(Engine& engine);

// One pass. A refusal of a seal is never raised: it is the answer's blocked. A busy store in
// the store check, a store lock not had in time inside a seal and a folder that cannot be
// listed are raised to the caller.
SealPass seal_changes(Engine& engine, const PassArgs& args = {});

// A path under memory/: sealed only through the memory write path.
bool held_memory(std::string_view path);
// A path under quarantine/: never sealed by a pass; its change waits for the person.
bool held_quarantine(std::string_view path);

}  // namespace desktop
