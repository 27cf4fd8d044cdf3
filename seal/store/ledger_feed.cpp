#include "seal/store/ledger_feed.h"

#include <algorithm>
#include <cstring>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"

namespace seal {
namespace {

// The leaf of a row read as a view: over its text without "chain", hashed from the two
// pieces around the "chain" member.
Digest leaf_of_view(const RowView& row) {
  thread_local Sha256 hasher;
  static constexpr char LEAF_BYTE = static_cast<char>(LEAF);
  return hasher.update(&LEAF_BYTE, 1).update(row.before_chain()).update(row.after_chain()).finish();
}

void hex32(const Digest& d, std::array<char, 32>& out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 0x0f];
  }
}

// The chain worked out from a row's "prev" and its bytes, as 32 hex characters.
void chain_of_view(const RowView& row, std::string_view prev, std::array<char, 32>& out) {
  thread_local Sha256 hasher;
  hex32(hasher.update(prev).update(row.before_chain()).update(row.after_chain()).finish(), out);
}

}  // namespace

void LineChunk::reset(std::string_view bytes, std::int64_t position, bool want_leaves, bool want_chains,
                      std::int64_t first_leaf, bool hash_chains) {
  bytes_ = bytes;
  position_ = position;
  want_leaves_ = want_leaves;
  want_chains_ = want_chains;
  hash_chains_ = hash_chains;
  starts_.clear();
  std::size_t from = 0;
  while (from < bytes.size()) {
    const void* lf = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
    if (lf == nullptr) break;
    starts_.push_back(from);
    from = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
  }
  starts_.push_back(from);
  const std::size_t n = lines();
  // A slot's next piece has about as many lines as this one, and often a few more: each vector
  // that grows by a line is moved whole into new memory whose every page is touched again, so
  // each grows with room to spare.
  const auto room = [n](auto& v) {
    if (v.capacity() < n) v.reserve(n + n / 8);
  };
  room(rows_);
  room(fast_);
  room(slow_);
  if (want_leaves_) room(leaves_);
  if (want_chains_) {
    if (hash_chains_) room(chains_);
    room(chained_);
    room(sound_);
    room(plains_);
    room(views_);
  }
  rows_.resize(n);
  fast_.assign(n, 0);
  slow_.clear();
  slow_.resize(n);
  if (want_leaves_) leaves_.resize(n);
  first_leaf_ = first_leaf;
  const auto misalign = static_cast<std::size_t>(static_cast<std::uint64_t>(first_leaf) % SUBTREE_LEAVES);
  head_ = std::min(n, misalign == 0 ? 0 : SUBTREE_LEAVES - misalign);
  takes_ = 1 + (n - head_ + SUBTREE_LEAVES - 1) / SUBTREE_LEAVES;
  if (want_leaves_) nodes_.resize(takes_ * (SUBTREE_LEAVES - 1));
  subtrees_.assign(takes_, 0);
  if (want_chains_) {
    if (hash_chains_) chains_.resize(n);
    chained_.assign(n, 0);
    sound_.assign(n, 0);
    plains_.resize(n);
    views_.resize(n);
  }
}

void LineChunk::hash_lines(std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    // A line longer than any row is never one, as the general reader says.
    fast_[k] = line(k).size() <= MAX_ROW_BYTES && read_fixed_row_into(line(k), rows_[k]) ? 1 : 0;
    if (!fast_[k]) {
      // The general reader, as before; still independent of every other line.
      auto slow = std::make_unique<SlowLine>();
      const std::string_view text = line(k);
      slow->read = parse_line_body(text);
      if (want_leaves_) leaves_[k] = leaf_of(slow->read);
      if (want_chains_) {
        slow->odd = (!text.empty() && text.back() == '\r') || !slow->read.fixed;
        if (hash_chains_ && !slow->read.placeholder()) {
          auto prev = slow->read.row.find("prev");
          if (prev != slow->read.row.end() && prev->is_string())
            slow->chain = chain_from(prev->get_ref<const std::string&>(), *slow->read.text_without_chain);
        }
        slow->owned.emplace(slow->read.row);
      }
      slow_[k] = std::move(slow);
      if (want_chains_) {
        plains_[k].plain = false;
        views_[k] = slow_view(k);
      }
      continue;
    }
    const RowView& row = rows_[k];
    if (want_leaves_) leaves_[k] = leaf_of_view(row);
    if (want_chains_) {
      const FieldView& prev = row[Field::prev];
      // A read that hashes no chain judges no row sound alone: the ordered stage then sees
      // every row whole.
      if (hash_chains_ && prev.is_text()) {
        if (prev.plain_text())
          chain_of_view(row, prev.inner(), chains_[k]);
        else
          chain_of_view(row, prev.text(), chains_[k]);
        chained_[k] = 1;
        // What the rows pass would judge of this row alone, judged here beside its hashing.
        const FieldView& chain = row[Field::chain];
        sound_[k] = row.kind() != RowKind::other && chain.plain_text() &&
                    chain.inner() == std::string_view(chains_[k].data(), chains_[k].size()) &&
                    type_problems(row.kind(), row).empty();
      }
      plain_row(row, sound_[k] != 0, plains_[k]);
      views_[k] = fast_view(k);
    }
  }
}

