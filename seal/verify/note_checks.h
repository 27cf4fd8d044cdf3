#pragma once
// The checks verify runs on the disk after the row passes: every note's file is the bytes
// its newest row sealed, a removed note's file is gone, a note written while sealing was
// paused was settled, the notes folder is a real folder, and every file under it has a row.
// No file is opened through a link.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "seal/core/problem.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/platform/placed_thread.h"
#include "seal/verify/verifier.h"

namespace seal {

class StoreCore;

// The newest row of every note as (index, row), by path, over rows whose first has index
// start; last holds the newest rows before start and is updated in place.
std::map<std::string, std::pair<std::int64_t, Row>>& last_rows(
    const std::vector<LedgerLine>& rows, std::int64_t start, std::map<std::string, std::pair<std::int64_t, Row>>& last);
std::map<std::string, std::pair<std::int64_t, Row>> last_rows(const std::vector<LedgerLine>& rows);
// What the file checks use of a note's newest row.
NoteTip tip_of(std::int64_t index, const Row& row);

// The checks of one note's file against its newest row. notes: the store's notes folder.
Problems file_problems(const std::filesystem::path& notes, const std::string& path, const NoteTip& newest,
                       const std::vector<Window>& windows, const std::map<std::string, std::int64_t>& waiting);
// At most one problem: the notes folder is a link.
Problems notes_folder_problems(const std::filesystem::path& notes);
// NO_ROW for every file under the notes folder whose path is not known.
Problems unsealed_files(const std::filesystem::path& notes, const std::set<std::string>& known);

// What the walk for files with no row finds under the notes folder, in no order: every file
// and every link (never followed), by its path inside notes/. Nothing for a notes folder that
// is missing, a link or not a folder.
struct ListedFile {
  std::string path;
  bool link = false;
};
using NotesListing = std::vector<ListedFile>;
NotesListing list_notes(const std::filesystem::path& notes);
// NO_ROW for every listed file whose path is not known, as unsealed_files finds them: a link
// on the way to a known note is that note's own problem, not a file with no row.
Problems unsealed_in(const NotesListing& listing, const std::set<std::string>& known);

// The walk for files with no row made on a thread of its own while the ledger is read, which
// the walk does not need: listing the folders costs about as much as reading the notes in
// them, and on a store of thousands of rows as much as the ledger's read. Made under the
// store's lock and taken before the lock is let go.
class NotesWalkAhead {
 public:
  explicit NotesWalkAhead(std::filesystem::path notes);
  ~NotesWalkAhead();
  NotesWalkAhead(const NotesWalkAhead&) = delete;
  NotesWalkAhead& operator=(const NotesWalkAhead&) = delete;
  // Waits for the walk; what it found, or what it failed with raised again. Once only.
  NotesListing take();

 private:
  const std::filesystem::path notes_;
  NotesListing listing_;
  std::exception_ptr failed_;
  PlacedThread thread_;  // last, so it starts once everything it writes is there
};

// Every note's file check in order of the path's code points, then the files with no row;
// paths the store could not have written are never opened. A note vouched for (by path and
// newest row) is not looked at; its row's unsealed-tip check is still made.
// With new_entries, the walk for files with no row is made only when one of those paths is no
// note's and something stands there. threads: how many threads check the files (the same
// findings, in the same order, on one or many), or none to decide from the number of notes.
Problems note_file_problems(const std::filesystem::path& notes, const VerifierResult& result,
                            const std::function<bool(const std::string&, std::int64_t)>& vouched = {},
                            const std::optional<std::set<std::string>>& new_entries = std::nullopt,
                            std::optional<int> threads = std::nullopt);
// The same with the notes' newest rows given apart from the rest of what the verifier found
// (whose own last is not read), for a caller that holds them without a copy.
Problems note_file_problems(const std::filesystem::path& notes, const NoteTips& last, const VerifierResult& result,
                            const std::function<bool(const std::string&, std::int64_t)>& vouched = {},
                            const std::optional<std::set<std::string>>& new_entries = std::nullopt,
                            std::optional<int> threads = std::nullopt, NotesWalkAhead* walked = nullptr);

// Notes per thread that checks their files: each note costs a few system calls and the hash of
// its file, and below this many a thread's start and its wait for a core cost more than the
// files it would take on. The walk for files with no row goes beside them on the caller's
// thread, unless it was made ahead. Measured whole process, `seal verify` of stores of twice as many rows as notes (the
// ledger read on one thread), each figure the median of 40 runs in turn with the others, in
// milliseconds (8 cores, load 2.1 to 2.4):
//   notes   one thread   one per 12   one per 25   one per 50   one per 100
//   100        5.8          4.9          4.9          5.9          5.8
//   200        7.2          5.6          5.8          6.0          7.5
//   400       13.8          8.7          8.8          8.3         10.1
//   800       19.7           -          10.7         11.3         11.1
//   1,600     32.9           -          19.3         17.7         18.2
// Four threads over 100 notes already gain a sixth; two do not, and past four the gain is flat.
inline constexpr std::size_t NOTES_PER_CHECK_THREAD = 25;
// Notes a thread takes at a time: neighbours in path order share their folders.
inline constexpr std::size_t NOTES_PER_TAKE = 8;
// The threads that check notes files: as many as asked, else one for every
// NOTES_PER_CHECK_THREAD notes, up to the usable cores; at least one.
int note_check_threads(std::size_t notes, std::optional<int> threads, int usable_cores);

// The one-note check: the chain under one note, then that note's file checks.
Problems check(StoreCore& store, std::string_view path);

}  // namespace seal
