#include "seal/store/leaf_cache.h"

#include "seal/ledger/text_form.h"
#include "seal/store/ledger_feed.h"

namespace seal {

Digest leaf_of(const LineRead& read) {
  if (read.text_without_chain) return leaf_bytes(*read.text_without_chain);
  if (read.unreadable) return leaf_bytes(read.unreadable->stand_in_text());
  return leaf_bytes(canonical(read.row));
}

std::int64_t feed_lines(LineVerifier* verifier, std::string_view bytes, std::int64_t position,
                        std::vector<std::int64_t>* offsets, Tree* tree) {
  const bool leaves = offsets != nullptr && tree != nullptr;
  LineChunk chunk;
  std::int64_t lines = 0;
  // A piece at a time, so what is worked out per line stays small however many bytes come.
  while (!bytes.empty()) {
    std::size_t cut = bytes.size();
    if (cut > LEDGER_PIECE_BYTES) {
      const std::size_t lf = bytes.find('\n', LEDGER_PIECE_BYTES);
      cut = lf == std::string_view::npos ? bytes.size() : lf + 1;
    }
    chunk.reset(bytes.substr(0, cut), position, leaves, verifier != nullptr, leaves ? tree->size() : 0);
    for (std::size_t t = 0; t < chunk.takes(); ++t) chunk.hash_take(t);
    chunk.feed_ordered(verifier, leaves ? offsets : nullptr, leaves ? tree : nullptr);
    lines += static_cast<std::int64_t>(chunk.lines());
    bytes.remove_prefix(cut);
    position += static_cast<std::int64_t>(cut);
  }
  return lines;
}

}  // namespace seal
