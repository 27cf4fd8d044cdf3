/*
 * Finds the live files whose bytes differ from their sealed copies, and those that could not be
 * compared. One walk lists the files with their looks; each file in scope is then either skipped
 * because its look and its copy's look match the remembered ones, or read whole and compared.
 * query.seen carries those looks from call to call, and a look enters it only after a comparison
 * found equal bytes. A file the person removed is reported even when it equals its copy.
 */
#include "desktop/pelorin_desktop/sealing/changed_files.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/plain_read.h"
#include "desktop/pelorin_desktop/sealing/removed_files.h"
#include "desktop/pelorin_desktop/sealing/walk_reasons.h"
#include "desktop/pelorin_desktop/text/crc32.h"

namespace desktop {
namespace {

FileLook four_numbers(const EntryLook& look) { return {look.size, look.modified_ns, look.file_id, look.changed_ns}; }

// Without a prefix every path matches. The test is on plain text, so "notes/" leaves "notes2/a"
// out while "notes" would let it in.
bool starts_with(std::string_view path, std::optional<std::string_view> under) {
  return !under || path.starts_with(*under);
}

std::int64_t system_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The sealed copies' folder held open for one call, so each copy's look is one status taken
// relative to it.
class CopyLooks {
 public:
  explicit CopyLooks(const std::filesystem::path& root) {
    std::error_code ec;
    notes_ = OpenFolder::at(root / SEALED / NOTES, ec);
  }
  // Gives none when the folder could not be opened, the copy is not there or its look failed; the
  // caller then has no look to compare and reads the file whole.
  std::optional<FileLook> of(const std::string& rel) const {
    if (!notes_) return std::nullopt;
    std::error_code ec;
    std::optional<EntryLook> look = notes_.look(rel.c_str(), ec);
    if (!look || ec) return std::nullopt;
    return four_numbers(*look);
  }

