#include "seal/store/read_plan.h"

#include <algorithm>

namespace seal {

ReadPlan plan_read(std::optional<std::int64_t> bytes_left, std::size_t piece_most, std::optional<int> threads,
                   int usable_cores, bool tree) {
  piece_most = std::max<std::size_t>(piece_most, 1);
  usable_cores = std::max(usable_cores, 1);
  if (!bytes_left) return ReadPlan{piece_most, threads.value_or(usable_cores)};
  const std::int64_t left = std::max<std::int64_t>(*bytes_left, 0);
  // Whole pages, so a piece's buffer ends where a page does.
  const auto share = static_cast<std::size_t>((left / READ_PIECES_PER_FILE + 4095) / 4096 * 4096);
  const std::size_t piece = std::min(piece_most, std::max(READ_PIECE_FLOOR_BYTES, share));
  if (threads) return ReadPlan{piece, *threads};
  if (left < (tree ? READ_THREADED_WITH_TREE_FROM_BYTES : READ_THREADED_FROM_BYTES)) return ReadPlan{piece, 1};
  const auto wanted = static_cast<int>(std::min<std::int64_t>(left / READ_BYTES_PER_THREAD, usable_cores));
  return ReadPlan{piece, std::max(1, wanted)};
}

}  // namespace seal
