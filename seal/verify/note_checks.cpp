#include "seal/verify/note_checks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/link_test.h"
#include "seal/platform/usable_cores.h"
#include "seal/store/note_path.h"
#include "seal/verify/row_passes.h"
#include "seal/verify/switch_pass.h"
#include "seal/verify/verify.h"

namespace seal {
using namespace codes;
namespace {

Problem note_problem(const char* code, std::string message, std::optional<std::int64_t> index,
                     std::optional<std::string> path) {
  return Problem{std::move(message), index, std::move(path), code};
}

// The SHA-256 of an open file's bytes as lower-case hex, read in 64 KiB pieces.
std::string hash_of(int fd) {
  constexpr std::size_t BUFFER_BYTES = 1 << 16;
  Sha256 hasher;
  // Never cleared: each page is first written by a read, so a small note touches one.
  static thread_local std::unique_ptr<char[]> buffer(new char[BUFFER_BYTES]);
  while (true) {
    const IoResult got = read_some(fd, buffer.get(), BUFFER_BYTES);
    if (got.error != 0) throw std::system_error(got.error, std::generic_category(), "a note file could not be read");
    if (got.bytes == 0) break;
    hasher.update(buffer.get(), got.bytes);
  }
  return to_hex(hasher.finish());
}

bool same_size(const Json& size, std::uint64_t actual) {
  if (size.is_number_unsigned()) return size.get<std::uint64_t>() == actual;
  if (size.is_number_integer())
    return size.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(size.get<std::int64_t>()) == actual;
  return false;
}

std::vector<std::string> parts_of(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t slash = path.find('/', from);
    parts.push_back(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) return parts;
    from = slash + 1;
  }
}

// The link test of many notes' paths in one pass (as link_on_path gives it for one), looking
// at the notes folder and at each folder on the way once however many notes lie under it,
// and at each note's own entry once: that look, or the failure it met, is handed on to the
// file's own check instead of being taken again.
class PathLooks {
 public:
  explicit PathLooks(const std::filesystem::path& notes) : notes_(notes), notes_link_(is_link(notes)) {}

  struct Own {
    bool looked = false;               // false when a step above it was a link
    std::optional<FileStatus> status;  // the note's own entry, never followed
    std::exception_ptr failure;        // what the look raised, raised again where it is used
    std::optional<FileStatus> get() const {
      if (failure) std::rethrow_exception(failure);
      return status;
    }
  };

  std::optional<std::string> first_link(const std::string& p, Own& own) {
    own = Own{};
    if (notes_link_) return std::string("notes");
    std::size_t from = 0;
    while (true) {
      const std::size_t slash = p.find('/', from);
      if (slash == std::string::npos) break;
      if (folder_is_link(p.substr(0, slash))) return "notes/" + p.substr(0, slash);
      from = slash + 1;
    }
    own.looked = true;
    try {
      own.status = look(notes_ / p);
    } catch (const std::system_error&) {
      own.failure = std::current_exception();
      return std::nullopt;  // is_link's answer for an entry that cannot be looked at
    }
    if (own.status && is_link_status(*own.status)) return "notes/" + p;
    return std::nullopt;
  }

 private:
  bool folder_is_link(const std::string& rel) {
    const auto known = folders_.find(rel);
    if (known != folders_.end()) return known->second;
    const bool link = is_link(notes_ / rel);
    folders_.emplace(rel, link);
    return link;
  }

  const std::filesystem::path& notes_;
  const bool notes_link_;
  std::map<std::string, bool, std::less<>> folders_;
};

Problems file_problems_with(PathLooks& looks, const std::filesystem::path& notes, const std::string& p,
                            const NoteTip& newest, const std::vector<Window>& windows,
                            const std::map<std::string, std::int64_t>& waiting, bool vouched = false);

}  // namespace

NoteTip tip_of(std::int64_t index, const Row& row) {
  auto get = [&](const char* name) {
    auto it = row.find(name);
    return it == row.end() ? Json() : *it;
  };
  auto kind = row.find("kind");
  return NoteTip{index,
                 get("sha256"),
                 get("size"),
                 truthy(get("unsealed")),
                 kind != row.end() && *kind == KIND_SYNCED,
                 kind != row.end() && *kind == KIND_REMOVED};
}

std::map<std::string, std::pair<std::int64_t, Row>>& last_rows(
    const std::vector<LedgerLine>& rows, std::int64_t start,
    std::map<std::string, std::pair<std::int64_t, Row>>& last) {
  // Each note's newest row is found on the views; only that one is read as JSON.
  std::map<std::string, std::size_t> newest;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::optional<RowValue>& row = rows[k].row;  // none for an unreadable line, which is no note row
    if (row && row->view().note()) newest[(*row)[Field::path].text()] = k;
  }
  for (const auto& [path, k] : newest) last[path] = {start + static_cast<std::int64_t>(k), rows[k].row->json()};
  return last;
}

