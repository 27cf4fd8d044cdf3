#pragma once
// How a read of the ledger is cut up: the size of its pieces and how many threads hash them,
// sized to the bytes still to read. Every piece a read keeps in hand costs its buffer and the
// state of its lines (some 700 bytes a line, every page of it first touched by the read), and
// every thread costs its start; a small ledger pays for neither what a large one needs.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace seal {

// A read cuts the file into about this many pieces, so that its buffers are reused while it
// runs, but never into pieces smaller than READ_PIECE_FLOOR_BYTES.
inline constexpr std::int64_t READ_PIECES_PER_FILE = 16;
inline constexpr std::size_t READ_PIECE_FLOOR_BYTES = 65536;
// Below this many bytes to read, one thread reads and hashes them all: starting helpers and
// handing them pieces costs more than they save. Above it, one helper for every
// READ_BYTES_PER_THREAD, up to the cores the process may run on. Measured whole process,
// `seal verify` of stores of 50 notes, each figure the median of 40 runs in turn with the
// others, in milliseconds (8 cores, load 2.4 to 2.9):
//   ledger   one thread   one per 512 KiB   one per 256 KiB
//   0.6 MB       5.7          5.5 (one)          6.3
//   0.8 MB       6.3          6.1                6.2
//   0.9 MB       6.7          6.5                6.5
//   1.1 MB       8.8          8.2                7.7
//   1.5 MB       9.0          8.9                7.5
//   2.1 MB      14.2          9.8               10.2
//   2.9 MB      18.5         11.6               11.8
//   4.1 MB      19.3         13.7               13.3
// Helpers gain from about a mebibyte and lose below it; one per 512 KiB and one per 256 KiB
// came out even, and the fewer threads lose less on a busy machine.
inline constexpr std::int64_t READ_THREADED_FROM_BYTES = 1048576;
inline constexpr std::int64_t READ_BYTES_PER_THREAD = 524288;
// The same for a read that builds the tree beside its rows (a write's, where the check of
// each row is lighter and the tree is put together on the reading thread): helpers gain only
// on a far larger ledger. Measured the same way, `seal write` of one new note into a copy of
// the store, median of 20 runs in turn, in milliseconds (load 5 to 6.5):
//   ledger   one thread   one per 512 KiB
//   1.1 MB       8.0           9.3
//   2.9 MB      14.7          16.6
//   5.8 MB      21.6          25.4
//   8.1 MB      16.3 / 23.4   21.9 / 22.1
//   10 MB       24.2 / 20.0   26.0 / 24.2
//   12 MB       33.3 / 28.9   31.4 / 26.3
//   30 MB       53.7          51.6
// A read whose rows go to a verifier that judges no chain (a write's read for the notes alone,
// with no tree) is as light per row, and helpers lose there too. Measured the same way, `seal
// write` of one new note, median of 15 runs in turn, in milliseconds (load 7.4 to 7.8):
//   ledger   one thread   one per 512 KiB
//   2.6 MB   10.8 / 11.0 / 10.3 / 9.8   16.8 / 15.1 / 15.4 / 17.2
//   26 MB    50.6 / 44.1 / 76.9         71.2 / 66.7 / 51.9
// So it takes the threshold of a read that builds the tree.
inline constexpr std::int64_t READ_THREADED_WITH_TREE_FROM_BYTES = 12582912;

// Below this many bytes to read, a read's helpers are only as many as the cores free at its
// start (seal's cores_free). Measured whole process, `seal verify` of 10,000 rows (2.6 MB) in
// turn with and without, medians of 10 runs (load 11.7): 17.5 / 20.2 / 17.7 ms against 19.1 /
// 22.9 / 19.8 ms. A million rows (260 MB) at a moment with no core free (load 8.4, 10 threads
// running) ran on one thread, 3.4 times one `openssl dgst` pass against 2.5 with its helpers.
// So only a read of a few megabytes waits for free cores; a large one keeps its helpers.
inline constexpr std::int64_t READ_HELPERS_NEED_FREE_CORES_BELOW_BYTES = 12582912;

// A read on one thread uses a piece's buffer and the state of its lines again for every next
// piece, so its pieces need only be large enough that reads are few: every page of that state
// is first touched by the read, and on a small ledger those faults cost more than the reads.
inline constexpr std::size_t READ_SOLO_PIECE_BYTES = 16384;

struct ReadPlan {
  std::size_t piece = 0;  // bytes read at a time
  int cores = 1;          // threads hashing the lines, the caller's among them when 1
};

// bytes_left: what is still to read, or none when the file's size is not known. piece_most:
// the largest piece the caller allows. threads: as many threads as the caller asks (a test
// asking for several over a small ledger), or none to decide from the size and the usable
// cores. tree: the read builds the tree beside its rows, or its rows are as light (their
// chains are not judged).
ReadPlan plan_read(std::optional<std::int64_t> bytes_left, std::size_t piece_most, std::optional<int> threads,
                   int usable_cores, bool tree = false);

}  // namespace seal
