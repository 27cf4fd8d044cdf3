/*
 * Lists what lies under a program target with sizes and digests, and folds the list into one
 * digest. manifest_pass is the way in: a quick call may answer from the cache after a walk that
 * reads no bytes, and otherwise full_pass hashes the files and stores the result. A walk that
 * fails is tried once more; if that succeeds, the failure is noted both for showing (shaky) and
 * for the trace (untraced). Whoever takes untraced walks must write them or put them back. The
 * shared state has one lock, which is not held while the tree is walked.
 */
#include "desktop/pelorin_desktop/guard/program_manifest.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/file_io.h"

namespace desktop::guard {
namespace manifest_cache {

// What a quick pass compares: a plain file's size and modification time, or a link's text.
struct EntryTimes {
  bool link = false;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::string text;
  // A link has size -1 and time 0, so it is compared by its text; a plain file has empty text and
  // is compared by size and time.
  bool operator==(const EntryTimes&) const = default;
};

// The looks in walk order, which is fixed for a given tree (names sorted in each folder).
using Looks = std::vector<std::pair<std::string, EntryTimes>>;

// ended is on the steady clock and gives the age of the pass, untouched by changes of the system
// time. began_ns is wall time, because it is set against the files' modification times.
struct CacheEntry {
  std::chrono::steady_clock::time_point ended;
  std::int64_t began_ns = 0;
  Looks looks;
  std::shared_ptr<const Manifest> manifest;
};

struct ShakyEntry {
  std::string path;
  TimePoint at;
};

}  // namespace manifest_cache

using manifest_cache::CacheEntry;
using manifest_cache::EntryTimes;
using manifest_cache::Looks;
using manifest_cache::ShakyEntry;

struct ManifestCache::State {
  // Guards cache, shaky and untraced; files_opened is atomic and is counted without it.
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const CacheEntry>> cache;
  // Keyed like the cache by target_key, with one entry per target that a later clean pass removes.
  // untraced instead gathers each such walk until it is taken or forgotten.
  std::map<std::string, ShakyEntry> shaky;
  std::vector<UntracedWalk> untraced;
  // Program files the full passes opened to hash.
  std::atomic<std::uint64_t> files_opened{0};
};

ManifestCache::ManifestCache() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, since the unique_ptr needs the full type to delete it.
ManifestCache::~ManifestCache() = default;

namespace {

namespace fs = std::filesystem;

struct Walked {
  std::vector<ManifestEntry> entries;
  Looks looks;
};

// What one walk reads with: a piece of memory for the bytes and the cache's count of files opened.
struct Reading {
  std::string chunk;
  std::atomic<std::uint64_t>& opened;
};

// A walk that could not read something: the path shown and the system's words.
struct WalkFailed {
  std::string shown;
  std::string message;
};

// The link is described, not followed. One whose text cannot be read still gets an entry with
// fixed words.
std::string link_text(const fs::path& path) {
  std::error_code ec;
  const fs::path to = fs::read_symlink(path, ec);
  return ec ? "link to a reparse point" : "link to " + to.string();
}

// Manifest paths use forward slashes; for showing they get the platform's separator, so "a/b"
// becomes "a\b" on Windows.
std::string shown_path(const std::string& rel) { return fs::path(rel).make_preferred().string(); }

// The bytes of a plain file at path into the hash, its size as read.
std::pair<std::int64_t, std::string> hash_file(const fs::path& path, const std::string& shown, Reading& reading) {
  std::error_code ec;
  // Counted before the opening, so a file that then fails to open counts too.
  reading.opened.fetch_add(1, std::memory_order_relaxed);
  std::string& chunk = reading.chunk;
  const ReadHandle handle = ReadHandle::open(path, ec);
  if (ec) throw WalkFailed{shown, path.string() + ": " + ec.message()};
  // The entry may have been replaced since its folder was looked at, so the kind is asked again of
  // the open handle.
  const EntryLook look = look_open(handle.fd(), ec);
  if (ec || look.kind != EntryLook::Kind::plain) throw WalkFailed{shown, path.string() + ": not a plain file any more"};
  Sha256Stream hash;
  std::int64_t size = 0;
  for (;;) {
    const seal::IoResult got = seal::read_some(handle.fd(), chunk.data(), chunk.size());
    if (got.error != 0) throw WalkFailed{shown, path.string() + ": " + std::generic_category().message(got.error)};
    if (got.bytes == 0) break;
    hash.update(chunk.data(), got.bytes);
    // Summed from the bytes read, so size and digest describe the same content even when the file
    // grew after the look.
    size += static_cast<std::int64_t>(got.bytes);
  }
  return {size, hash.finish()};
}

void add_plain(Walked& walked, const fs::path& path, const std::string& rel, const std::string& shown,
               const EntryLook& look, bool read_bytes, Reading& reading) {
  walked.looks.emplace_back(rel, EntryTimes{false, look.size, look.modified_ns, {}});
  // A quick walk ends here with the look alone; its entries are not a manifest and must not be
  // used as one.
  if (!read_bytes) return;
  auto [size, digest] = hash_file(path, shown.empty() ? shown_path(rel) : shown, reading);
  walked.entries.push_back({rel, size, std::move(digest)});
}

// Recorded in quick walks too, as it opens no file. Size -1 sets the entry apart from a plain
// file, whose size is never below 0.
void add_link(Walked& walked, const fs::path& path, const std::string& rel) {
  const std::string text = link_text(path);
  walked.looks.emplace_back(rel, EntryTimes{true, -1, 0, text});
  walked.entries.push_back({rel, -1, text});
}

// Walks with a stack instead of recursion. Names are sorted, a folder's entries come before those
// of its sub-folders, and the last sub-folder is taken first: with folders a and b and a file c at
// the top, the looks run c, then b's, then a's. manifest_pass compares looks as lists, so this
// order must stay the same for quick and full walks.
Walked walk(const fs::path& target, bool read_bytes, const ManifestRun& run, std::atomic<std::uint64_t>& opened) {
  Walked walked;
  // A piece of 64 KiB: a larger one costs a fresh page of memory for each 4 KiB of it on every
  // look, while the programs hashed are mostly far smaller than a megabyte.
  Reading reading{std::string(read_bytes ? (1u << 16) : 0u, '\0'), opened};
  const std::string own_name = target.filename().string();
  std::error_code ec;
  const auto top = look_at(target, ec);
  if (ec || !top) throw WalkFailed{own_name, target.string() + ": " + (ec ? ec.message() : "it is not there")};
  // A target that is not a folder gives a single entry under its own file name.
  if (top->kind == EntryLook::Kind::link) {
    add_link(walked, target, own_name);
    return walked;
  }
  if (top->kind != EntryLook::Kind::folder) {
    add_plain(walked, target, own_name, own_name, *top, read_bytes, reading);
    return walked;
  }
  struct Pending {
    OpenFolder folder;
    std::string rel;  // "" for the target, else "a/b/"
  };
  std::vector<Pending> stack;
  OpenFolder root = OpenFolder::at(target, ec);
  if (ec) throw WalkFailed{own_name, target.string() + ": " + ec.message()};
  stack.push_back({std::move(root), ""});
  while (!stack.empty()) {
    // Moved out and popped first, because a push_back further down may move the stack's storage
    // and leave a reference to its last element dangling.
    Pending here = std::move(stack.back());
    stack.pop_back();
    // Cuts the closing slash, so "a/b/" is shown as "a/b".
    const std::string folder_shown = here.rel.empty() ? own_name : shown_path(here.rel.substr(0, here.rel.size() - 1));
    std::vector<std::string> names = here.folder.names(ec);
    if (ec) throw WalkFailed{folder_shown, (target / here.rel).string() + ": " + ec.message()};
    std::sort(names.begin(), names.end());
    // Runs between the listing and the first look, so a callback can act on the folder at that
    // moment.
    if (run.listed) run.listed(target / here.rel);
    for (const std::string& name : names) {
      std::string rel = here.rel + name;
      const auto look = here.folder.look(name.c_str(), ec);
      // A name that vanished since the listing fails the walk instead of being skipped; full_pass
      // then starts over on the tree as it has become.
      if (ec || !look) {
        throw WalkFailed{shown_path(rel), (target / rel).string() + ": " + (ec ? ec.message() : "it went away")};
      }
      switch (look->kind) {
        case EntryLook::Kind::link:
          add_link(walked, target / rel, rel);
          break;
        case EntryLook::Kind::folder: {
          // Opened now, while the parent is still open; here is gone by the time the sub-folder's
          // turn comes.
          OpenFolder sub = here.folder.sub(name, ec);
          if (ec) throw WalkFailed{shown_path(rel), (target / rel).string() + ": " + ec.message()};
          stack.push_back({std::move(sub), rel + "/"});
          break;
        }
        case EntryLook::Kind::plain:
          // The joined path serves to open the file, so a quick walk passes an empty one and saves
          // building it.
          add_plain(walked, read_bytes ? target / rel : fs::path(), rel, {}, *look, read_bytes, reading);
          break;
        case EntryLook::Kind::other:
          break;  // a pipe, a socket or a device is no entry
      }
    }
  }
  return walked;
}

// Sorting by path makes the list independent of the order of the walk. The count includes links.
Manifest manifest_of(std::vector<ManifestEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  Manifest m;
  m.digest = manifest_digest(entries);
  m.count = entries.size();
  m.files = std::move(entries);
  return m;
}

std::int64_t wall_ns(TimePoint at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

ManifestPass full_pass(ManifestCache::State& state, const fs::path& target, const std::string& key,
                       const ManifestRun& run) {
  // Taken before the first look, so a file written during the walk gets a time that manifest_pass
  // does not accept as settled.
  const std::int64_t began = wall_ns(run.wall->now());
  Walked walked;
  std::optional<WalkFailed> first_failure;
  try {
    walked = walk(target, true, run, state.files_opened);
  } catch (const WalkFailed& failed) {
    first_failure = failed;
  }
  // The second try starts from nothing, as the failed walk left no partial result in walked.
  if (first_failure) {
    try {
      walked = walk(target, true, run, state.files_opened);
    } catch (const WalkFailed& failed) {
      const std::lock_guard hold(state.lock);
      // Dropped so that a later quick pass cannot answer with a manifest from before the failure.
      // An earlier shaky entry stays.
      state.cache.erase(key);
      system_failure(failed.message);
    }
  }
  auto m = std::make_shared<const Manifest>(manifest_of(std::move(walked.entries)));
  const std::lock_guard hold(state.lock);
  ManifestCache::State& s = state;
  if (first_failure) {
    const TimePoint now = run.wall->now();
    s.shaky[key] = ShakyEntry{first_failure->shown, now};
    s.untraced.push_back({target.string(), first_failure->shown, now});
  } else {
    // Clears the sentence shown to the person; walks waiting in untraced stay until they are
    // traced.
    s.shaky.erase(key);
  }
  // Replaces the pointer and leaves the old entry unchanged, so a quick pass still holding that
  // one can finish with it.
  s.cache[key] = std::make_shared<const CacheEntry>(CacheEntry{run.monotonic(), began, std::move(walked.looks), m});
  return {std::move(m), true};
}

}  // namespace

nlohmann::ordered_json Manifest::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["digest"] = digest;
  out["count"] = count;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Each file is a triple of path, size and third, where third is the digest of a plain file or
  // the text of a link.
  for (const ManifestEntry& e : files) list.push_back(nlohmann::ordered_json::array({e.path, e.size, e.third}));
  out["files"] = std::move(list);
  return out;
}

// Sorts pointers itself, so callers may pass entries in any order. Field order and JSON layout are
// part of what is hashed: changing either would change the digest of an unchanged program.
std::string manifest_digest(const std::vector<ManifestEntry>& entries) {
  std::vector<const ManifestEntry*> sorted;
  for (const ManifestEntry& e : entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(),
            [](const ManifestEntry* a, const ManifestEntry* b) { return a->path < b->path; });
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ManifestEntry* e : sorted) list.push_back(nlohmann::ordered_json::array({e->path, e->size, e->third}));
  return sha256_text(dump_json(list, COMPACT_ESCAPED));
}

