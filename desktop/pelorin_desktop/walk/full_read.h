#pragma once
// How an engine file and its sealed copy looked when their bytes were last found equal, and
// the rotating slice of files that are read in full each watcher minute whatever they look
// like, so every byte is read at least once every ten minutes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"

namespace desktop {

// Four numbers of one file: size, modification time, file id, status-change time.
struct FileLook {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t file_id = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileLook&) const = default;
};

// The file's four numbers, then its sealed copy's: equal only when all eight are.
struct Look {
  FileLook file;
  FileLook copy;
  bool operator==(const Look&) const = default;
};

// The caller's seen map: relative path to the look the file and its copy had when their bytes
// were last found equal.
using SeenMap = std::unordered_map<std::string, Look>;

// One watcher minute's slice.
class FullRead {
 public:
  explicit FullRead(int turn) : turn_(turn) {}
  int turn() const { return turn_; }
  // Whether the path belongs to this slice: the CRC-32 of its bytes modulo 10 is the turn.
  bool operator()(std::string_view rel) const;
  // Whether this look must read the file in full: it belongs to the slice, and the minute has
  // not yet read it in full with this very look.
  bool due(std::string_view rel, const std::optional<Look>& look) const;

  // The files of this slice this minute has read in full and found equal, with their look.
  std::unordered_map<std::string, Look> read;

 private:
  int turn_;
};

// The slice of watcher minute minute.
FullRead full_read_slice(std::int64_t minute);

// The turn a path belongs to.
int slice_of(std::string_view rel);

}  // namespace desktop