 private:
  OpenFolder notes_;
};

}  // namespace

std::filesystem::path sealed_copy(const std::filesystem::path& root, std::string_view rel) {
  return root / SEALED / NOTES / std::filesystem::path(rel);
}

// Picks refusals by the opening words of their reason, the same two prefixes changed_files puts
// before a failed read of a file or of its copy. Entries refused for another reason are left out.
std::set<std::string> unreadable(const std::vector<RefusedEntry>& refused) {
  std::set<std::string> paths;
  for (const RefusedEntry& entry : refused) {
    if (entry.reason.starts_with(UNREADABLE) || entry.reason.starts_with(UNREADABLE_COPY)) paths.insert(entry.path);
  }
  return paths;
}

Changes changed_files(const std::filesystem::path& root, const ChangeQuery& query) {
  // Taken before the walk, so a file written while this call runs counts as recent below.
  const std::int64_t now = query.now_ns ? *query.now_ns : system_now_ns();
  const bool one_folder = query.under && is_one_top_folder(*query.under);

  std::vector<EntryLook> looks;
  // looks runs parallel to walk.files: looks[i] belongs to files[i], so neither may be sorted or
  // trimmed alone. The walk is narrowed only when the prefix is one top folder; otherwise the
  // whole tree is walked and the prefix is applied afterwards.
  LiveFiles walk = walk_detail::walk_live(root, one_folder ? query.under : std::nullopt, &looks);
  // Copied before the loop below moves refused entries out of walk. The caller gets the walk as it
  // was made, not filtered by the prefix.
  if (query.walked != nullptr) {
    query.walked->files.insert(query.walked->files.end(), walk.files.begin(), walk.files.end());
    query.walked->refused.insert(query.walked->refused.end(), walk.refused.begin(), walk.refused.end());
  }

  Changes out;
  for (RefusedEntry& entry : walk.refused) {
    if (starts_with(entry.path, query.under)) out.refused.push_back(std::move(entry));
  }

  // Forgets the looks of files that are gone. Only paths under the prefix are dropped, because a
  // narrowed walk says nothing about the others. The sorted list is separate, so walk.files keeps
  // its order.
  if (query.seen != nullptr) {
    std::vector<std::string_view> listed(walk.files.begin(), walk.files.end());
    std::sort(listed.begin(), listed.end());
    for (auto it = query.seen->begin(); it != query.seen->end();) {
      if (starts_with(it->first, query.under) && !std::binary_search(listed.begin(), listed.end(), it->first)) {
        it = query.seen->erase(it);
      } else {
        ++it;
      }
    }
  }

  FullRead* slice = nullptr;
  if (auto* held = std::get_if<FullRead*>(&query.full)) slice = *held;
  const auto* predicate = std::get_if<std::function<bool(std::string_view)>>(&query.full);
  // Whether a file must be read even though its look is unchanged: a FullRead decides from path
  // and look, a predicate from the path alone, and with neither no full read is due.
  auto full_due = [&](const std::string& rel, const std::optional<Look>& look) {
    if (slice != nullptr) return slice->due(rel, look);
    if (predicate != nullptr && *predicate) return (*predicate)(rel);
    return false;
  };

  std::optional<std::set<std::string>> removed;  // worked out at most once per call
  auto removed_by_the_person = [&](const std::string& rel) {
    if (!removed) removed = removed_by_person(root);
    return removed->contains(rel);
  };

  std::optional<CopyLooks> copies;
  if (query.seen != nullptr) copies.emplace(root);
  const std::filesystem::path notes = root / SEALED / NOTES;

  std::string bytes;
  std::string copy_bytes;
  std::string why;
  for (std::size_t i = 0; i < walk.files.size(); ++i) {
    std::string& rel = walk.files[i];
    if (!starts_with(rel, query.under)) continue;

    std::optional<Look> look;
    if (query.seen != nullptr) {
      std::optional<FileLook> copy = copies->of(rel);
      if (copy) {
        const FileLook file = four_numbers(looks[i]);
        // A look counts only when all four times lie before this limit; a time equal to it is
        // already too recent. A second write close after the first could leave the same times, so
        // a recent look cannot prove that the bytes stayed the same.
        const std::int64_t racy = now - RACY_NS;
        if (file.modified_ns < racy && file.changed_ns < racy && copy->modified_ns < racy && copy->changed_ns < racy)
          look = Look{file, *copy};
      }
      // The removal check comes last because its first use works out the whole set of removed
      // paths.
      if (query.quick && look && !full_due(rel, look)) {
        auto kept = query.seen->find(rel);
        if (kept != query.seen->end() && kept->second == *look && !removed_by_the_person(rel)) continue;
      }
    }

    const std::filesystem::path live = root / std::filesystem::path(rel);
    const PlainRead got = read_plain(live, bytes, why);
    // Each failure below also drops the remembered look, so a later quick call cannot skip the
    // file on the strength of an older comparison.
    if (got != PlainRead::read) {
      if (query.seen != nullptr) query.seen->erase(rel);
      out.refused.push_back({rel, got == PlainRead::refused ? why : std::string(UNREADABLE) + why});
      continue;
    }

    const std::filesystem::path copy_path = notes / std::filesystem::path(rel);
    std::error_code copy_failed;
    // A copy that is missing, or is something other than a plain file, is no failure: have_copy
    // stays false and the file is reported as changed. Only an error in looking, opening or
    // reading refuses it.
    const std::optional<EntryLook> copy_there = look_following(copy_path, copy_failed);
    const bool have_copy = !copy_failed && copy_there && copy_there->kind == EntryLook::Kind::plain;
    if (have_copy) {
      ReadHandle copy = ReadHandle::open(copy_path, copy_failed, true);
      if (copy) {
        walk_detail::count_whole_read();
        copy.read_all(copy_bytes, copy_failed);
      }
    }
    if (copy_failed) {
      if (query.seen != nullptr) query.seen->erase(rel);
      out.refused.push_back({rel, std::string(UNREADABLE_COPY) + copy_failed.message()});
      continue;
    }

    if (!have_copy || bytes != copy_bytes) {
      if (query.seen != nullptr) query.seen->erase(rel);
      out.changed.push_back({rel, bytes});
      continue;
    }
    // The bytes are equal here. The remembered look is the one taken before the read, so a write
    // after it shows up as a different look next time. Without a usable look the entry is dropped
    // and the file is read again.
    if (query.seen != nullptr) {
      if (look) {
        (*query.seen)[rel] = *look;
        if (slice != nullptr && (*slice)(rel)) slice->read[rel] = *look;
      } else {
        query.seen->erase(rel);
      }
    }
    if (removed_by_the_person(rel)) out.changed.push_back({rel, bytes});
  }
  return out;
}

}  // namespace desktop
