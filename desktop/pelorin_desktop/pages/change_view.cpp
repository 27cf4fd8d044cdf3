/*
 * Builds the JSON that sets one file's earlier text beside its present text. A path on the
 * set-aside list with a known origin is answered from two live files and returns early; any other
 * path is answered from its sealed copy and the live file. Both ways read through one helper that
 * turns a failed read into null, so a missing side does not stop the other from being shown.
 */
#include "desktop/pelorin_desktop/pages/change_view.h"

#include <chrono>
#include <optional>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/file_identity.h"

namespace desktop::pages {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The file's bytes as UTF-8 text; null when it is not there, not a plain file, cannot be read
// or is not UTF-8.
Json text_at(const fs::path& file) {
  std::string bytes;
  std::string why;
  try {
    if (read_plain(file, ANY_SIZE, bytes, why) != PlainRead::read) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!memory::is_utf8_text(bytes)) return nullptr;
  return bytes;
}

}  // namespace

std::string changed_clock(const fs::path& file, const ZoneOffset& zone) {
  const std::optional<seal::FileIdentity> seen = seal::identity_at(file);
  if (!seen) return std::string(UNKNOWN_TIME);
  const TimePoint at{std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(seen->modified_ns))};
  return local_time(at, false, zone);
}

Json change_view(Engine& engine, std::string_view rel, const ZoneOffset& zone) {
  for (const memory::SetAsideFile& aside : memory::set_aside(engine)) {
    // An entry with no recorded origin is passed over, so its path falls through to the sealed
    // copy comparison below.
    if (aside.path != rel || aside.from.empty()) continue;
    Json out;
    out["path"] = aside.path;
    out["before"] = text_at(live_path(engine, aside.from));
    out["after"] = text_at(live_path(engine, aside.path));
    out["new"] = out["before"].is_null();
    out["changed"] = aside.ts.empty() ? std::string(UNKNOWN_TIME) : local_time(aside.ts, false, zone);
    out["set_aside_from"] = aside.from;
    return out;
  }
  const fs::path live = live_path(engine, rel);
  Json out;
  out["path"] = std::string(rel);
  out["before"] = text_at(sealed_copy(engine, rel));
  out["after"] = text_at(live);
  // A null before is not enough here: a sealed copy that exists but is not UTF-8 also reads as
  // null, and the second test keeps that file from being called new.
  out["new"] = out["before"].is_null() && !is_regular(sealed_copy(engine, rel));
  out["changed"] = changed_clock(live, zone);
  return out;
}

}  // namespace desktop::pages
