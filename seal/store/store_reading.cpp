// Reading the store: the tree head and the proofs over the ledger as it is now, through the
// leaf cache, which hashes again every byte it was built from before it reads anything new.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/long_line.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/usable_cores.h"
#include "seal/store/ledger_feed.h"
#include "seal/store/read_plan.h"
#include "seal/store/store.h"
#include "seal/store/workers.h"
#include "seal/tree/proofs.h"

namespace seal {
namespace {

// The room for bytes read again only to be hashed.
constexpr std::int64_t REHASH_ROOM = 65536;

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
  // running: whether the digest of every byte is kept (without it only the mark is taken).
  explicit MarkedHash(std::optional<std::int64_t> mark, bool running = true) : mark_(mark), running_on_(running) {}
  // Going on from the running hash of the first `hashed` bytes, with no mark.
  MarkedHash(const Sha256& state, std::int64_t hashed) : running_(state), hashed_(hashed) {}
  bool running() const { return running_on_; }

  void update(std::string_view bytes) {
    if (!running_on_) {
      // Only as far as the mark needs; past it nothing is hashed.
      if (!mark_ || mark_digest_ || *mark_ < 0) return;
    }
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
  // The running hash itself, for a cache that goes on from it.
  const Sha256& state() const { return running_; }
  // The mark another hash over the same bytes took, when this one has none yet.
  void take_mark_of(const MarkedHash& other) {
    if (!mark_digest_ && other.mark_digest_) mark_digest_ = other.mark_digest_;
  }
  bool mark_pending() const { return mark_ && !mark_digest_ && *mark_ >= 0; }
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
  bool running_on_ = true;
  Sha256 running_;
  std::int64_t hashed_ = 0;
};

// A line longer than any row, read on to its LF and never held whole.
struct LongLine {
  LongLineStart text;       // its bytes before the LF
  std::int64_t length = 0;  // its bytes, its LF included
  bool ended = false;       // whether an LF ends it (else it is the file's unfinished last line)
  std::string after;        // bytes read past its LF

