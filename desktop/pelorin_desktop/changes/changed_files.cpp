#include "desktop/pelorin_desktop/changes/changed_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/crc32.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "desktop/pelorin_desktop/walk/walk_reasons.h"
#include "seal/platform/usable_cores.h"

namespace desktop {
namespace {

FileLook four_numbers(const EntryLook& look) { return {look.size, look.modified_ns, look.file_id, look.changed_ns}; }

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
  explicit CopyLooks(Engine& engine) {
    std::error_code ec;
    notes_ = OpenFolder::at(engine.root() / SEALED / NOTES, ec);
  }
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

enum class Found : std::uint8_t { same, changed, refused };

// The engine folder and its sealed copies' folder held open for one walk, so each read looks
// up only the names of the file's own path; a folder that cannot be opened is read by whole
// paths, with the same answers.
struct WalkFolders {
  explicit WalkFolders(Engine& engine)
      : root(engine.folder().root()), notes(engine.folder().notes()), whole_reads(engine.kept().whole_reads) {
    std::error_code ec;
    root_open = OpenFolder::at(root, ec);
    notes_open = OpenFolder::at(notes, ec);
  }
  std::filesystem::path root;
  std::filesystem::path notes;
  OpenFolder root_open;
  OpenFolder notes_open;
  std::atomic<std::uint64_t>& whole_reads;
};

// The file rel and its sealed copy read whole and compared: bytes receives the file's bytes,
// why the refusal's whole reason. A file past the engine files' bound is refused unread; a copy
// whose size differs from the file's is not read, as its bytes cannot be the same.
Found read_both(const WalkFolders& folders, const std::string& rel, std::string& bytes, std::string& copy_bytes,
                std::string& why) {
  const PlainRead got =
      read_plain_in(folders.root_open, folders.root, rel, TEXT_FILE_MAX, bytes, why, &folders.whole_reads);
  if (got != PlainRead::read) {
    if (got != PlainRead::refused) why = std::string(UNREADABLE) + why;
    return Found::refused;
  }
  const std::filesystem::path copy_path = folders.notes / std::filesystem::path(rel);
  std::error_code copy_failed;
  const std::optional<EntryLook> copy_there =
      look_following_in(folders.notes_open, rel.c_str(), copy_path, copy_failed);
  const bool have_copy = !copy_failed && copy_there && copy_there->kind == EntryLook::Kind::plain;
  if (have_copy && static_cast<std::uint64_t>(copy_there->size) != bytes.size()) return Found::changed;
  if (have_copy) {
    ReadHandle copy = ReadHandle::open_in(folders.notes_open, rel.c_str(), copy_path, copy_failed, true);
    if (copy) {
      folders.whole_reads.fetch_add(1, std::memory_order_relaxed);
      copy.read_all(copy_bytes, TEXT_FILE_MAX, copy_failed);
    }
  }
  if (copy_failed) {
    why = std::string(UNREADABLE_COPY) + copy_failed.message();
    return Found::refused;
  }
  return !have_copy || bytes != copy_bytes ? Found::changed : Found::same;
}

// A walk reading every file reads them on a few threads from this many files on, while their
// bytes together stay within what it keeps until the answer is put together in order.
constexpr std::size_t SHARED_READ_FILES = 64;
constexpr std::int64_t SHARED_READ_BYTES = std::int64_t{64} << 20;
constexpr int SHARED_READ_THREADS = 4;

// What one file's read found, kept until the answer is put together in the walk's order.
struct FileRead {
  Found found = Found::same;
  std::string text;  // the file's bytes, or the refusal's reason
};

// read_both for every file of picked, on the calling thread and up to threads - 1 others, each
// answer in its file's place. A thread that cannot be started leaves its share to the others.
// The calling thread runs beside, if given, before it takes its share.
std::vector<FileRead> read_all_files(Engine& engine, const std::vector<std::string>& files,
                                     const std::vector<std::size_t>& picked, int threads,
                                     const std::function<void()>& beside = {}) {
  const WalkFolders folders(engine);
  std::vector<FileRead> reads(picked.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failed;
  std::atomic<bool> stop{false};
  std::mutex failed_lock;
  auto work = [&] {
    try {
      std::string bytes, copy_bytes, why;
      while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t k = next.fetch_add(1);
        if (k >= picked.size()) break;
        FileRead& read = reads[k];
        read.found = read_both(folders, files[picked[k]], bytes, copy_bytes, why);
        read.text = read.found == Found::refused ? why : bytes;
      }
    } catch (...) {
      stop = true;
      const std::lock_guard<std::mutex> hold(failed_lock);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (beside) beside();
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed) std::rethrow_exception(failed);
  return reads;
}

}  // namespace

std::filesystem::path sealed_copy(Engine& engine, std::string_view rel) {
  return engine.root() / SEALED / NOTES / std::filesystem::path(rel);
}

std::set<std::string> unreadable(const std::vector<RefusedEntry>& refused) {
  std::set<std::string> paths;
  for (const RefusedEntry& entry : refused) {
    if (entry.reason.starts_with(UNREADABLE) || entry.reason.starts_with(UNREADABLE_COPY)) paths.insert(entry.path);
  }
  return paths;
}

Changes changed_files(Engine& engine, const ChangeQuery& query) {
  const std::int64_t now = query.now_ns ? *query.now_ns : system_now_ns();
  const bool one_folder = query.under && is_one_top_folder(*query.under);

  std::vector<EntryLook> looks;
  LiveFiles walk = walk_detail::walk_live(engine, one_folder ? query.under : std::nullopt, &looks);
  if (query.walked != nullptr) {
    query.walked->files.insert(query.walked->files.end(), walk.files.begin(), walk.files.end());
    query.walked->refused.insert(query.walked->refused.end(), walk.refused.begin(), walk.refused.end());
  }

  Changes out;
  for (RefusedEntry& entry : walk.refused) {
    if (starts_with(entry.path, query.under)) out.refused.push_back(std::move(entry));
  }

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
  auto full_due = [&](const std::string& rel, const std::optional<Look>& look) {
    if (slice != nullptr) return slice->due(rel, look);
    if (predicate != nullptr && *predicate) return (*predicate)(rel);
    return false;
  };

  std::optional<std::set<std::string>> removed;  // worked out at most once per call
  std::exception_ptr removed_failed;             // raised where the answer is first needed
  auto removed_by_the_person = [&](const std::string& rel) {
    if (removed_failed) std::rethrow_exception(removed_failed);
    if (!removed) removed = removed_by_person(engine);
    return removed->contains(rel);
  };

  // Every file read, none taken on its look: with many files, read on a few threads and put
  // together in the walk's order, as the loop below would.
  if (query.seen == nullptr && !query.one_thread && walk.files.size() >= SHARED_READ_FILES) {
    std::vector<std::size_t> picked;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
      if (!starts_with(walk.files[i], query.under)) continue;
      picked.push_back(i);
      total += std::max<std::int64_t>(0, looks[i].size);
    }
    const int threads = std::min(SHARED_READ_THREADS, seal::usable_cores());
    if (threads > 1 && picked.size() >= SHARED_READ_FILES && total <= SHARED_READ_BYTES) {
      // The removals read from the ledger on this thread (its pinned rows are this thread's)
      // while the helpers read the files: the two reads are independent.
      const auto read_removed = [&] {
        try {
          removed = removed_by_person(engine);
        } catch (...) {
          removed_failed = std::current_exception();
        }
      };
      std::vector<FileRead> reads = read_all_files(engine, walk.files, picked, threads, read_removed);
      for (std::size_t k = 0; k < picked.size(); ++k) {
        std::string& rel = walk.files[picked[k]];
        FileRead& read = reads[k];
        if (read.found == Found::refused) {
          out.refused.push_back({rel, std::move(read.text)});
        } else if (read.found == Found::changed || removed_by_the_person(rel)) {
          out.changed.push_back({rel, std::move(read.text)});
        }
      }
      return out;
    }
  }

  std::optional<CopyLooks> copies;
  if (query.seen != nullptr) copies.emplace(engine);
  std::optional<WalkFolders> folders;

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
        const std::int64_t racy = now - RACY_NS;
        if (file.modified_ns < racy && file.changed_ns < racy && copy->modified_ns < racy && copy->changed_ns < racy)
          look = Look{file, *copy};
      }
      if (query.quick && look && !full_due(rel, look)) {
        auto kept = query.seen->find(rel);
        if (kept != query.seen->end() && kept->second == *look && !removed_by_the_person(rel)) continue;
      }
    }

    if (!folders) folders.emplace(engine);
    const Found found = read_both(*folders, rel, bytes, copy_bytes, why);
    if (found == Found::refused) {
      if (query.seen != nullptr) query.seen->erase(rel);
      out.refused.push_back({rel, why});
      continue;
    }
    if (found == Found::changed) {
      if (query.seen != nullptr) query.seen->erase(rel);
      out.changed.push_back({rel, bytes});
      continue;
    }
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
