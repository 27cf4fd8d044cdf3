#pragma once
// Putting files back in the live engine folder as the person's own sealed writes, one step at
// a time: each changed file, then each added file, then each file taken away, each list by
// path. A removal is recorded before the file goes; a file that cannot be deleted is sealed as
// it stays. Restore in place and the rollback share these steps; the caller holds the memory
// lock.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/backup/restore_preview.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

struct PutBackWords {
  // The row note and reason of every write: "restored from the backup of point 7".
  std::string note;
  // The backup log's event for a removal: "restore-removed" or "rollback-removed".
  std::string removed_event;
  std::uint64_t point = 0;
  TimePoint now{};
};

// Where the steps stopped: the path, the reason for people, and the error's own message.
struct PutBackStop {
  std::string path;
  std::string reason;
  std::string message;
};

struct PutBack {
  std::size_t done = 0;
  std::optional<PutBackStop> stopped{};
  std::vector<std::string> written{};
  std::vector<std::string> removed{};
};

// Runs the steps of the difference with the point's files (path to bytes). Never raises for a
// step that fails: the stop is returned, with the steps done before it.
PutBack put_back(Engine& engine, const Difference& diff, const std::vector<std::pair<std::string, std::string>>& files,
                 const PutBackWords& words);

// A file under memory/ through the memory write path, any other through seal-now: data written
// whole and sealed as the person's, or with none the bytes on disk sealed as they are.
void seal_as_person(Engine& engine, const std::string& rel, const std::optional<std::string>& data,
                    const std::string& note);

}  // namespace desktop::backup