  // Bytes that every reader of a line takes exactly as it takes the whole line.
  std::string stand_in() const { return text.stand_in(); }
};

// Passes over the rest of a line that begun starts, each byte into hash once; memory stays
// one piece and the kept start whatever the line's length.
LongLine pass_over(int fd, std::string_view begun, MarkedHash& hash) {
  LongLine out{LongLineStart(begun), static_cast<std::int64_t>(begun.size()), false, {}};
  hash.update(begun);
  std::unique_ptr<char[]> buffer(new char[LEDGER_PIECE_BYTES]);
  while (true) {
    const IoResult r = read_some(fd, buffer.get(), LEDGER_PIECE_BYTES);
    if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "cannot read the ledger");
    if (r.bytes == 0) return out;
    const std::string_view got(buffer.get(), r.bytes);
    const std::size_t lf = got.find('\n');
    const std::string_view part = got.substr(0, lf == std::string_view::npos ? got.size() : lf + 1);
    hash.update(part);
    out.length += static_cast<std::int64_t>(part.size());
    if (lf == std::string_view::npos) {
      out.text.take(part);
      continue;
    }
    out.text.take(part.substr(0, lf));
    out.ended = true;
    out.after.assign(got.substr(lf + 1));
    return out;
  }
}

// Room in the tree and the offsets for the lines still to come, guessed from the file's size
// and the length of the lines of the first piece, with an eighth more. Memory is taken from
// the system as it is first written, so room never used costs nothing, while a vector that
// grows by doubling copies itself and writes fresh pages twice over.
void make_room(int fd, LeafCache& cache, std::size_t lines, std::size_t bytes, std::int64_t read_to) {
  // Only for a cache built from the first line: one that goes on from lines read before
  // grows by a few lines at a time, which its vectors' own doubling serves best.
  std::int64_t size = 0;
  if (lines == 0 || !cache.offsets.empty() || size_of_open_file(fd, size) != 0 || size <= read_to) return;
  const double per_line = static_cast<double>(bytes) / static_cast<double>(lines);
  const auto guess = static_cast<std::int64_t>(static_cast<double>(size - read_to + static_cast<std::int64_t>(bytes)) /
                                               per_line * 1.125);
  try {
    if (!cache.treeless) cache.tree.reserve(cache.tree.size() + guess + 1);
    cache.offsets.reserve(cache.offsets.size() + static_cast<std::size_t>(guess) + 1);
  } catch (const std::bad_alloc&) {
    // Only a guess: a first piece of short lines before long ones can ask for more room than
    // the system gives at once, and the vectors then grow as they would have.
  } catch (const std::length_error&) {
  }
}

// Buffers the reading thread fills in turn. With two, the next read had to wait until the
// verifier handed back the piece before the one being hashed, so reading and the verifier took
// turns; with three the reading thread fills one while the workers hash the next and the
// verifier judges the one before that. Each costs a piece and the state of its rows (about
// 3.5 MB at the usual piece), so more would press on the memory a first verify may take.
constexpr int READ_SLOTS = 3;
// What a slot's buffer keeps beside its piece for the unfinished line carried from the piece
// before: more than most rows, so that a buffer is seldom made again.
constexpr std::size_t READ_CARRY_ROOM_BYTES = 16384;

// Reads the file on from the end of the cache's last complete line, in large pieces into
// READ_SLOTS buffers used in turn: while this thread reads one piece and puts the rows of
// another in order (leaves, offsets; the verifier beside it on threads of its own), the
// workers hash the lines of a third, and one of them carries the file's running digest on
// over it. A ledger read on one thread (a small one, or a process allowed one core) does the
// same work one piece at a time, in one buffer. Gives the bytes after the last LF.
std::string read_rest(int fd, LeafCache& cache, MarkedHash& hash, std::int64_t& lines_read, std::optional<int> threads,
                      std::size_t piece) {
  // The pieces and the threads sized to what is left to read.
  std::int64_t size = 0;
  const std::optional<std::int64_t> left =
      fd >= 0 && size_of_open_file(fd, size) == 0 ? std::optional<std::int64_t>(size - cache.end) : std::nullopt;
  LineVerifier* const fed = cache.checked.get();
  // A read that builds the tree with no verifier beside it (a write's), and one whose verifier
  // judges no chain (a write's read for the notes alone), take each row lightly. A verify's
  // read judges every chain whether or not it builds the tree too, and the tree only adds to
  // each row's work: it is cut up as a verify with no tree is.
  const bool light = fed != nullptr ? !fed->wants_chains() : !cache.treeless;
  ReadPlan plan = plan_read(left, piece, threads, usable_cores(), light);
  // Over a few megabytes, helpers only where cores are free to run them: there each helper
  // saves little and waits for a core every piece. A large ledger keeps its helpers however
  // busy the machine is, since each of them still reads its share.
  if (!threads && plan.cores > 1 && left && *left < READ_HELPERS_NEED_FREE_CORES_BELOW_BYTES)
    plan = plan_read(left, piece, threads, cores_free(), light);
  piece = plan.cores == 1 ? std::min(plan.piece, READ_SOLO_PIECE_BYTES) : plan.piece;
  struct Slot {
    // Kept from piece to piece and never cleared: every byte used is read into it first.
    std::unique_ptr<char[]> buffer;
    std::size_t room = 0;
    LineChunk chunk;
    std::size_t whole = 0;  // bytes of whole lines at the buffer's start
  };
  Slot slots[READ_SLOTS];
  std::string rest;  // the unfinished line carried from one piece to the next
  std::atomic<std::size_t> next_take{0};
  // With a verifier whose work splits into parts, each part on a thread of its own; the last
  // part to finish a piece counts its rows.
  std::atomic<int> parts_left{0};
  // Last, so they are gone before anything their jobs touch.
  std::unique_ptr<Workers> workers;  // the lines of a piece
  std::unique_ptr<Workers> beside;   // the verifier's ordered stage
  Slot* hashing = nullptr;           // a piece whose lines the workers are on
  Slot* verifying = nullptr;         // the piece last handed to the verifier
  std::int64_t position = cache.end;
  LineVerifier* verifier = cache.checked.get();
  // The piece the workers finished: the digest so far (taken before they start on the next
  // piece), then its rows in order.
  auto settle = [&](Slot& slot) {
    cache.end += static_cast<std::int64_t>(slot.whole);
    if (hash.running()) {
      cache.digest = hash.digest();
      cache.hashed = hash.state();
    } else {
      cache.digest_known = false;
    }
  };
  // The tree on this thread and, with helpers, the verifier beside it on one of its own.
  auto order = [&](Slot& slot) {
    if (verifier != nullptr && workers->size() > 1) {
      beside->wait();
      if (beside->size() > 1) {
        parts_left = beside->size();
        const std::int64_t start = verifier->count();
        beside->start([&slot, &parts_left, verifier, start](int part) {
          slot.chunk.feed_verifier_part(verifier, part, start);
          if (parts_left.fetch_sub(1) == 1) verifier->parts_fed(static_cast<std::int64_t>(slot.chunk.lines()));
        });
      } else {
        beside->start([&slot, verifier](int) { slot.chunk.feed_verifier(verifier); });
      }
      verifying = &slot;
      slot.chunk.feed_tree(&cache.offsets, &cache.tree, &cache);
    } else {
      slot.chunk.feed_tree(&cache.offsets, &cache.tree, &cache);
      if (verifier != nullptr) slot.chunk.feed_verifier(verifier);
    }
    lines_read += static_cast<std::int64_t>(slot.chunk.lines());
  };
  std::int64_t first_leaf = cache.tree.size();  // the tree's place of the next piece's first line
  int turn = 0;
  while (fd >= 0) {
    Slot& slot = slots[turn];
    // The verifier takes one piece at a time, and each is handed over only once it is done with
    // the one before, so only the piece it was handed last can still be in its hands.
    if (verifying == &slot) {
      beside->wait();
      verifying = nullptr;
    }
    const std::size_t had = rest.size();
    if (slot.room < had + piece) {
      // With room for the usual line carried over beside the piece: a buffer made again for a
      // few more bytes is new memory whose every page the read then touches again.
      slot.room = had + piece + READ_CARRY_ROOM_BYTES;
      slot.buffer.reset(new char[slot.room]);
    }
    char* const data = slot.buffer.get();
    std::memcpy(data, rest.data(), had);
    std::size_t got = 0;
    while (got < piece) {
      const IoResult r = read_some(fd, data + had + got, piece - got);
      if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "cannot read the ledger");
      if (r.bytes == 0) break;
      got += r.bytes;
    }
    const std::string_view bytes(data, had + got);
    if (got == 0) break;  // the bytes after the last LF are in rest
    const std::size_t last_lf = bytes.rfind('\n');
    if (last_lf == std::string_view::npos && bytes.size() > MAX_ROW_BYTES + 1) {
      // No row is this long. What the workers and the verifier hold is finished first, so
      // that the file's digest goes on in order; the line is then read on to its LF, hashed
      // and dropped, and stands in the tree and before the verifier as its start alone.
      if (hashing != nullptr) {
        workers->wait();
        settle(*hashing);
        order(*hashing);
        hashing = nullptr;
      }
      if (beside) beside->wait();
      verifying = nullptr;
      MarkedHash line_hash = hash;
      LongLine line = pass_over(fd, bytes, line_hash);
      if (!line.ended) {
        // The file's unfinished last line: the caller keeps its start as the tail; only the
        // mark, when it falls inside it, is taken from the bytes read.
        hash.take_mark_of(line_hash);
        rest = line.stand_in();
        break;
      }
      hash = line_hash;
      std::string stand_in = line.stand_in();
      stand_in.push_back('\n');
      LineChunk chunk;
      chunk.reset(stand_in, position, !cache.treeless, verifier != nullptr, first_leaf,
                  verifier == nullptr || verifier->wants_chains());
      for (std::size_t t = 0; t < chunk.takes(); ++t) chunk.hash_take(t);
      chunk.feed_tree(&cache.offsets, &cache.tree, &cache);
      if (verifier != nullptr) chunk.feed_verifier(verifier);
      first_leaf += 1;
      lines_read += 1;
      position += line.length;
      cache.end += line.length;
      if (hash.running()) {
        cache.digest = hash.digest();
        cache.hashed = hash.state();
      } else {
        cache.digest_known = false;
      }
      rest = std::move(line.after);
      continue;
    }
    if (last_lf == std::string_view::npos) {
      rest.assign(bytes);  // a line longer than a piece: read on, into the same buffer grown
      continue;
    }
    slot.whole = last_lf + 1;
    rest.assign(bytes.substr(slot.whole));
    slot.chunk.reset(bytes.substr(0, slot.whole), position, !cache.treeless, verifier != nullptr, first_leaf,
                     verifier == nullptr || verifier->wants_chains());
    first_leaf += static_cast<std::int64_t>(slot.chunk.lines());
    position += static_cast<std::int64_t>(slot.whole);
    Slot* done = hashing;
    if (done != nullptr) {
      workers->wait();
      settle(*done);
    }
    if (!workers) {
      make_room(fd, cache, slot.chunk.lines(), slot.whole, position);
      // One core, or a ledger that ends within its first piece: everything on this thread.
      const int cores = got == piece ? plan.cores : 1;
      workers = std::make_unique<Workers>(cores > 1 ? cores : 0);
      // The verifier's parts each on a thread of their own when cores are left beside the
      // reading thread and the hashing; else all of it on one.
      const int parts = verifier != nullptr && verifier->takes_views() && cores > 3 ? verifier->parts() : 1;
      if (cores > 1) beside = std::make_unique<Workers>(parts);
    }
    next_take = 0;
    Slot* started = &slot;
    workers->start([&, started](int worker) {
      LineChunk& chunk = started->chunk;
      // One worker carries the file's digest on, in order, then joins the others.
      if (worker == 0 && (hash.running() || hash.mark_pending())) hash.update(chunk.bytes());
      const std::size_t n = chunk.takes();
      while (true) {
        const std::size_t t = next_take.fetch_add(1);
        if (t >= n) break;
        chunk.hash_take(t);
      }
    });
    if (!beside) {
      // On one thread the piece is hashed already: it is put in order now, and its buffer
      // and the state of its lines serve the next piece too.
      workers->wait();
      settle(slot);
      order(slot);
      continue;
    }
    hashing = started;
    if (done != nullptr) order(*done);  // while the workers are on the next piece
    // With no verifier beside this thread a piece is done with once the next is read, so
    // two buffers serve.
    turn = (turn + 1) % (verifier != nullptr ? READ_SLOTS : 2);
  }
  if (hashing != nullptr) {
    workers->wait();
    settle(*hashing);
    order(*hashing);
  }
  if (beside) beside->wait();
  return rest;
}

