/*
 * Spreads files over the watcher's minutes by a checksum of their path, so a file keeps its turn
 * while its path stays the same.
 */
#include "desktop/pelorin_desktop/walk/full_read.h"

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/text/crc32.h"

namespace desktop {

int slice_of(std::string_view rel) { return static_cast<int>(crc32(rel) % FULL_READ_MINUTES); }

bool FullRead::operator()(std::string_view rel) const { return slice_of(rel) == turn_; }

bool FullRead::due(std::string_view rel, const std::optional<Look>& look) const {
  if (!(*this)(rel)) return false;
  // Without a look there is nothing to compare, so the file is read.
  if (!look) return true;
  auto found = read.find(std::string(rel));
  return found == read.end() || !(found->second == *look);
}

// The remainder takes the minute's sign: minute -3 gives -3, lifted to turn 7.
FullRead full_read_slice(std::int64_t minute) {
  const std::int64_t turn = minute % FULL_READ_MINUTES;
  return FullRead(static_cast<int>(turn < 0 ? turn + FULL_READ_MINUTES : turn));
}

}  // namespace desktop
