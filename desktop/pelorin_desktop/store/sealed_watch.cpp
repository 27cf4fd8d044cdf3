#include "desktop/pelorin_desktop/store/sealed_watch.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/platform/change_events.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {

// A folder as the system knows it, whatever its name.
struct WatchedFolderId {
  std::uint64_t device = 0;
  std::uint64_t id = 0;
  bool operator==(const WatchedFolderId&) const = default;
};

namespace {

// The folder at path, never through a link; none when it is not a folder there.
std::optional<WatchedFolderId> folder_identity(const std::filesystem::path& path) {
  std::error_code ec;
  const std::optional<EntryLook> look = look_at(path, ec);
  if (ec || !look || look->kind != EntryLook::Kind::folder) return std::nullopt;
  return WatchedFolderId{look->device, look->file_id};
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

namespace {

// How often the store has built its kept ledger reading again from the first byte.
std::int64_t rebuilds(const WatchedStore& store) { return seal::StoreReads(store.store).read_counts().rebuilds; }

}  // namespace

class SealedWatch {
 public:
  explicit SealedWatch(const std::filesystem::path& sealed) : sealed_(sealed), notes_(sealed / "notes") {}

  std::optional<seal::Problems> verify(const WatchedStore& store, MonotonicTime now) {
    if (given_up_) return std::nullopt;
    if (!folder_identity(sealed_)) {
      trusted_ = false;
      return seal::Problems{};
    }
    bool full =
        !trusted_ || now - built_at_ >= std::chrono::seconds(VERIFY_FULL_SECONDS) || rebuilds(store) != rebuilds_;
    if (!full) full = !look_again();
    if (full) {
      if (!mark_all()) {
        given_up_ = true;
        return std::nullopt;
      }
      built_at_ = now;
    }
    std::optional<seal::Problems> problems = run(store, full);
    // A ledger byte read before that changed meanwhile: the rows the vouching was asked with
    // are not the rows it was given for, so the store is verified again in full.
    if (!full && rebuilds(store) != rebuilds_) {
      if (!mark_all()) {
        given_up_ = true;
        return std::nullopt;
      }
      built_at_ = now;
      problems = run(store, true);
    }
    return problems;
  }

  std::optional<std::uint64_t> quiet(MonotonicTime now) {
    if (given_up_ || !trusted_ || now - built_at_ >= std::chrono::seconds(VERIFY_FULL_SECONDS)) return std::nullopt;
    if (!look_again()) {
      trusted_ = false;  // the next verify is a full one
      return std::nullopt;
    }
    if (!dirty_.empty() || !entries_.empty() || !held_.empty()) return std::nullopt;
    return turn_;
  }

  WatchCounts counts;

 private:
  // One verify; a full one opens every file and only learns each note's newest row.
  seal::Problems run(const WatchedStore& store, bool full) {
    // Each note's newest row as this verify is asked about it, kept in place: a note whose row
    // did not move costs a look-up, not a new entry. Notes this verify was not asked about are
    // dropped after it.
    ++turn_;
    const Vouch vouch = [&](const std::string& path, std::int64_t row) {
      auto clean = clean_rows_.find(path);
      const bool was_clean = clean != clean_rows_.end() && clean->second.row == row && clean->second.turn + 1 == turn_;
      if (clean == clean_rows_.end()) clean = clean_rows_.emplace(path, CleanRow{}).first;
      clean->second = {row, turn_};
      if (full) return false;
      const bool left = was_clean && !dirty_.contains(path) && !held_.contains(path);
      ++(left ? counts.vouched : counts.looked);
      return left;
    };
    if (full) ++counts.full;
    trusted_ = false;
    seal::Problems problems = seal_verify(store, vouch, full ? std::nullopt : std::optional(entries_));
    // The reports taken before this verify are answered by it; those since are the next's.
    dirty_.clear();
    entries_.clear();
    rebuilds_ = rebuilds(store);
    if (!problems.empty()) {
      clean_rows_.clear();
      return problems;
    }
    std::erase_if(clean_rows_, [&](const auto& clean) { return clean.second.turn != turn_; });
    trusted_ = true;
    return problems;
  }

  // Takes the reports since the last verify and marks again what they name; false when the
  // store must be verified in full.
  bool look_again() {
    if (folder_identity(sealed_) != sealed_id_ || folder_identity(notes_) != notes_id_) return false;
    // A file that was open for writing is looked at before the reports are taken, so a
    // writer that lets go of it after this look is in them.
    std::set<std::string> again = std::move(held_);
    held_.clear();
    for (const std::string& path : again) mark_file(path);
    std::vector<ChangeEvents::Event> events;
    if (!events_->take(events)) return false;
    for (const ChangeEvents::Event& event : events) {
      if (event.lost) return false;
      if (event.own_read) continue;
      if (event.entry) {
        const auto folder = event.parent ? folders_.find(*event.parent) : folders_.end();
        // A folder made, removed or moved in: the marks no longer cover the folder.
        if (folder == folders_.end() || event.folder) return false;
        dirty_.insert(joined(folder->second, event.name));
        entries_.insert(joined(folder->second, event.name));
        continue;
      }
      if (event.object) {
        if (const auto file = files_.find(*event.object); file != files_.end()) {
          dirty_.insert(file->second);
          continue;
        }
      }
      return false;  // a marked folder itself changed, or an object never marked
    }
    for (const std::string& path : dirty_) {
      std::error_code ec;
      const std::optional<EntryLook> look = look_at(notes_ / path, ec);
      if (ec) return false;
      if (!look) continue;
      if (look->kind == EntryLook::Kind::folder) return false;
      if (look->kind == EntryLook::Kind::plain && !mark_file(path)) return false;
    }
    return true;
  }

  // Marks the file at the note path (a file put in place of another is a new object); false
  // when it could not be marked.
  bool mark_file(const std::string& path) {
    const ChangeEvents::Marked marked = events_->mark_file(notes_ / path);
    if (!marked.key) {
      held_.insert(path);
      return false;
    }
    files_[*marked.key] = path;
    if (marked.maybe_written) held_.insert(path);
    return true;
  }

  // New reports, every folder and file under notes/ marked; false when this system gives
  // none, or not for every object here.
  bool mark_all() {
    trusted_ = false;
    files_.clear();
    folders_.clear();
    dirty_.clear();
    entries_.clear();
    held_.clear();
    clean_rows_.clear();
    events_ = ChangeEvents::open();
    if (!events_) return false;
    const std::optional<WatchedFolderId> sealed_id = folder_identity(sealed_);
    const std::optional<WatchedFolderId> notes_id = folder_identity(notes_);
    if (!sealed_id || !notes_id) {
      // Nothing to mark: each verify is a full one while there is no notes folder.
      sealed_id_ = sealed_id;
      notes_id_ = notes_id;
      return true;
    }
    sealed_id_ = sealed_id;
    notes_id_ = notes_id;
    return mark_folder("");
  }

  bool mark_folder(const std::string& rel) {
    const std::filesystem::path folder = rel.empty() ? notes_ : notes_ / rel;
    const std::optional<std::string> key = events_->mark_folder(folder);
    if (!key) return false;
    folders_[*key] = rel;
    std::error_code ec;
    const OpenFolder open = OpenFolder::at(folder, ec);
    if (!open) return false;
    std::vector<std::string> names = open.names(ec);
    if (ec) return false;
    for (const std::string& name : names) {
      const std::optional<EntryLook> look = open.look(name.c_str(), ec);
      if (ec) return false;
      if (!look) continue;
      const std::string path = joined(rel, name);
      if (look->kind == EntryLook::Kind::folder) {
        if (!mark_folder(path)) return false;
      } else if (look->kind == EntryLook::Kind::plain) {
        if (!mark_file(path)) return false;
      }
      // Anything else is the verify's to find.
    }
    return true;
  }

  std::filesystem::path sealed_;
  std::filesystem::path notes_;
  bool given_up_ = false;
  bool trusted_ = false;
  MonotonicTime built_at_{};
  std::int64_t rebuilds_ = -1;
  std::optional<WatchedFolderId> sealed_id_, notes_id_;
  std::unique_ptr<ChangeEvents> events_;
  std::map<std::string, std::string> files_;    // key -> note path
  std::map<std::string, std::string> folders_;  // key -> folder under notes/ ("" for notes/)
  std::set<std::string> dirty_;                 // touched since the last verify
  std::set<std::string> entries_;               // entries made, removed or moved since
  std::set<std::string> held_;                  // maybe open for writing, or not marked
  // The newest row of each note the last clean verify was asked about, and the verify (by its
  // turn) that asked; an entry of an earlier turn is not one the last clean verify vouches for.
  struct CleanRow {
    std::int64_t row = 0;
    std::uint64_t turn = 0;
  };
  std::unordered_map<std::string, CleanRow> clean_rows_;
  std::uint64_t turn_ = 0;
};

// The engine's watch of its store folder, made at its first use; used under the engine's
// process verify lock.
struct SealedWatches {
  std::unique_ptr<SealedWatch> watch;
};

namespace {

SealedWatch& watch_of(Engine& engine) {
  std::unique_ptr<SealedWatch>& watch = engine.kept().sealed_watches.get().watch;
  if (!watch) watch = std::make_unique<SealedWatch>(engine.folder().sealed());
  return *watch;
}

}  // namespace

seal::Problems seal_verify(const WatchedStore& store, const Vouch& vouched,
                           const std::optional<std::set<std::string>>& entries) {
  seal::VerifyArgs args;
  args.against_pins = false;
  args.cadence = SEAL_CADENCE;
  args.vouched = vouched;
  args.new_entries = entries;
  return store.held != nullptr ? store.store.verify(*store.held, args)
                               : seal::verify(args, seal::StoreRoot(store.store));
}

std::optional<seal::Problems> watched_verify(Engine& engine, const WatchedStore& store, MonotonicTime now) {
  return watch_of(engine).verify(store, now);
}

WatchCounts watch_counts(Engine& engine) { return watch_of(engine).counts; }

std::optional<std::uint64_t> quiet_since_clean(Engine& engine, MonotonicTime now) {
  return watch_of(engine).quiet(now);
}

}  // namespace desktop
