#pragma once
// A restore that proves itself: the newest backup point put into an empty folder as a whole
// engine folder (its engine files, its sealed store as it was at that point and a saved head
// made from that store), then checked the way the program checks its own engine folder. It
// works with the live engine folder gone, given the backup folder.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::restore {

// A restore refused before anything was written: one plain sentence.
class RestoreError : public Error {
 public:
  explicit RestoreError(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

struct RestoreTo {
  // The live engine, when its folder could be found; none when it is gone.
  Engine* live = nullptr;
  std::filesystem::path dest;
  // The backup folder; none: the one the live settings name.
  std::optional<std::filesystem::path> from{};
  // Only the restore drill may restore inside the live engine folder's drill folder.
  bool drill = false;
};

struct RestoreToResult {
  bool ok = false;
  std::optional<std::uint64_t> point{};
  std::string manifest;
  std::filesystem::path dest;
  std::vector<std::string> problems;
  std::string line;
  // Whether the live engine folder was there to vouch; none when nothing was written.
  std::optional<bool> vouched{};
};

// RestoreError for every refusal before the destination is made (nothing written); a copy that
// does not check out is ok false with nothing written; the file-system errors of the writes
// pass on, leaving a folder the next run refuses as not empty.
RestoreToResult restore_to(const RestoreTo& args, TimePoint now);

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes a point into dest, made as a private folder: the store files under sealed/, the
// engine files, backups.jsonl from the sealed copy when there is one, the folders setup always
// makes, and seal_head.json saved from the written store. Each file is made new, never through
// a link; a failure passes on with what was written so far left.
void lay_out(const std::filesystem::path& dest, const Files& sealed, const Files& files);

// The first manifest path (of both lists) that would not stay inside the folder, as its
// sentence; none when every path is one.
std::optional<std::string> outside_path(const nlohmann::json& manifest);

// Every problem of a restored folder, empty when it holds. Never raises.
std::vector<std::string> verify_restored(const std::filesystem::path& folder, const nlohmann::json& manifest,
                                         const std::string& digest, Engine* live);

}  // namespace desktop::restore