// The mark of where a read left off in the ledger open at fd (-1: none there). A last line
// longer than a row, its CR and its LF is not kept: no writer goes on from a ledger that ends
// in one (the tip's read refuses it), so its mark never matches, and the line is never held.
LeafCache::EndMark end_mark_of(int fd, const LeafCache& cache) {
  LeafCache::EndMark mark;
  if (fd < 0) return mark;
  const FileStatus st = status_of(fd);
  mark.file = true;
  mark.device = st.device;
  mark.inode = st.inode;
  if (!cache.offsets.empty()) {
    const std::int64_t from = cache.offsets.back();
    const std::int64_t length = cache.end - from;
    if (length > static_cast<std::int64_t>(MAX_ROW_BYTES) + 2) return mark;
    mark.last_line.resize(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < mark.last_line.size()) {
      const IoResult r = read_some_at(fd, mark.last_line.data() + got, mark.last_line.size() - got,
                                      from + static_cast<std::int64_t>(got));
      if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "cannot read the ledger");
      if (r.bytes == 0) return LeafCache::EndMark{};  // cut back already: a mark that never matches
      got += r.bytes;
    }
  }
  return mark;
}

// Whether the ledger open at fd is the file the cache was read from, with the cache's last
// line still where it was: then every byte before it is as it was read, as far as any writer
// that holds the lock can change it.
bool ends_as_marked(int fd, const LeafCache& cache) {
  const LeafCache::EndMark& mark = *cache.end_mark;
  if (cache.end == 0) return true;  // nothing read before: everything is read now
  if (fd < 0 || !mark.file || mark.last_line.empty() || mark.last_line.back() != '\n') return false;
  const LeafCache::EndMark now = end_mark_of(fd, cache);
  return now.file && now.device == mark.device && now.inode == mark.inode && now.last_line == mark.last_line;
}