// Different spellings of one target share a key: from /opt, "app/../tool" becomes "/opt/tool". The
// normalising works on the text alone and does not resolve links.
std::string target_key(const fs::path& target) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  return (ec ? target : absolute).lexically_normal().string();
}

Manifest manifest(ManifestCache& cache, const fs::path& target, bool quick) {
  return *manifest_pass(cache, target, quick, ManifestRun{}).manifest;
}

ManifestPass manifest_pass(ManifestCache& cache, const fs::path& target, bool quick, const ManifestRun& run) {
  ManifestCache::State& state = cache.state();
  const std::string key = target_key(target);
  if (quick) {
    std::shared_ptr<const CacheEntry> cached;
    {
      // The shared pointer is copied under the lock, so the entry outlives a replacement by
      // another thread during the walk.
      const std::lock_guard hold(state.lock);
      const auto found = state.cache.find(key);
      if (found != state.cache.end()) cached = found->second;
    }
    // Age counts from the end of the full pass, and a quick pass does not renew it: at 599 seconds
    // the entry is young, at 600 it is not.
    const bool young = cached && run.monotonic() - cached->ended < std::chrono::duration<double>(FULL_EVERY);
    // A file changed close to the pass could change again without its time showing it. With a pass
    // begun at second 100, a time of 98 or later forces a full pass, while 97 is settled. Links
    // are exempt because their text is compared.
    const bool settled = cached && std::none_of(cached->looks.begin(), cached->looks.end(), [&](const auto& look) {
                           return !look.second.link && look.second.modified_ns >= cached->began_ns - RACY_NS;
                         });
    if (young && settled) {
      try {
        if (walk(target, false, run, state.files_opened).looks == cached->looks) return {cached->manifest, false};
      } catch (const WalkFailed&) {
        // A look that fails counts as a difference: the full pass below decides.
      }
    }
  }
  return full_pass(state, target, key, run);
}

