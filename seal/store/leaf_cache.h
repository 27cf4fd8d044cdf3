#pragma once
// The leaf cache a store object keeps between reads of its ledger: the tree of every line's
// leaf, where each complete line starts, and the SHA-256 of the bytes it was built from. A
// read hashes those bytes again and compares before it parses anything new, so a ledger
// rewritten, cut or replaced under the cache is noticed and the tree is built again from the
// first byte; otherwise only the lines added since are parsed.
//
// The verifier rides along: when a read asks for one, every new line is parsed once for its
// leaf and for the verifier both.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/plain_row.h"
#include "seal/ledger/row_view.h"
#include "seal/store/namespace_rows.h"
#include "seal/tree/hash_tree.h"

namespace seal {

// Lines are read and hashed in pieces of this many bytes at most.
inline constexpr std::size_t LEDGER_PIECE_BYTES = 1048576;
// The verifier is handed this many rows at a time.
inline constexpr std::size_t VERIFIER_BATCH_ROWS = 4096;

// One complete line as the verifier is handed it.
struct FedLine {
  Row row;                           // the row; for an unreadable line, its stand-in
  bool odd = false;                  // ends with CR, or is not in the fixed text form
  std::optional<std::string> chain;  // worked out from its "prev" and bytes; none without
                                     // a text "prev", and for an unreadable line
  bool unreadable = false;           // the line is not a row
};

// One complete line as a verifier that reads views is handed it: valid only during the call.
struct ViewLine {
  const RowView* row = nullptr;           // the row; for an unreadable line, its stand-in
  bool odd = false;                       // ends with CR, or is not in the fixed text form
  std::optional<std::string_view> chain;  // as in FedLine
  bool unreadable = false;                // the line is not a row
  // Judged on the line alone where it was read: a row of a known kind whose fields have the
  // types its kind gives and whose "chain" is the text of the chain above. False says only
  // that it was not judged so.
  bool sound_alone = false;
  // The row's facts where it is plain (PlainRow), worked out where it was read; null when
  // not worked out.
  const PlainRow* plain = nullptr;
};

// What rides along with the leaves: fed every complete line in order, in batches.
class LineVerifier {
 public:
  virtual ~LineVerifier() = default;
  // Rows fed so far.
  virtual std::int64_t count() const = 0;
  // start is the index of the batch's first row; it equals count().
  virtual void feed(std::vector<FedLine>& batch, std::int64_t start) = 0;
  // A verifier that reads rows as views over the bytes says so, and is fed through
  // feed_views instead, with no row copied out of the line.
  virtual bool takes_views() const { return false; }
  virtual void feed_views(std::span<const ViewLine> /*batch*/, std::int64_t /*start*/) {}
  // A verifier of views whose work on a row splits into parts that share nothing says how
  // many; then several threads may each feed the same rows to one part at once, each in row
  // order (feed_part), and after every part has taken a run of rows, one thread counts them
  // (parts_fed). Fed that way it finds exactly what feed_views finds.
  virtual int parts() const { return 1; }
  virtual void feed_part(int /*part*/, std::span<const ViewLine> /*batch*/, std::int64_t /*start*/) {}
  virtual void parts_fed(std::int64_t /*rows*/) {}
  // Whether it reads the chain worked out from each row's bytes (FedLine::chain,
  // ViewLine::chain and sound_alone); one that judges no chain spares the read that hashing.
  virtual bool wants_chains() const { return true; }
};

// A read that wants a verifier: what it is built for, and how to build one from row 0.
struct VerifierWanted {
  std::string key;
  std::function<std::unique_ptr<LineVerifier>()> make;
  // False: the caller reads nothing of the tree after this read, which then builds none when
  // it builds the cache from the first byte (LeafCache::treeless).
  bool tree = true;
};

struct LeafCache {
  Tree tree;                          // one leaf per line read, the cut-off last line included
  std::int64_t end = 0;               // where the last complete line ends
  Digest digest = sha256("");         // SHA-256 of the first `end` bytes
  Sha256 hashed;                      // the running hash digest finished, while digest_known
  bool digest_known = true;           // false for a read that did not keep it
  bool partial = false;               // the tree's last leaf is that of a cut-off last line
  std::vector<std::int64_t> offsets;  // where each complete line starts
  std::string tail;                   // the cut-off last line's bytes, empty when none
  std::unique_ptr<LineVerifier> checked;
  std::string checked_key;
  // Built by reads that wanted no tree: the tree is empty and never handed out, and the
  // first read that wants one builds the whole cache again from the first byte.
  bool treeless = false;
  // What the complete lines read so far say of the store's namespace, kept so that asking
  // it again reads only the rows added since: the namespace in force, or the first row that
  // made the ledger say two things about it (its field and sentence).
  std::optional<SealedNamespace> sealed;
  std::optional<std::pair<std::string, std::string>> sealed_conflict;
  // Where a read that keeps no digest left off, for a writer that reads before it takes the
  // lock (StoreCore::read_before_lock): the ledger file it read and the bytes of its last complete
  // line, with its LF (empty when it read none, or when that line is longer than a row, which
  // no writer goes on from).
  struct EndMark {
    bool file = false;  // there was a ledger file
    std::uint64_t device = 0, inode = 0;
    std::string last_line;
  };
  std::optional<EndMark> end_mark;
};

// Work counters on a store: cache builds from the first byte, and leaves added.
struct HeadStats {
  std::int64_t rebuilds = 0;
  std::int64_t leaves = 0;
};
// Verifiers built from row 0, and complete rows fed to them.
struct VerifyStats {
  std::int64_t rebuilds = 0;
  std::int64_t rows = 0;
};

// The leaf of a line as read: over its text without "chain", or over an unreadable line's
// stand-in.
Digest leaf_of(const LineRead& read);

// Feeds whole lines (bytes ending in LF; a last piece without one is ignored): each is
// parsed once; with offsets and tree, its start (position plus its place in bytes) and its
// leaf are added; with a verifier, the line goes to it in batches. Returns the count of lines.
std::int64_t feed_lines(LineVerifier* verifier, std::string_view bytes, std::int64_t position,
                        std::vector<std::int64_t>* offsets = nullptr, Tree* tree = nullptr);

}  // namespace seal
