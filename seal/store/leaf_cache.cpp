#include "seal/store/leaf_cache.h"

#include <deque>

#include "seal/ledger/text_form.h"

namespace seal {

Digest leaf_of(const LineRead& read) {
  if (read.text_without_chain) return leaf_bytes(*read.text_without_chain);
  return leaf_bytes(canonical(read.row));
}

namespace {

// The leaf of a row read as a view: over its text without "chain", hashed from the two
// pieces around the "chain" member.
Digest leaf_of_view(const RowView& row) {
  thread_local Sha256 hasher;
  static constexpr char NODE_LEAF = 0x00;
  return hasher.update(&NODE_LEAF, 1).update(row.before_chain()).update(row.after_chain()).finish();
}

// The chain worked out from a row's "prev" and its bytes, as 32 hex characters in out.
void chain_of_view(const RowView& row, std::string_view prev, std::array<char, 32>& out) {
  thread_local Sha256 hasher;
  const Digest d = hasher.update(prev).update(row.before_chain()).update(row.after_chain()).finish();
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 0x0f];
  }
}

}  // namespace

std::int64_t feed_lines(LineVerifier* verifier, std::string_view bytes, std::int64_t position,
                        std::vector<std::int64_t>* offsets, Tree* tree) {
  const bool views = verifier != nullptr && verifier->takes_views();
  std::vector<FedLine> batch;
  // For a verifier of views: the rows of the batch, the chains worked out, and the rows the
  // general reader read (their own text form, which the views point into).
  std::vector<RowView> rows;
  std::vector<std::array<char, 32>> chains;
  std::vector<ViewLine> fed;
  std::deque<OwnedRow> slow;
  if (views) {
    rows.reserve(VERIFIER_BATCH_ROWS);
    chains.resize(VERIFIER_BATCH_ROWS);
    fed.reserve(VERIFIER_BATCH_ROWS);
  }
  std::int64_t lines = 0;
  auto hand_over = [&] {
    if (views) {
      if (fed.empty()) return;
      verifier->feed_views(fed, verifier->count());
      fed.clear();
      rows.clear();
      slow.clear();
      return;
    }
    if (batch.empty()) return;
    verifier->feed(batch, verifier->count());
    batch.clear();
  };
  std::size_t from = 0;
  while (from < bytes.size()) {
    std::size_t lf = bytes.find('\n', from);
    if (lf == std::string_view::npos) break;
    std::string_view line = bytes.substr(from, lf - from);
    if (offsets != nullptr && tree != nullptr) offsets->push_back(position + static_cast<std::int64_t>(from));
    // The common case: a line in the fixed form, read in one pass and hashed in place.
    if (std::optional<RowView> fast = read_fixed_row(line)) {
      if (offsets != nullptr && tree != nullptr) tree->append(leaf_of_view(*fast));
      if (views) {
        rows.push_back(*fast);
        ViewLine one{&rows.back(), false, std::nullopt};
        const FieldView& prev = fast->operator[](Field::prev);
        if (prev.is_text()) {
          std::array<char, 32>& chain = chains[fed.size()];
          if (prev.plain_text())
            chain_of_view(*fast, prev.inner(), chain);
          else
            chain_of_view(*fast, prev.text(), chain);
          one.chain = std::string_view(chain.data(), chain.size());
        }
        fed.push_back(one);
      } else if (verifier != nullptr) {
        FedLine one;
        one.row = Json::parse(line);
        const FieldView& prev = fast->operator[](Field::prev);
        if (prev.is_text()) {
          std::array<char, 32> chain;
          chain_of_view(*fast, prev.text(), chain);
          one.chain = std::string(chain.data(), chain.size());
        }
        batch.push_back(std::move(one));
      }
    } else {
      LineRead read = parse_line_body(line);
      if (offsets != nullptr && tree != nullptr) tree->append(leaf_of(read));
      if (verifier != nullptr) {
        FedLine one;
        one.odd = (!line.empty() && line.back() == '\r') || !read.fixed;
        if (!read.placeholder()) {
          auto prev = read.row.find("prev");
          if (prev != read.row.end() && prev->is_string())
            one.chain = chain_from(prev->get_ref<const std::string&>(), *read.text_without_chain);
        }
        if (views) {
          slow.emplace_back(read.row);
          ViewLine v{&slow.back().view(), one.odd, std::nullopt};
          if (one.chain) {
            std::copy(one.chain->begin(), one.chain->end(), chains[fed.size()].begin());
            v.chain = std::string_view(chains[fed.size()].data(), 32);
          }
          fed.push_back(v);
        } else {
          one.row = std::move(read.row);
          batch.push_back(std::move(one));
        }
      }
    }
    if (views ? fed.size() == VERIFIER_BATCH_ROWS : batch.size() == VERIFIER_BATCH_ROWS) hand_over();
    ++lines;
    from = lf + 1;
  }
  if (verifier != nullptr) hand_over();
  return lines;
}

}  // namespace seal