// The whole folder is watched when a folder "_internal" lies beside the program or when the
// program is the running one; otherwise the target is the program file alone.
std::string manifest_target(const fs::path& program, const std::optional<fs::path>& running) {
  const fs::path folder = program.parent_path();
  std::error_code ec;
  const auto internal = look_at(folder / "_internal", ec);
  if (!ec && internal && internal->kind == EntryLook::Kind::folder) return folder.string();
  if (running && *running == program) return folder.string();
  return program.string();
}

std::string first_difference(const std::vector<ManifestEntry>& before, const std::vector<ManifestEntry>& after) {
  std::map<std::string, std::pair<std::int64_t, std::string>> old_map;
  std::map<std::string, std::pair<std::int64_t, std::string>> new_map;
  for (const ManifestEntry& e : before) old_map[e.path] = {e.size, e.third};
  for (const ManifestEntry& e : after) new_map[e.path] = {e.size, e.third};
  std::set<std::string> paths;
  for (const auto& [p, v] : old_map) paths.insert(p);
  for (const auto& [p, v] : new_map) paths.insert(p);
  // The set is in path order, so the answer does not depend on the order of the lists. If a is
  // unchanged, b is gone and c has changed, b is the one named.
  for (const std::string& path : paths) {
    const auto o = old_map.find(path);
    const auto n = new_map.find(path);
    if (n == new_map.end()) return shown_path(path) + " is different: it is gone";
    if (o == old_map.end()) return shown_path(path) + " is different: it is new since the guard was recorded";
    if (o->second != n->second) return shown_path(path) + " is different";
  }
  // Reached when both lists hold the same entries, so there is no path to name.
  return "a file in it is different";
}

