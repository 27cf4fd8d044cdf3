#include "seal/store/leaf_cache.h"

#include "seal/ledger/text_form.h"

namespace seal {

Digest leaf_of(const LineRead& read) {
  if (read.text_without_chain) return leaf_bytes(*read.text_without_chain);
  return leaf_bytes(canonical(read.row));
}

std::int64_t feed_lines(LineVerifier* verifier, std::string_view bytes, std::int64_t position,
                        std::vector<std::int64_t>* offsets, Tree* tree) {
  std::vector<FedLine> batch;
  std::int64_t lines = 0;
  auto hand_over = [&] {
    if (batch.empty()) return;
    verifier->feed(batch, verifier->count());
    batch.clear();
  };
  std::size_t from = 0;
  while (from < bytes.size()) {
    std::size_t lf = bytes.find('\n', from);
    if (lf == std::string_view::npos) break;
    std::string_view line = bytes.substr(from, lf - from);
    LineRead read = parse_line_body(line);
    if (offsets != nullptr && tree != nullptr) {
      offsets->push_back(position + static_cast<std::int64_t>(from));
      tree->append(leaf_of(read));
    }
    if (verifier != nullptr) {
      FedLine fed;
      fed.odd = (!line.empty() && line.back() == '\r') || !read.fixed;
      if (!read.placeholder()) {
        auto prev = read.row.find("prev");
        if (prev != read.row.end() && prev->is_string())
          fed.chain = chain_from(prev->get_ref<const std::string&>(), *read.text_without_chain);
      }
      fed.row = std::move(read.row);
      batch.push_back(std::move(fed));
      if (batch.size() == VERIFIER_BATCH_ROWS) hand_over();
    }
    ++lines;
    from = lf + 1;
  }
  if (verifier != nullptr) hand_over();
  return lines;
}

}  // namespace seal