const Tree& empty_tree() {
  static const Tree tree;
  return tree;
}

}  // namespace

std::pair<LeafCache*, std::optional<std::string>> StoreCore::refresh_core(int fd, const VerifierWanted* wanted,
                                                                          std::optional<std::int64_t> mark) {
  try {
    MarkedHash hash(mark, keep_ledger_digest);
    std::string piece;
    std::string held;  // the old bytes, kept only to feed a verifier built anew
    std::shared_ptr<LeafCache> cache = leaves_;
    const bool tree_wanted = wanted == nullptr || wanted->tree;
    // A writer's read under the lock after its read before it: on from the end mark, with no
    // digest of the bytes before.
    const bool from_mark = cache && read_before_lock && !cache->digest_known && cache->end_mark && !mark &&
                           !(cache->treeless && tree_wanted);
    // Within the very hold of the lock file the cache was last brought up to date under, only
    // this object has changed the ledger since, so the bytes it read are still those bytes:
    // the read goes on from their end and from the running digest over them instead of
    // hashing them again. A verifier that must be fed them anew, or a ledger now shorter,
    // takes the full read.
    std::int64_t size_now = 0;
    const bool same_hold =
        cache && !from_mark && holding_ && holding_lock_file_ && cache_hold_ == hold_serial_ && cache->digest_known &&
        keep_ledger_digest && !mark && !(cache->treeless && tree_wanted) && fd >= 0 &&
        (wanted == nullptr || (cache->checked && cache->checked_key == wanted->key &&
                               cache->checked->count() == static_cast<std::int64_t>(cache->offsets.size()))) &&
        size_of_open_file(fd, size_now) == 0 && size_now >= cache->end;
    if (same_hold) hash = MarkedHash(cache->hashed, cache->end);
    if (cache && !from_mark && (!cache->digest_known || !keep_ledger_digest || (cache->treeless && tree_wanted))) {
      // Without the digest of the bytes read before nothing shows they are unchanged, and a
      // cache with no tree has none to go on from, so everything is built again from the
      // first byte.
      cache.reset();
      leaves_.reset();
    }
    if (cache) {
      if (cache->partial) {
        if (!cache->treeless) cache->tree.truncate(cache->tree.size() - 1);
        cache->tail.clear();
        cache->partial = false;
      }
      if (cache->checked && cache->checked->count() != static_cast<std::int64_t>(cache->offsets.size()))
        cache->checked.reset();
      bool build_verifier = wanted != nullptr && (!cache->checked || cache->checked_key != wanted->key);
      if (build_verifier) cache->checked.reset();
      std::int64_t left = from_mark || same_hold ? 0 : cache->end;
      if (same_hold) {
        if (int e = seek_file(fd, cache->end); e != 0)
          throw std::system_error(e, std::generic_category(), "cannot read the ledger");
      }
      if (from_mark) {
        if (build_verifier || !ends_as_marked(fd, *cache)) {
          cache.reset();  // nothing was read from fd: it is still at the first byte
          leaves_.reset();
        } else if (fd >= 0) {
          if (int e = seek_file(fd, cache->end); e != 0)
            throw std::system_error(e, std::generic_category(), "cannot read the ledger");
        }
      }
      bool short_file = false;
      // Room for every old byte at once: growing it piece by piece would copy them again.
      if (build_verifier && left > 0) held.reserve(static_cast<std::size_t>(left));
      // Bytes hashed only to show they did not change need no room of their own: one small room
      // used again and again keeps the pages first touched few (a fresh megabyte per piece costs
      // more in page faults than hashing it).
      std::string room;
      if (!build_verifier && left > 0) room.resize(static_cast<std::size_t>(std::min<std::int64_t>(left, REHASH_ROOM)));
      while (left > 0) {
        std::size_t n = 0;
        if (build_verifier) {
          n = read_piece(fd, piece, std::min<std::int64_t>(left, LEDGER_PIECE_BYTES));
        } else if (fd >= 0) {
          const IoResult r =
              read_some(fd, room.data(), std::min<std::size_t>(room.size(), static_cast<std::size_t>(left)));
          if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "read");
          n = r.bytes;
        }
        if (n == 0) {
          short_file = true;
          break;
        }
        if (build_verifier) {
          hash.update(piece);
          held += piece;
        } else {
          hash.update(std::string_view(room.data(), n));
        }
        left -= static_cast<std::int64_t>(n);
      }
      if (!from_mark && (short_file || hash.digest() != cache->digest)) {
        // Some byte read before has changed: everything is built again from the first byte.
        cache.reset();
        leaves_.reset();
        held.clear();
        hash = MarkedHash(mark, keep_ledger_digest);
        if (fd >= 0)
          if (int e = rewind_file(fd); e != 0)
            throw std::system_error(e, std::generic_category(), "cannot read the ledger");
      }
    }
    if (!cache) {
      cache = std::make_shared<LeafCache>();
      cache->treeless = !tree_wanted;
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
    std::int64_t lines_read = 0;
    std::string buffer = read_rest(fd, *cache, hash, lines_read, read_threads, read_piece_bytes);
    head_stats_.leaves += lines_read;
    if (cache->checked) verify_stats_.rows += lines_read;
    if (!buffer.empty()) {
      hash.past_end(buffer);
      if (!cache->treeless) cache->tree.append(leaf_of(parse_line_body(buffer)));
      cache->partial = true;
      cache->tail = std::move(buffer);
      ++head_stats_.leaves;
    }
    if (read_before_lock && !cache->digest_known)
      cache->end_mark = end_mark_of(fd, *cache);
    else
      cache->end_mark.reset();
    if (holding_) cache_hold_ = hold_serial_;
    return {cache.get(), hash.mark_digest()};
  } catch (...) {
    leaves_.reset();  // a half-built cache is never used
    throw;
  }
}