std::map<std::string, std::pair<std::int64_t, Row>> last_rows(const std::vector<LedgerLine>& rows) {
  std::map<std::string, std::pair<std::int64_t, Row>> last;
  last_rows(rows, 0, last);
  return last;
}

Problems notes_folder_problems(const std::filesystem::path& notes) {
  if (!is_link(notes)) return {};
  return {note_problem(
      BAD_PATH,
      "notes: the notes folder is a link, so verify did not open any note through it; make ROOT/notes a real folder",
      std::nullopt, std::nullopt)};
}

Problems file_problems(const std::filesystem::path& notes, const std::string& p, const NoteTip& newest,
                       const std::vector<Window>& windows, const std::map<std::string, std::int64_t>& waiting) {
  PathLooks looks(notes);
  return file_problems_with(looks, notes, p, newest, windows, waiting);
}

namespace {

Problems file_problems_with(PathLooks& looks, const std::filesystem::path& notes, const std::string& p,
                            const NoteTip& newest, const std::vector<Window>& windows,
                            const std::map<std::string, std::int64_t>& waiting, bool vouched) {
  // A file the caller vouches for is not looked at, and a note sealed as usual has no window
  // to judge: nothing to find, and nothing made for it.
  if (vouched && !newest.unsealed) return {};
  Problems found;
  const std::int64_t n = newest.index;
  const std::string at = p + ": ";
  PathLooks::Own own;
  std::optional<std::string> link = vouched ? std::nullopt : looks.first_link(p, own);
  if (newest.removed && link == "notes/" + p) link.reset();
  const std::filesystem::path file = notes / p;
  if (vouched) {
    // the caller saw this very file found clean against this very row, and nothing since
  } else if (link == "notes") {
    // the notes folder problem says it once
  } else if (link) {
    found.push_back(note_problem(
        BAD_PATH, at + *link + " is a link, so its file is not the note's own; verify did not open it", n, p));
  } else if (newest.removed) {
    if (own.get())
      found.push_back(note_problem(
          FILE_NOT_REMOVED, at + "file is there, but its last row (" + std::to_string(n) + ") removed it", n, p));
  } else {
    auto status = own.get();
    if (!status || status->type != EntryType::regular || is_link_status(*status)) {
      found.push_back(
          note_problem(FILE_MISSING, at + "file is missing, last sealed at row " + std::to_string(n), n, p));
    } else {
      bool same = same_size(newest.size, status->size) && newest.sha256.is_string();
      if (same) {
        UniqueFd fd = open_to_read_through(file);
        same = hash_of(fd.get()) == newest.sha256.get_ref<const std::string&>();
      }
      if (!same)
        found.push_back(
            note_problem(FILE_CHANGED, at + "file does not match its last row (" + std::to_string(n) + ")", n, p));
    }
  }
  if (!newest.unsealed) return found;
  const Window* in = nullptr;
  for (const Window& w : windows)
    if (w.start < n && (!w.end || *w.end > n)) {
      in = &w;
      break;
    }
  if (newest.synced && (!in || in->end) && !waiting.count(p)) return found;
  std::string where =
      !in       ? "while unsealed"
      : in->end ? "in the unsealed window row " + std::to_string(in->start) + " to row " + std::to_string(*in->end) +
                      ", never corrected after resume"
                : "in the unsealed window that opened at row " + std::to_string(in->start) + " and is still open";
  found.push_back(note_problem(UNSEALED_TIP, at + "last written at row " + std::to_string(n) + " " + where, n, p));
  return found;
}

}  // namespace

NotesListing list_notes(const std::filesystem::path& notes) {
  NotesListing listing;
  std::optional<FileStatus> top;
  try {
    top = look(notes);
  } catch (const std::system_error&) {
    return listing;
  }
  if (!top || top->type != EntryType::directory || is_link_status(*top)) return listing;
  std::vector<std::string> stack = {""};
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    const std::filesystem::path at = folder.empty() ? notes : notes / folder;
    // Entries as far as the folder could be read, as a walk that stops at a failed read finds.
    for (const FolderEntry& entry : folder_entries(at, ec)) {
      std::string rel = folder.empty() ? entry.name : folder + "/" + entry.name;
      ListedKind kind = entry.kind;
      if (kind == ListedKind::unknown) {
        // The listing does not say: a look at the entry, never followed.
        std::optional<FileStatus> st;
        try {
          st = look(at / entry.name);
        } catch (const std::system_error&) {
          continue;
        }
        if (!st) continue;
        kind = is_link_status(*st)                ? ListedKind::link
               : st->type == EntryType::directory ? ListedKind::folder
               : st->type == EntryType::regular   ? ListedKind::file
                                                  : ListedKind::other;
      }
      if (kind == ListedKind::link) {
        listing.push_back({std::move(rel), true});
      } else if (kind == ListedKind::folder) {
        stack.push_back(std::move(rel));
      } else if (kind == ListedKind::file) {
        listing.push_back({std::move(rel), false});
      }
    }
  }
  return listing;
}

