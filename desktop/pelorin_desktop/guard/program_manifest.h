#pragma once
// Program manifests: how the guard knows the program a hook runs. One digest over every file of
// the program's folder; between full passes a quick pass compares sizes and modification times
// only and reads nothing; a walk that cannot read a file walks the whole target once more
// before the failure counts. The cache, the shaky map and the untraced walks are the engine's
// (a ManifestCache it keeps), under one lock held only to read or replace an entry.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop::guard {

// One entry: a plain file's path from the target, its size as read and its SHA-256; or a
// link's path, -1 and "link to {where}".
struct ManifestEntry {
  std::string path;
  std::int64_t size = 0;
  std::string third;
  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  std::string digest;
  std::size_t count = 0;
  // Sorted by path, characters compared by code point.
  std::vector<ManifestEntry> files;
  // {"digest": ..., "count": ..., "files": [[path, size, third], ...]}
  nlohmann::ordered_json to_json() const;
};

// SHA-256 of the entries as one JSON array of arrays, no blanks, non-ASCII escaped.
std::string manifest_digest(const std::vector<ManifestEntry>& entries);

// What a pass reads besides the files: the wall clock for the pass's start and the shaky times,
// a monotonic one for the cache's age, and (for tests) a step run after each folder is listed,
// which can change the folder while the walk goes on.
struct ManifestRun {
  const Clock* wall = &system_clock();
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<void(const std::filesystem::path& folder)> listed{};
};

struct ManifestPass {
  // Shared with the cache, so a quick pass copies nothing.
  std::shared_ptr<const Manifest> manifest;
  // Whether the files were read (a full pass) or the cached manifest was reused.
  bool hashed = true;
};

// What an engine keeps of the programs its guard watches: each target's last full pass, the
// targets a pass read only on a second walk, and the walks not yet traced.
class ManifestCache {
 public:
  ManifestCache();
  ~ManifestCache();
  ManifestCache(const ManifestCache&) = delete;
  ManifestCache& operator=(const ManifestCache&) = delete;
  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The manifest of the target as it stands; with quick, the cached one when nothing in the
// target's looks changed, no file was written within 2 seconds of the last full pass and that
// pass is under 600 seconds old. Two failed walks in a row raise the second's failure
// (desktop::Error, system kind) and leave nothing cached.
Manifest manifest(ManifestCache& cache, const std::filesystem::path& target, bool quick = false);
ManifestPass manifest_pass(ManifestCache& cache, const std::filesystem::path& target, bool quick,
                           const ManifestRun& clocks);

// The folder or file a program's manifest covers: the program's folder when it holds a
// "_internal" folder that is no link (a one-folder build) or when the program is the running
// program itself (running, its real path); else the program file alone.
std::string manifest_target(const std::filesystem::path& program, const std::optional<std::filesystem::path>& running);

// The sentence naming the first path that differs between two manifests' entries; "a file in
// it is different" when none does.
std::string first_difference(const std::vector<ManifestEntry>& before, const std::vector<ManifestEntry>& after);

// The combined digest of a guard's manifests (target to manifest object) and the summed count.
struct Combined {
  std::string digest;
  std::size_t count = 0;
};
Combined combined(const nlohmann::ordered_json& manifests);
// The row fields manifest_sha256 and manifest_files, or none for an empty manifests object.
nlohmann::ordered_json manifest_fields(const nlohmann::ordered_json& manifests);

// The cache's key of a target: its absolute path, normalised.
std::string target_key(const std::filesystem::path& target);

// The amber sentences for targets whose last full pass read a file only on its second walk,
// oldest first; with keys, only those targets'.
std::vector<std::string> shaky(ManifestCache& cache, const std::optional<std::set<std::string>>& keys = std::nullopt);
// The words for one: "{rel} could not be read during a check at {HH:MM:SS} (it was read on the
// second try); this stays until a check reads every file the first time".
std::string walk_unreadable(const std::string& rel, TimePoint at);

struct UntracedWalk {
  std::string target;
  std::string path;
  TimePoint at;
};
// Takes the untraced walks of the given target keys (all when none), keeping the rest.
std::vector<UntracedWalk> take_untraced(ManifestCache& cache,
                                        const std::optional<std::set<std::string>>& keys = std::nullopt);
// Whether any walk waits to be traced.
bool any_untraced(ManifestCache& cache);
// Puts walks back at the front, as a trace write that failed does.
void put_back_untraced(ManifestCache& cache, std::vector<UntracedWalk> walks);

// How many program files the cache's full passes opened to hash, for tests and benchmarks that
// must show a quick pass read none.
std::uint64_t program_files_read(ManifestCache& cache);

// Forgets the cache, the shaky map and the untraced walks (a test's fresh start).
void forget_manifests(ManifestCache& cache);

}  // namespace desktop::guard