std::shared_ptr<LeafCache> StoreCore::leaves_to_lend() {
  const std::shared_ptr<LeafCache>& cache = leaves_;
  if (!cache || cache->partial || cache->treeless) return nullptr;
  const UniqueFd fd = open_ledger_to_read(ledger_);
  if (!fd) return nullptr;
  std::int64_t size = 0;
  if (size_of_open_file(fd.get(), size) != 0 || size != cache->end) return nullptr;
  auto lent = std::make_shared<LeafCache>();
  lent->tree = cache->tree;
  lent->end = cache->end;
  lent->offsets = cache->offsets;
  lent->sealed = cache->sealed;
  lent->sealed_conflict = cache->sealed_conflict;
  // No digest goes with it: the borrower goes on from the end mark alone.
  lent->digest_known = false;
  lent->end_mark = end_mark_of(fd.get(), *lent);
  return lent;
}

void StoreCore::go_on_from(std::shared_ptr<LeafCache> lent) {
  keep_ledger_digest = false;
  read_before_lock = true;
  leaves_ = std::move(lent);
  // Read under no hold of this object's: the next hold reads on from the mark.
  cache_hold_ = 0;
  ns_looked_.reset();
}

LeafCache& StoreCore::refresh_cache(const VerifierWanted* wanted) {
  return *refresh_marked(wanted, std::nullopt).first;
}