std::size_t LineChunk::take_start(std::size_t t) const {
  return t == 0 ? 0 : std::min(lines(), head_ + (t - 1) * SUBTREE_LEAVES);
}

void LineChunk::hash_take(std::size_t t) {
  const std::size_t from = take_start(t), to = take_start(t + 1);
  hash_lines(from, to);
  if (want_leaves_ && t > 0 && to - from == SUBTREE_LEAVES) {
    hash_subtree(std::span<const Digest>(leaves_.data() + from, SUBTREE_LEAVES),
                 std::span<Digest>(nodes_.data() + t * (SUBTREE_LEAVES - 1), SUBTREE_LEAVES - 1));
    subtrees_[t] = 1;
  }
}

void LineChunk::feed_tree(std::vector<std::int64_t>* offsets, Tree* tree, LeafCache* namespaces) {
  const std::size_t n = lines();
  if (offsets != nullptr)
    for (std::size_t k = 0; k < n; ++k) {
      if (namespaces != nullptr && !namespaces->sealed_conflict) {
        const bool names = fast_[k] ? rows_[k].has(Field::name_space)
                                    : !slow_[k]->read.placeholder() && slow_[k]->read.row.contains("namespace");
        if (names) {
          try {
            namespace_step(namespaces->sealed, static_cast<std::int64_t>(offsets->size()),
                           fast_[k] ? rows_[k].json() : slow_[k]->read.row);
          } catch (const SwitchError& e) {
            namespaces->sealed_conflict.emplace(e.field, e.what());
          }
        }
      }
      offsets->push_back(position_ + static_cast<std::int64_t>(starts_[k]));
    }
  if (tree != nullptr && want_leaves_)
    for (std::size_t t = 0; t < takes_; ++t) {
      const std::size_t from = take_start(t), to = take_start(t + 1);
      if (subtrees_[t])
        tree->append_subtree(std::span<const Digest>(leaves_.data() + from, to - from),
                             std::span<const Digest>(nodes_.data() + t * (SUBTREE_LEAVES - 1), SUBTREE_LEAVES - 1));
      else
        for (std::size_t k = from; k < to; ++k) tree->append(leaves_[k]);
    }
}

void LineChunk::feed_verifier(LineVerifier* verifier) {
  const std::size_t n = lines();
  if (verifier->takes_views()) {
    // Handed over as they were made beside the hashing.
    for (std::size_t from = 0; from < n; from += VERIFIER_BATCH_ROWS)
      verifier->feed_views(std::span<const ViewLine>(views_.data() + from, std::min(VERIFIER_BATCH_ROWS, n - from)),
                           verifier->count());
    return;
  }
  std::vector<FedLine> batch;
  for (std::size_t k = 0; k < n; ++k) {
    FedLine one;
    if (fast_[k]) {
      one.row = Json::parse(line(k));
      if (chained_[k]) one.chain = std::string(chains_[k].data(), 32);
    } else {
      const SlowLine& slow = *slow_[k];
      one.odd = slow.odd;
      one.chain = slow.chain;
      one.row = slow.read.row;
      one.unreadable = slow.read.placeholder();
    }
    batch.push_back(std::move(one));
    if (batch.size() == VERIFIER_BATCH_ROWS || k + 1 == n) {
      verifier->feed(batch, verifier->count());
      batch.clear();
    }
  }
}

ViewLine LineChunk::fast_view(std::size_t k) const {
  const std::optional<std::string_view> chain =
      chained_[k] ? std::optional<std::string_view>(std::string_view(chains_[k].data(), 32)) : std::nullopt;
  return ViewLine{&rows_[k], false, chain, false, sound_[k] != 0, plains_[k].plain ? &plains_[k] : nullptr};
}

ViewLine LineChunk::slow_view(std::size_t k) const {
  const SlowLine& slow = *slow_[k];
  return ViewLine{&slow.owned->view(), slow.odd,
                  slow.chain ? std::optional<std::string_view>(*slow.chain) : std::nullopt, slow.read.placeholder()};
}

void LineChunk::feed_verifier_part(LineVerifier* verifier, int part, std::int64_t start) {
  const std::size_t n = lines();
  for (std::size_t from = 0; from < n; from += VERIFIER_BATCH_ROWS)
    verifier->feed_part(part, std::span<const ViewLine>(views_.data() + from, std::min(VERIFIER_BATCH_ROWS, n - from)),
                        start + static_cast<std::int64_t>(from));
}

}  // namespace seal