Problems unsealed_in(const NotesListing& listing, const std::set<std::string>& known) {
  // A link on the way to a note is that note's own problem, never a file with no row.
  std::set<std::string> above;
  for (const std::string& k : known)
    for (std::size_t slash = k.find('/'); slash != std::string::npos; slash = k.find('/', slash + 1))
      above.insert(k.substr(0, slash));
  std::vector<std::vector<std::string>> counted;
  for (const ListedFile& file : listing)
    if (!file.link || !above.count(file.path)) counted.push_back(parts_of(file.path));
  std::sort(counted.begin(), counted.end());
  Problems found;
  for (const auto& parts : counted) {
    std::string rel;
    for (std::size_t i = 0; i < parts.size(); ++i) rel += (i ? "/" : "") + parts[i];
    if (!known.count(rel))
      found.push_back(note_problem(NO_ROW, rel + ": file has no row in the ledger", std::nullopt, rel));
  }
  return found;
}

Problems unsealed_files(const std::filesystem::path& notes, const std::set<std::string>& known) {
  return unsealed_in(list_notes(notes), known);
}

NotesWalkAhead::NotesWalkAhead(std::filesystem::path notes)
    : notes_(std::move(notes)), thread_([this] {
        try {
          listing_ = list_notes(notes_);
        } catch (...) {
          failed_ = std::current_exception();
        }
      }) {}

NotesWalkAhead::~NotesWalkAhead() {
  if (thread_.joinable()) thread_.join();
}

NotesListing NotesWalkAhead::take() {
  if (thread_.joinable()) thread_.join();
  if (failed_) std::rethrow_exception(failed_);
  return std::move(listing_);
}

int note_check_threads(std::size_t notes, std::optional<int> threads, int usable_cores) {
  if (threads) return std::max(*threads, 1);
  const auto wanted = static_cast<std::int64_t>(notes / NOTES_PER_CHECK_THREAD);
  return static_cast<int>(std::clamp<std::int64_t>(wanted, 1, std::max(usable_cores, 1)));
}

Problems note_file_problems(const std::filesystem::path& notes, const VerifierResult& result,
                            const std::function<bool(const std::string&, std::int64_t)>& vouched,
                            const std::optional<std::set<std::string>>& new_entries, std::optional<int> threads) {
  return note_file_problems(notes, result.last, result, vouched, new_entries, threads);
}