std::pair<LeafCache*, std::optional<std::string>> StoreCore::refresh_marked(const VerifierWanted* wanted,
                                                                            std::optional<std::int64_t> mark) {
  UniqueFd fd;
  try {
    fd = open_ledger_to_read(ledger_);
  } catch (...) {  // a ledger that cannot be read, or is refused as not a plain file
    leaves_.reset();
    throw;
  }
  return refresh_core(fd ? fd.get() : -1, wanted, mark);
}

const Tree& StoreCore::refresh_leaves() { return refresh_cache().tree; }

const Tree& StoreCore::current_tree() {
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) {
    leaves_.reset();
    return empty_tree();
  }
  auto hold = locked();
  return refresh_leaves();
}

nlohmann::ordered_json StoreCore::head() { return current_tree().head(); }

nlohmann::ordered_json StoreCore::inclusion_proof(std::int64_t index) {
  const Tree& tree = current_tree();
  if (index < 0 || index >= tree.size())
    throw Refused("there is no row " + std::to_string(index) + ", the ledger has " + plural(tree.size(), "row"));
  return inclusion_proof_object(tree, index, tree.size());
}

nlohmann::ordered_json StoreCore::consistency_proof(std::int64_t old_size) {
  const Tree& tree = current_tree();
  if (old_size < 0 || old_size > tree.size())
    throw Refused("an old head of " + plural(old_size, "row") + " is larger than the ledger, which has " +
                  plural(tree.size(), "row"));
  return consistency_proof_object(tree, old_size, tree.size());
}

}  // namespace seal