Combined combined(const nlohmann::ordered_json& manifests) {
  std::vector<std::tuple<std::string, std::string, std::int64_t>> triples;
  Combined out;
  if (manifests.is_object()) {
    for (const auto& [target, m] : manifests.items()) {
      // A value that is not an object is left out; a missing or non-integer count is taken as 0.
      if (!m.is_object()) continue;
      const std::string digest = m.value("digest", std::string());
      const std::int64_t count =
          m.contains("count") && m["count"].is_number_integer() ? m["count"].get<std::int64_t>() : 0;
      triples.emplace_back(target, digest, count);
      out.count += static_cast<std::size_t>(count);
    }
  }
  // The ordered JSON keeps insertion order, so without sorting the digest would depend on the
  // order in which targets were added. Two manifests of 3 and 5 files give two triples and a count
  // of 8.
  std::sort(triples.begin(), triples.end());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [target, digest, count] : triples)
    list.push_back(nlohmann::ordered_json::array({target, digest, count}));
  out.digest = sha256_text(dump_json(list, COMPACT_ESCAPED));
  return out;
}

nlohmann::ordered_json manifest_fields(const nlohmann::ordered_json& manifests) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  if (!manifests.is_object() || manifests.empty()) return fields;
  const Combined c = combined(manifests);
  fields["manifest_sha256"] = c.digest;
  fields["manifest_files"] = c.count;
  return fields;
}

