// Reading the store: the tree head and the proofs over the ledger as it is now, through the
// leaf cache, which hashes again every byte it was built from before it reads anything new.

#include <cerrno>
#include <system_error>

#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/ledger/ledger_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/store.h"
#include "seal/tree/proofs.h"

namespace seal {
namespace {

// Reads up to size bytes into out; 0 at the file's end. A descriptor of -1 stands for a
// ledger that is not there: no bytes.
std::size_t read_piece(int fd, std::string& out, std::size_t size) {
  out = fd < 0 ? std::string() : read_at_most(fd, size);
  return out.size();
}

// A running SHA-256 over the bytes read in order, which also takes the digest of the first
// `mark` bytes once, from a copy, when a piece reaches the mark.
class MarkedHash {
 public:
  explicit MarkedHash(std::optional<std::int64_t> mark) : mark_(mark) {}

  void update(std::string_view bytes) {
    take_mark(running_, bytes);
    running_.update(bytes);
    hashed_ += static_cast<std::int64_t>(bytes.size());
  }
  // Bytes after the last complete line: they count for the mark but not for the digest.
  void past_end(std::string_view bytes) {
    Sha256 copy = running_;
    take_mark(copy, bytes);
  }
  Digest digest() const { return Sha256(running_).finish(); }
  std::optional<std::string> mark_digest() const {
    if (mark_digest_ || !mark_ || *mark_ != 0) return mark_digest_;
    return sha256_hex("");
  }

 private:
  void take_mark(const Sha256& before, std::string_view bytes) {
    if (!mark_ || mark_digest_ || *mark_ < 0) return;
    if (hashed_ + static_cast<std::int64_t>(bytes.size()) < *mark_) return;
    Sha256 copy = before;
    copy.update(bytes.substr(0, static_cast<std::size_t>(*mark_ - hashed_)));
    mark_digest_ = to_hex(copy.finish());
  }

  std::optional<std::int64_t> mark_;
  std::optional<std::string> mark_digest_;
  Sha256 running_;
  std::int64_t hashed_ = 0;
};

const Tree& empty_tree() {
  static const Tree tree;
  return tree;
}

}  // namespace

std::pair<LeafCache*, std::optional<std::string>> Store::refresh_core(int fd, const VerifierWanted* wanted,
                                                                      std::optional<std::int64_t> mark) {
  try {
    MarkedHash hash(mark);
    std::string piece;
    std::string held;  // the old bytes, kept only to feed a verifier built anew
    std::shared_ptr<LeafCache> cache = leaves_;
    if (cache) {
      if (cache->partial) {
        cache->tree.truncate(cache->tree.size() - 1);
        cache->tail.clear();
        cache->partial = false;
      }
      if (cache->checked && cache->checked->count() != static_cast<std::int64_t>(cache->offsets.size()))
        cache->checked.reset();
      bool build_verifier = wanted != nullptr && (!cache->checked || cache->checked_key != wanted->key);
      if (build_verifier) cache->checked.reset();
      std::int64_t left = cache->end;
      bool short_file = false;
      while (left > 0) {
        std::size_t n = read_piece(fd, piece, std::min<std::int64_t>(left, LEDGER_PIECE_BYTES));
        if (n == 0) {
          short_file = true;
          break;
        }
        hash.update(piece);
        if (build_verifier) held += piece;
        left -= static_cast<std::int64_t>(n);
      }
      if (short_file || hash.digest() != cache->digest) {
        // Some byte read before has changed: everything is built again from the first byte.
        cache.reset();
        leaves_.reset();
        held.clear();
        hash = MarkedHash(mark);
        if (fd >= 0)
          if (int e = rewind_file(fd); e != 0)
            throw std::system_error(e, std::generic_category(), "cannot read the ledger");
      }
    }
    if (!cache) {
      cache = std::make_shared<LeafCache>();
      leaves_ = cache;
      ++head_stats_.rebuilds;
    }
    if (wanted != nullptr && !cache->checked) {
      cache->checked = wanted->make();
      cache->checked_key = wanted->key;
      ++verify_stats_.rebuilds;
      if (!held.empty()) verify_stats_.rows += feed_lines(cache->checked.get(), held, 0);
    }
    held.clear();
    held.shrink_to_fit();

    // The rest of the file, from the end of the last complete line read before.
    std::string buffer;  // bytes of an unfinished line carried over, then the next piece
    while (fd >= 0) {
      if (read_piece(fd, piece, LEDGER_PIECE_BYTES) == 0) break;
      buffer.append(piece);
      std::size_t last_lf = buffer.rfind('\n');
      if (last_lf == std::string::npos) continue;
      std::string_view whole(buffer.data(), last_lf + 1);
      std::int64_t lines = feed_lines(cache->checked.get(), whole, cache->end, &cache->offsets, &cache->tree);
      hash.update(whole);
      cache->end += static_cast<std::int64_t>(whole.size());
      cache->digest = hash.digest();
      head_stats_.leaves += lines;
      if (cache->checked) verify_stats_.rows += lines;
      buffer.erase(0, last_lf + 1);
    }
    if (!buffer.empty()) {
      hash.past_end(buffer);
      cache->tree.append(leaf_of(parse_line_body(buffer)));
      cache->partial = true;
      cache->tail = std::move(buffer);
      ++head_stats_.leaves;
    }
    return {cache.get(), hash.mark_digest()};
  } catch (...) {
    leaves_.reset();  // a half-built cache is never used
    throw;
  }
}

LeafCache& Store::refresh_cache(const VerifierWanted* wanted) {
  UniqueFd fd;
  try {
    fd = open_ledger_to_read(ledger_);
  } catch (...) {  // a ledger that cannot be read, or is refused as not a plain file
    leaves_.reset();
    throw;
  }
  return *refresh_core(fd ? fd.get() : -1, wanted).first;
}

const Tree& Store::refresh_leaves() { return refresh_cache().tree; }

const Tree& Store::current_tree() {
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) {
    leaves_.reset();
    return empty_tree();
  }
  auto hold = locked();
  return refresh_leaves();
}

nlohmann::ordered_json Store::head() { return current_tree().head(); }

nlohmann::ordered_json Store::inclusion_proof(std::int64_t index) {
  const Tree& tree = current_tree();
  if (index < 0 || index >= tree.size())
    throw Refused("there is no row " + std::to_string(index) + ", the ledger has " + plural(tree.size(), "row"));
  return inclusion_proof_object(tree, index, tree.size());
}

nlohmann::ordered_json Store::consistency_proof(std::int64_t old_size) {
  const Tree& tree = current_tree();
  if (old_size < 0 || old_size > tree.size())
    throw Refused("an old head of " + plural(old_size, "row") + " is larger than the ledger, which has " +
                  plural(tree.size(), "row"));
  return consistency_proof_object(tree, old_size, tree.size());
}

}  // namespace seal