Problems note_file_problems(const std::filesystem::path& notes, const NoteTips& last, const VerifierResult& result,
                            const std::function<bool(const std::string&, std::int64_t)>& vouched,
                            const std::optional<std::set<std::string>>& new_entries, std::optional<int> threads,
                            NotesWalkAhead* walked) {
  // Every note's path, for the walk for files with no row, made only when it walks: std::map
  // orders UTF-8 text byte by byte, which is the order of code points.
  const auto known = [&] {
    std::set<std::string> paths;
    for (const auto& entry : last) paths.insert(paths.end(), entry.first);
    return paths;
  };
  // The files with no row: from the walk made ahead when there is one, else walked now.
  const auto stray_files = [&] {
    return walked ? unsealed_in(walked->take(), known()) : unsealed_files(notes, known());
  };
  PathLooks looks(notes);
  // The notes whose files are looked at, in that order, each with the caller's word on it.
  struct Job {
    const std::string* path;
    const NoteTip* tip;
    bool vouched;
  };
  std::vector<Job> jobs;
  jobs.reserve(last.size());
  for (const auto& [p, tip] : last) {
    if (path_text_problem(p)) continue;
    jobs.push_back(Job{&p, &tip, vouched && vouched(p, tip.index)});
  }
  // Told where entries may have been made, the walk is needed only when one of them is no
  // note's path and something stands there.
  bool walk = !new_entries;
  if (new_entries) {
    for (const std::string& entry : *new_entries) {
      if (last.contains(entry)) continue;
      std::error_code ec;
      if (std::filesystem::symlink_status(notes / entry, ec).type() != std::filesystem::file_type::not_found) {
        walk = true;
        break;
      }
    }
  }
  // Threads pay only for files opened: a note the caller vouches for costs a look-up.
  const auto to_open =
      static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return !job.vouched; }));
  const int workers = note_check_threads(to_open, threads, usable_cores());
  Problems found;
  if (workers == 1) {
    for (const Job& job : jobs) {
      Problems one = file_problems_with(looks, notes, *job.path, *job.tip, result.windows, result.waiting, job.vouched);
      found.insert(found.end(), one.begin(), one.end());
    }
    if (!walk) return found;
    Problems stray = stray_files();
    found.insert(found.end(), stray.begin(), stray.end());
    return found;
  }
  // On several threads: each note's check is its own, so the threads take the notes a few
  // neighbours at a time (neighbours share folders, whose looks each thread keeps), while this
  // thread walks for files with no row (unless that walk was made ahead) before it joins them. The findings are then
  // put together in the order one thread gives, and a check that failed fails the whole as it would there: the first
  // note's failure in path order, before the walk's.
  std::vector<Problems> each(jobs.size());
  std::vector<std::exception_ptr> failed(jobs.size());
  std::atomic<std::size_t> next{0};
  auto check_notes = [&](PathLooks& mine) {
    while (true) {
      const std::size_t from = next.fetch_add(NOTES_PER_TAKE);
      if (from >= jobs.size()) return;
      const std::size_t to = std::min(jobs.size(), from + NOTES_PER_TAKE);
      for (std::size_t k = from; k < to; ++k) {
        try {
          each[k] = file_problems_with(mine, notes, *jobs[k].path, *jobs[k].tip, result.windows, result.waiting,
                                       jobs[k].vouched);
        } catch (...) {
          failed[k] = std::current_exception();
        }
      }
    }
  };
  Problems stray;
  std::exception_ptr walk_failed;
  {
    // The helpers last, so each is joined before anything it touches is gone.
    std::vector<PathLooks> theirs(static_cast<std::size_t>(workers - 1), looks);
    std::vector<PlacedThread> helpers;
    helpers.reserve(theirs.size());
    // Started on other cores while some are free; on a machine with none free they queue
    // where the system puts them.
    const bool elsewhere = cores_free() > 1;
    for (PathLooks& mine : theirs) helpers.emplace_back([&mine, &check_notes] { check_notes(mine); }, elsewhere);
    if (!walked) {
      try {
        if (walk) stray = stray_files();
      } catch (...) {
        walk_failed = std::current_exception();
      }
    }
    check_notes(looks);
  }
  if (walked && walk) {
    try {
      stray = stray_files();
    } catch (...) {
      walk_failed = std::current_exception();
    }
  }
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    if (failed[k]) std::rethrow_exception(failed[k]);
    found.insert(found.end(), each[k].begin(), each[k].end());
  }
  if (walk_failed) std::rethrow_exception(walk_failed);
  found.insert(found.end(), stray.begin(), stray.end());
  return found;
}

Problems check(StoreCore& store, std::string_view given) {
  const std::string p = clean_path(given);
  if (!std::filesystem::is_directory(store.root))
    return {note_problem(NO_NOTE, p + ": no such note and no row for it", std::nullopt, p)};
  auto hold = store.locked();
  const auto [rows, odd] = store.read_rows();
  Problems found = chain_problems(rows, odd);
  StateCarry state;
  Problems state_found = state_problems(rows, 0, &state);
  for (Problem& x : state_found)
    if (!x.path || *x.path == p) found.push_back(std::move(x));
  const Problems switch_found = SwitchPass().rows(rows).problems;
  found.insert(found.end(), switch_found.begin(), switch_found.end());
  Problems folder = notes_folder_problems(store.notes);
  if (!folder.empty()) {
    found.insert(found.end(), folder.begin(), folder.end());
    return found;
  }
  auto last = last_rows(rows);
  if (auto it = last.find(p); it != last.end()) {
    Problems one =
        file_problems(store.notes, p, tip_of(it->second.first, it->second.second), windows(rows), state.waiting);
    found.insert(found.end(), one.begin(), one.end());
  } else {
    // No file has a name holding a NUL: the system would look up the name cut at it instead.
    std::error_code ec;
    if (p.find('\0') == std::string::npos && std::filesystem::is_regular_file(store.notes / p, ec))
      found.push_back(note_problem(NO_ROW, p + ": file has no row in the ledger", std::nullopt, p));
    else
      found.push_back(note_problem(NO_NOTE, p + ": no such note and no row for it", std::nullopt, p));
  }
  return found;
}

}  // namespace seal
