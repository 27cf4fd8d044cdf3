#include "desktop/pelorin_desktop/changes/removed_files.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/crc32.h"
#include "desktop/pelorin_desktop/walk/file_failure.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop {
namespace {

// The paths a walk found there: a sealed entry at one of them, and all beneath it, is never
// gone, so it is passed over without a look.
using ThereSet = std::unordered_set<std::string_view>;

void collect_sealed(const OpenFolder& folder, std::string& prefix, std::vector<std::string>& out,
                    const std::filesystem::path& notes, const ThereSet* there = nullptr) {
  std::error_code ec;
  std::vector<std::string> names = folder.names(ec);
  if (ec) file_failure("cannot list the folder", notes / prefix, ec);
  std::sort(names.begin(), names.end());
  std::vector<std::string> subfolders;
  for (std::string& name : names) {
    if (there != nullptr) {
      const std::size_t before = prefix.size();
      prefix += name;
      const bool found = there->contains(prefix);
      prefix.resize(before);
      if (found) continue;
    }
    std::optional<EntryLook> look = folder.look(name.c_str(), ec);
    if (ec) file_failure("cannot look at", notes / (prefix + name), ec);
    if (!look) continue;
    if (look->kind == EntryLook::Kind::folder && !is_link_look(*look)) {
      subfolders.push_back(std::move(name));
    } else if (look->kind == EntryLook::Kind::plain && !is_link_look(*look) && !is_seal_tmp(name)) {
      out.push_back(prefix + name);
    }
  }
  for (const std::string& name : subfolders) {
    OpenFolder sub = folder.sub(name, ec);
    if (!sub) continue;  // swapped for a link or taken away since the look
    const std::size_t before = prefix.size();
    prefix += name;
    prefix += '/';
    collect_sealed(sub, prefix, out, notes, there);
    prefix.resize(before);
  }
}

bool own_top_name(std::string_view path) {
  return path.find('/') == std::string_view::npos && (in_skip(path) || is_app_theme_name(path) || is_app_temp(path));
}

}  // namespace

// The person's removals as found for one state of the ledger, and for the rows pinned last.
struct RemovalCache {
  std::mutex lock;
  bool held = false;
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::set<std::string> removed;
  // The answer for the rows pinned last.
  std::weak_ptr<const std::vector<LedgerRow>> pinned;
  std::set<std::string> pinned_removed;
};

namespace {

// Sets the value kept for key, making the entry only when it is new.
template <class Map, class Value>
void keep(Map& map, std::string_view key, Value value) {
  auto found = map.find(key);
  if (found != map.end()) {
    found->second = std::move(value);
  } else {
    map.emplace(std::string(key), std::move(value));
  }
}

std::set<std::string> removals_in(const std::vector<LedgerRow>& rows) {
  // Only a row with a "removes" field makes a removal: a ledger with none (no file the person
  // ever removed) is answered from the fields noted as each row was read, reading no line.
  const bool any_removal = std::any_of(
      rows.begin(), rows.end(), [](const LedgerRow& row) { return row.readable() && row.has(RowField::removes); });
  if (!any_removal) return {};
  std::map<std::string, std::size_t, std::less<>> last_row;
  std::map<std::string, std::size_t, std::less<>> last_removal;
  // A person's removal waiting on the path of its own row: the file it removes, and its row.
  std::map<std::string, std::pair<std::string, std::size_t>, std::less<>> waiting;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LedgerRow& row = rows[i];
    if (!row.readable()) continue;
    const std::optional<std::string_view> path = row.path();
    if (path) {
      keep(last_row, *path, i);
      auto wait = waiting.find(*path);
      if (wait != waiting.end()) {
        const auto [removes, at] = wait->second;
        waiting.erase(wait);
        const std::optional<std::string_view> finished = row.text(RowField::finished);
        auto last = last_removal.find(removes);
        if (finished == "seal_pending.json" && last != last_removal.end() && last->second == at)
          last_removal.erase(last);
      }
    }
    const std::optional<std::string_view> removes = row.text(RowField::removes);
    if (row.by() == "person" && removes) {
      keep(last_removal, *removes, i);
      if (path) keep(waiting, *path, std::pair<std::string, std::size_t>(*removes, i));
    }
  }
  std::set<std::string> removed;
  for (const auto& [file, at] : last_removal) {
    auto row = last_row.find(file);
    if (row == last_row.end() || at > row->second) removed.insert(file);
  }
  return removed;
}

std::vector<std::string> sealed_files_beside(Engine& engine, const ThereSet* there) {
  const std::filesystem::path notes = engine.root() / SEALED / NOTES;
  std::vector<std::string> out;
  if (!std::filesystem::is_directory(notes)) return out;
  std::error_code ec;
  OpenFolder folder = OpenFolder::at(notes, ec);
  if (!folder) file_failure("cannot list the folder", notes, ec);
  std::string prefix;
  collect_sealed(folder, prefix, out, notes, there);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::string> sealed_files(Engine& engine) { return sealed_files_beside(engine, nullptr); }

std::vector<std::string> removed_files(Engine& engine, const LiveFiles* live) {
  LiveFiles walked;
  if (live == nullptr) {
    walked = live_files(engine);
    live = &walked;
  }
  std::unordered_set<std::string_view> there(live->files.begin(), live->files.end());
  for (const RefusedEntry& entry : live->refused) {
    std::string_view path = entry.path;
    if (path.ends_with('/')) path.remove_suffix(1);
    there.insert(path);
  }
  std::vector<std::string> gone;
  // Sealed copies of files still there are passed over unread: only what is left is looked at.
  for (std::string& path : sealed_files_beside(engine, &there)) {
    if (there.contains(path) || own_top_name(path)) continue;
    bool folder_there = false;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      if (there.contains(std::string_view(path).substr(0, slash))) {
        folder_there = true;
        break;
      }
    }
    if (!folder_there) gone.push_back(std::move(path));
  }
  if (!gone.empty()) {
    const std::set<std::string> removed = removed_by_person(engine);
    std::erase_if(gone, [&](const std::string& path) { return removed.contains(path); });
  }
  return gone;
}

std::set<std::string> removed_by_person(Engine& engine) {
  // Rows pinned for one verdict may be older than the ledger now: their removals are kept apart
  // from the answer kept for the ledger's look, which they must never stand in for.
  if (const LedgerRows pinned = pinned_rows(engine)) {
    RemovalCache& cache = engine.kept().removals.get();
    {
      std::lock_guard<std::mutex> hold(cache.lock);
      if (cache.pinned.lock() == pinned) return cache.pinned_removed;
    }
    std::set<std::string> removed = removals_in(*pinned);
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.pinned = pinned;
    cache.pinned_removed = removed;
    return removed;
  }
  const std::filesystem::path ledger = engine.root() / std::filesystem::path(LEDGER);
  std::error_code ec;
  std::optional<EntryLook> look = look_following(ledger, ec);
  if (ec) file_failure("cannot look at", ledger, ec);
  if (!look || look->kind != EntryLook::Kind::plain) return {};
  const std::string path = std::filesystem::weakly_canonical(ledger, ec).string();
  RemovalCache& cache = engine.kept().removals.get();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.held && cache.path == path && cache.size == look->size && cache.modified_ns == look->modified_ns)
      return cache.removed;
  }
  LedgerRows rows = sealed_rows(engine);
  std::set<std::string> removed = removals_in(*rows);
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.held = true;
  cache.path = path;
  cache.size = look->size;
  cache.modified_ns = look->modified_ns;
  cache.removed = removed;
  return removed;
}

}  // namespace desktop
