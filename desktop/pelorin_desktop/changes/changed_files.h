#pragma once
// Which engine files no longer hold the bytes of their sealed copies. A quick look takes a
// file whose look (sizes and times of the file and its copy) is what it was when both were
// last found equal, without reading it; the minute's slice and any file written in the last
// two seconds are read all the same.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/full_read.h"

namespace desktop {

struct ChangedFile {
  std::string path;
  std::string bytes;  // the file's bytes as read now
  bool operator==(const ChangedFile&) const = default;
};

struct Changes {
  std::vector<ChangedFile> changed;
  std::vector<RefusedEntry> refused;
};

// The full-read choice: none, this minute's slice (which notes what it read), or any path
// predicate, asked on every look.
using FullChoice = std::variant<std::monostate, FullRead*, std::function<bool(std::string_view)>>;

struct ChangeQuery {
  // One top-level folder with its slash walks only that folder; any other prefix walks the
  // whole folder and keeps what starts with it.
  std::optional<std::string_view> under{};
  // The caller's seen map: without it every file is read.
  SeenMap* seen = nullptr;
  // Whether a file that looks unchanged may be taken as unchanged without reading it.
  bool quick = false;
  // Receives a copy of the walk's own answer, before under filtered it.
  LiveFiles* walked = nullptr;
  FullChoice full{};
  // The wall clock in nanoseconds since 1970, read once by the caller; none: the system clock.
  std::optional<std::int64_t> now_ns{};
  // Every file read on the calling thread, even where a walk of many files would share the
  // reading among a few threads (the two give the same answer).
  bool one_thread = false;
};

// Raises a system failure when a folder cannot be listed.
Changes changed_files(Engine& engine, const ChangeQuery& query = {});

// The paths a refused list says could not be read (the file or its sealed copy).
std::set<std::string> unreadable(const std::vector<RefusedEntry>& refused);

// The sealed copy of rel: sealed/notes/ followed by rel.
std::filesystem::path sealed_copy(Engine& engine, std::string_view rel);

}  // namespace desktop
