#include <algorithm>
#include <map>

#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/live_read.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/verdict/verdict_lists.h"
#include "seal/public/seal.h"

namespace desktop::verdict {
namespace {

// The memory rows of the ledger by path, and what they say of the moments before the check.
class MemoryRows {
 public:
  MemoryRows(Engine& engine, TimePoint began) {
    const auto flight =
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(MEMORY_FLIGHT_SECONDS));
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return;
    for (const LedgerRow& row : *rows) {
      if (!row.readable()) continue;
      const std::optional<std::string_view> path = row.path();
      if (!path || !path->starts_with(MEMORY_DIR)) continue;
      bool recent = false;
      if (const std::optional<std::string_view> ts = row.ts()) {
        std::optional<TimePoint> at = parse_utc_micro(*ts);
        if (!at) at = parse_utc_seconds(*ts);
        recent = at && *at >= began - flight;
      }
      Entry entry;
      entry.recent = recent;
      entry.removal = row.kind() == REMOVED_KIND;
      if (const std::optional<std::string_view> digest = row.sha256()) entry.sha256 = *digest;
      by_path_[std::string(*path)].push_back(std::move(entry));
      write_happened_ = write_happened_ || recent;
    }
  }

  // The path has a recent row and the bytes are those of its first recent row, of any later
  // row, or of the row just before it (the version the write replaced).
  bool accounted(const std::string& path, std::string_view bytes) const {
    auto found = by_path_.find(path);
    if (found == by_path_.end()) return false;
    const std::vector<Entry>& entries = found->second;
    auto first_recent = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.recent; });
    if (first_recent == entries.end()) return false;
    const std::string digest = seal::sha256_hex(bytes);
    auto from = first_recent == entries.begin() ? first_recent : std::prev(first_recent);
    return std::any_of(from, entries.end(), [&](const Entry& e) { return e.sha256 == digest; });
  }

  // Every row of the path is recent, or its newest is recent and a removal.
  bool new_or_retired(const std::string& path) const {
    auto found = by_path_.find(path);
    if (found == by_path_.end() || found->second.empty()) return false;
    const std::vector<Entry>& entries = found->second;
    const bool all_recent = std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.recent; });
    return all_recent || (entries.back().recent && entries.back().removal);
  }

  bool write_happened() const { return write_happened_; }

 private:
  struct Entry {
    bool recent = false;
    bool removal = false;
    std::string sha256;
  };
  std::map<std::string, std::vector<Entry>, std::less<>> by_path_;
  bool write_happened_ = false;
};

bool in_memory(std::string_view path) { return path.starts_with(MEMORY_DIR); }

// The target's bytes as they are now accounted for; a target that cannot be read is not.
bool target_accounted_now(Engine& engine, const MemoryRows& rows, const std::string& target) {
  std::optional<std::string> bytes;
  try {
    bytes = memory::read_live(engine, target, TEXT_FILE_MAX);
  } catch (const Error&) {
  }
  return bytes && rows.accounted(target, *bytes);
}

// The first look's bytes accounted for under their own path or, for a live write's temporary
// file, under the path it was written for. The first look may also have caught the temporary
// file while the write was still filling it (empty, or only part of its bytes): a temporary
// file the walk under the lock no longer finds was moved over its target, so it was a write in
// flight when the target's bytes now are accounted for, as for one that vanished while read.
bool bytes_accounted(Engine& engine, const MemoryRows& rows, const ChangedFile& file) {
  if (rows.accounted(file.path, file.bytes)) return true;
  const std::optional<std::string> target = live_write_target(file.path);
  return target && (rows.accounted(*target, file.bytes) || target_accounted_now(engine, rows, *target));
}

}  // namespace

std::optional<SecondLook> memory_second_look(Engine& engine, const Lists& first, const FirstRed& first_found,
                                             const PathSet& held, const EngineStatusArgs& args, TimePoint began) {
  try {
    const memory::MemoryLock lock(engine, std::min(MEMORY_SETTLE_SECONDS, engine.settings().lock_wait));
    const MemoryRows rows(engine, began);
    Changes now = changed_files(engine, {.under = std::string_view(MEMORY_DIR)});
    std::erase_if(now.changed, [&](const ChangedFile& file) { return args.ignore.contains(file.path); });
    PathSet changed_now;
    for (const ChangedFile& file : now.changed) changed_now.insert(file.path);
    PathSet refused_now;
    for (const RefusedEntry& entry : now.refused) refused_now.insert(entry.path);

    SecondLook look;
    for (const ChangedFile& file : first.changed) {
      if (in_memory(file.path) && (changed_now.contains(file.path) || bytes_accounted(engine, rows, file))) continue;
      look.lists.changed.push_back(file);
    }
    look.lists.changed.insert(look.lists.changed.end(), now.changed.begin(), now.changed.end());

    for (const RefusedEntry& entry : first.refused) {
      if (in_memory(entry.path)) {
        if (refused_now.contains(entry.path)) continue;
        const std::optional<std::string> target = live_write_target(entry.path);
        if (target && target_accounted_now(engine, rows, *target)) continue;
      }
      look.lists.refused.push_back(entry);
    }
    look.lists.refused.insert(look.lists.refused.end(), now.refused.begin(), now.refused.end());

    look.lists.removed = first.removed;
    if (std::any_of(first.removed.begin(), first.removed.end(), [](const std::string& p) { return in_memory(p); })) {
      const std::vector<std::string> fresh = removed_files(engine);
      const PathSet fresh_set(fresh.begin(), fresh.end());
      std::erase_if(look.lists.removed, [&](const std::string& p) {
        return in_memory(p) && !fresh_set.contains(p) && rows.new_or_retired(p);
      });
      for (const std::string& p : fresh) {
        if (!in_memory(p) || args.may_go.contains(p)) continue;
        if (std::find(look.lists.removed.begin(), look.lists.removed.end(), p) == look.lists.removed.end())
          look.lists.removed.push_back(p);
      }
    }
    look.red = first_red(engine, look.lists, held, began);
    if (first_found.memory_own && !look.red.red && !rows.write_happened()) return std::nullopt;
    return look;
  } catch (...) {
    caught_expected();
    // The memory lock not had in time, or a read that failed: the first answer stands.
    return std::nullopt;
  }
}

}  // namespace desktop::verdict