std::string walk_unreadable(const std::string& rel, TimePoint at) {
  // Cuts the clock time out of the text: eight characters after a ten-character date and one
  // separator.
  return rel + " could not be read during a check at " + local_text(at).substr(11, 8) +
         " (it was read on the second try); this stays until a check reads every file the first time";
}

std::vector<std::string> shaky(ManifestCache& cache, const std::optional<std::set<std::string>>& keys) {
  ManifestCache::State& state = cache.state();
  std::vector<ShakyEntry> found;
  {
    const std::lock_guard hold(state.lock);
    for (const auto& [key, entry] : state.shaky) {
      if (!keys || keys->contains(key)) found.push_back(entry);
    }
  }
  // Oldest first; entries with equal times stay in key order.
  std::stable_sort(found.begin(), found.end(), [](const ShakyEntry& a, const ShakyEntry& b) { return a.at < b.at; });
  std::vector<std::string> sentences;
  for (const ShakyEntry& e : found) sentences.push_back(walk_unreadable(e.path, e.at));
  return sentences;
}

// Without keys it takes the whole list, with an empty set nothing. Targets were stored as given,
// so they are normalised here before the lookup.
std::vector<UntracedWalk> take_untraced(ManifestCache& cache, const std::optional<std::set<std::string>>& keys) {
  ManifestCache::State& state = cache.state();
  const std::lock_guard hold(state.lock);
  std::vector<UntracedWalk> taken;
  std::vector<UntracedWalk> kept;
  for (UntracedWalk& w : state.untraced) {
    if (!keys || keys->contains(target_key(w.target))) {
      taken.push_back(std::move(w));
    } else {
      kept.push_back(std::move(w));
    }
  }
  state.untraced = std::move(kept);
  return taken;
}

// Another thread may change the answer once the lock is gone, so take it as a hint; take_untraced
// copes with an empty list.
bool any_untraced(ManifestCache& cache) {
  ManifestCache::State& state = cache.state();
  const std::lock_guard hold(state.lock);
  return !state.untraced.empty();
}

void put_back_untraced(ManifestCache& cache, std::vector<UntracedWalk> walks) {
  ManifestCache::State& state = cache.state();
  const std::lock_guard hold(state.lock);
  // The returned walks go in front of those added meanwhile: putting back 1 and 2 while 3 waits
  // gives 1, 2, 3.
  walks.insert(walks.end(), std::make_move_iterator(state.untraced.begin()),
               std::make_move_iterator(state.untraced.end()));
  state.untraced = std::move(walks);
}

std::uint64_t program_files_read(ManifestCache& cache) {
  // Relaxed order is enough for a bare count that no other data depends on.
  return cache.state().files_opened.load(std::memory_order_relaxed);
}

// files_opened keeps its count. Walks already taken by a caller are not reached here and can still
// be put back afterwards.
void forget_manifests(ManifestCache& cache) {
  ManifestCache::State& state = cache.state();
  const std::lock_guard hold(state.lock);
  state.cache.clear();
  state.shaky.clear();
  state.untraced.clear();
}

}  // namespace desktop::guard
