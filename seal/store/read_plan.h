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
// handing them pieces costs more than they save (measured whole process: a ledger of 2.6 MB
// verifies about a sixth faster on one thread; one of 26 MB already gains from helpers). Above it, one helper for every
// READ_BYTES_PER_THREAD, up to the cores the process may run on.
inline constexpr std::int64_t READ_THREADED_FROM_BYTES = 8388608;
inline constexpr std::int64_t READ_BYTES_PER_THREAD = 524288;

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
// cores.
ReadPlan plan_read(std::optional<std::int64_t> bytes_left, std::size_t piece_most, std::optional<int> threads,
                   int usable_cores);

}  // namespace seal
