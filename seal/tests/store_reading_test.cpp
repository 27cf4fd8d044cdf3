// The tree head and proofs over the ledger as it is now, and the leaf cache under them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ledger_vectors.h"
#include "seal/core/refused.h"
#include "seal/platform/link_safety.h"
#include "seal/tree/proofs.h"
#include "seal/verify/verify.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace vectors;

class StoreReading : public StoreTest {
 protected:
  void put_ledger(const std::string& text) {
    std::filesystem::create_directories(store_root());
    write_text(store_root() / "ledger.jsonl", text);
  }
  Json head() { return Json(store().head()); }
  Json head_of(std::int64_t size, const std::string& root) { return Json{{"size", size}, {"root", root}}; }
};

TEST_F(StoreReading, MissingFolderGivesTheEmptyHeadAndMakesNothing) {
  EXPECT_EQ(head(), head_of(0, EMPTY_ROOT));
  EXPECT_FALSE(std::filesystem::exists(store_root()));
  EXPECT_FALSE(std::filesystem::exists(locks_.folder()));  // no lock was taken either
  EXPECT_EQ(refusal([&] { store().inclusion_proof(0); }), "there is no row 0, the ledger has 0 rows");
  EXPECT_FALSE(std::filesystem::exists(store_root()));
}

TEST_F(StoreReading, HeadMatchesRootsWorkedOutIndependently) {
  std::filesystem::create_directories(store_root());
  EXPECT_EQ(head(), head_of(0, EMPTY_ROOT));  // folder, no ledger
  put_ledger("");
  EXPECT_EQ(head(), head_of(0, EMPTY_ROOT));
  put_ledger(lines(1));
  EXPECT_EQ(head(), head_of(1, ROOT_1));
  put_ledger(lines(2));
  EXPECT_EQ(head(), head_of(2, ROOT_2));
  put_ledger(lines(3));
  EXPECT_EQ(head(), head_of(3, ROOT_3));
  put_ledger(lines(3) + "not json at all\n");
  EXPECT_EQ(head(), head_of(4, ROOT_3_AND_BAD_LINE));
}

TEST_F(StoreReading, ProofsUnderTheHeadCheckOut) {
  put_ledger(lines(3));
  for (std::int64_t i = 0; i < 3; ++i) {
    Json p = Json(store().inclusion_proof(i));
    EXPECT_EQ(p["root"], ROOT_3);
    EXPECT_TRUE(verify_inclusion_json(p["leaf"], p["index"], p["size"], p["root"], p["proof"])) << i;
  }
  EXPECT_EQ(store().inclusion_proof(0).begin().key(), "index");  // key order as printed
  EXPECT_EQ(Json(store().inclusion_proof(0))["leaf"], ROOT_1);   // a one-row tree's root is its leaf
  EXPECT_EQ(refusal([&] { store().inclusion_proof(3); }), "there is no row 3, the ledger has 3 rows");
  EXPECT_EQ(refusal([&] { store().inclusion_proof(-1); }), "there is no row -1, the ledger has 3 rows");

  for (auto [old_size, old_root] : {std::pair{1, ROOT_1}, {2, ROOT_2}, {3, ROOT_3}}) {
    Json c = Json(store().consistency_proof(old_size));
    EXPECT_EQ(c["new_size"], 3);
    EXPECT_EQ(c["new_root"], ROOT_3);
    EXPECT_TRUE(verify_consistency_json(old_size, old_root, c["new_size"], c["new_root"], c["proof"])) << old_size;
  }
  EXPECT_EQ(Json(store().consistency_proof(3))["proof"], Json::array());
  EXPECT_EQ(refusal([&] { store().consistency_proof(4); }),
            "an old head of 4 rows is larger than the ledger, which has 3 rows");
  EXPECT_EQ(refusal([&] { store().consistency_proof(-1); }),
            "an old head of -1 rows is larger than the ledger, which has 3 rows");
}

TEST_F(StoreReading, AppendsAreReadWithoutRebuilding) {
  put_ledger(lines(1));
  EXPECT_EQ(head(), head_of(1, ROOT_1));
  EXPECT_EQ(store().head_stats().rebuilds, 1);
  EXPECT_EQ(store().head_stats().leaves, 1);
  put_ledger(lines(3));  // the same first row, two more after it
  EXPECT_EQ(head(), head_of(3, ROOT_3));
  EXPECT_EQ(store().head_stats().rebuilds, 1);
  EXPECT_EQ(store().head_stats().leaves, 3);
  EXPECT_EQ(store().leaves()->offsets, (std::vector<std::int64_t>{0, static_cast<std::int64_t>(LINES[0].size() + 1),
                                                                  static_cast<std::int64_t>(lines(2).size())}));
}

// A ledger long enough that its tree is joined from subtrees hashed on the workers: whatever
// the piece size, the number of threads and where a later read starts, the head and the proofs
// are those worked out from every line's leaf alone (the general reader's leaf, and the root
// and paths over a plain list of leaves).
TEST_F(StoreReading, TreesJoinedFromSubtreesMatchTheLeavesOneByOne) {
  std::vector<std::string> rows;
  for (int i = 0; i < 333; ++i) {
    if (i == 70)
      rows.push_back(R"({ "n": 70})");  // not in the fixed form: the general reader's leaf
    else if (i == 200)
      rows.push_back("not json at all");
    else
      rows.push_back(R"({"chain":"c)" + std::to_string(i) + R"(","n":)" + std::to_string(i) + R"(,"path":"notes/)" +
                     std::string(static_cast<std::size_t>(i % 13), 'x') + R"(.md"})");
  }
  std::vector<Digest> leaves;
  for (const std::string& row : rows) leaves.push_back(leaf_of(parse_line_body(row)));
  const auto text_of = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += rows[i] + "\n";
    return text;
  };
  for (const std::size_t first : {std::size_t{0}, std::size_t{64}, std::size_t{131}}) {
    for (const int threads : {1, 3}) {
      for (const std::size_t piece : {std::size_t{97}, std::size_t{1500}, std::size_t{4096}, LEDGER_PIECE_BYTES}) {
        SCOPED_TRACE("first read " + std::to_string(first) + " rows, " + std::to_string(threads) +
                     " threads, pieces of " + std::to_string(piece));
        StoreCore reader(store_root());
        reader.read_threads = threads;
        reader.read_piece_bytes = piece;
        if (first > 0) {
          put_ledger(text_of(first));
          ASSERT_EQ(Json(reader.head())["root"], root(std::span<const Digest>(leaves.data(), first)));
        }
        put_ledger(text_of(rows.size()));
        const Json got = Json(reader.head());
        ASSERT_EQ(got["size"], rows.size());
        ASSERT_EQ(got["root"], root(std::span<const Digest>(leaves)));
        for (const std::int64_t i : {0, 63, 64, 70, 127, 128, 200, 255, 256, 332})
          ASSERT_EQ(Json(reader.inclusion_proof(i))["proof"], inclusion_proof(std::span<const Digest>(leaves), i)) << i;
        for (const std::int64_t old : {1, 64, 100, 256, 333})
          ASSERT_EQ(Json(reader.consistency_proof(old))["proof"],
                    consistency_proof(std::span<const Digest>(leaves), old))
              << old;
      }
    }
  }
}

TEST_F(StoreReading, ARewriteOfAnEarlyRowBetweenTwoReadsIsNoticed) {
  // Real writes, then one byte of row 0 changed in place: same length, same later rows.
  store().write("a.md", "one");
  store().write("b.md", "two");
  store().write("c.md", "three");
  const Json before = head();
  EXPECT_EQ(store().head_stats().rebuilds, 1);
  std::string text = ledger_text();
  const std::size_t at = text.find("\"a.md\"") + 1;
  text[at] = 'x';
  write_text(store_root() / "ledger.jsonl", text);

  const Json after = head();
  EXPECT_EQ(store().head_stats().rebuilds, 2);
  EXPECT_EQ(after["size"], 3);
  EXPECT_NE(after["root"], before["root"]);
  StoreCore fresh(store_root());
  EXPECT_EQ(Json(fresh.head()), after);  // exactly what a reader with no cache sees

  // Cut back to one row and grown again to three: the same length read before, other bytes.
  write_text(store_root() / "ledger.jsonl", text.substr(0, text.find('\n') + 1));
  EXPECT_EQ(head()["size"], 1);
  write_text(store_root() / "ledger.jsonl", text);
  EXPECT_EQ(head(), after);
  // A ledger removed under the cache reads as empty.
  std::filesystem::remove(store_root() / "ledger.jsonl");
  EXPECT_EQ(head(), head_of(0, EMPTY_ROOT));
}

TEST_F(StoreReading, ACutOffLastLineCountsOnceUntilMended) {
  put_ledger(lines(2) + LINES[2]);  // no line ending on the last row yet
  EXPECT_EQ(head(), head_of(3, ROOT_3));
  EXPECT_TRUE(store().leaves()->partial);
  EXPECT_EQ(store().leaves()->offsets.size(), 2u);
  put_ledger(lines(3));  // the write finished
  EXPECT_EQ(head(), head_of(3, ROOT_3));
  EXPECT_FALSE(store().leaves()->partial);
  EXPECT_EQ(store().head_stats().rebuilds, 1);
  EXPECT_EQ(store().head_stats().leaves, 4);  // two, the provisional one, the finished one
}

TEST_F(StoreReading, AMarkDigestCoversTheFirstBytesAskedFor) {
  put_ledger(lines(2) + "cut");
  auto fd = open_to_read(store_root() / "ledger.jsonl");
  const std::string all = lines(2) + "cut";
  for (std::int64_t mark : {std::int64_t{0}, std::int64_t{5}, static_cast<std::int64_t>(lines(1).size()),
                            static_cast<std::int64_t>(all.size())}) {
    ::lseek(fd.get(), 0, SEEK_SET);
    auto [cache, digest] = store().refresh_core(fd.get(), nullptr, mark);
    EXPECT_EQ(digest, sha256_hex(all.substr(0, static_cast<std::size_t>(mark)))) << mark;
    EXPECT_EQ(cache->tree.size(), 3);
  }
  ::lseek(fd.get(), 0, SEEK_SET);
  EXPECT_EQ(store().refresh_core(fd.get(), nullptr, static_cast<std::int64_t>(all.size() + 1)).second, std::nullopt);
}

// A store object that keeps no digest of what it read gives the same heads and marks; its
// next read cannot trust the bytes it read before and builds the tree again from the first.
TEST_F(StoreReading, AReadKeepingNoDigestAnswersAlikeAndIsBuiltAgainNextTime) {
  store().write("a.md", "one");
  store().write("b.md", "two");
  StoreCore once(store_root());
  once.keep_ledger_digest = false;
  EXPECT_EQ(Json(once.head()), head());
  EXPECT_EQ(once.head_stats().rebuilds, 1);
  store().write("c.md", "three");
  EXPECT_EQ(Json(once.head()), head());
  EXPECT_EQ(once.head_stats().rebuilds, 2);
  EXPECT_EQ(once.leaves()->offsets, store().leaves()->offsets);

  const std::string all = ledger_text() + "cut";
  put_ledger(all);
  auto fd = open_to_read(store_root() / "ledger.jsonl");
  for (std::int64_t mark : {std::int64_t{0}, std::int64_t{5}, static_cast<std::int64_t>(all.find('\n') + 1),
                            static_cast<std::int64_t>(all.size())}) {
    ::lseek(fd.get(), 0, SEEK_SET);
    auto [cache, digest] = once.refresh_core(fd.get(), nullptr, mark);
    EXPECT_EQ(digest, sha256_hex(all.substr(0, static_cast<std::size_t>(mark)))) << mark;
    EXPECT_EQ(cache->tree.size(), 4);
  }
}

// A store object that keeps no digest reads the ledger as it is now every time, however the
// bytes it read before were changed: its heads and its verify match a fresh object's.
TEST_F(StoreReading, AReadKeepingNoDigestSeesTheLedgerChangedBetweenReads) {
  std::string same_length = lines(3);
  same_length.replace(same_length.find("a.md"), 4, "x.md");  // row 0 changed, not one byte more
  struct Change {
    const char* what;
    std::string ledger;
    std::optional<std::string> root;  // where one was worked out independently
  };
  const std::vector<Change> changes = {
      {"a byte of row 0, same length", same_length, std::nullopt},
      {"cut back to two rows", lines(2), ROOT_2},
      {"a line that is not a row added", lines(3) + "not json at all\n", ROOT_3_AND_BAD_LINE},
      {"back as it was", lines(3), ROOT_3},
  };
  put_ledger(lines(3));
  StoreCore once(store_root());
  once.keep_ledger_digest = false;
  EXPECT_EQ(Json(once.head()), head_of(3, ROOT_3));
  const Problems first = verify(once);
  for (const Change& c : changes) {
    put_ledger(c.ledger);
    StoreCore fresh(store_root());
    const Json expected = Json(fresh.head());
    if (c.root) {
      EXPECT_EQ(expected["root"], *c.root) << c.what;
    }
    EXPECT_EQ(Json(once.head()), expected) << c.what;
    EXPECT_EQ(verify(once), verify(fresh)) << c.what;
  }
  put_ledger(same_length);
  EXPECT_NE(verify(once), first);  // the changed row is judged, not the verifier kept from before
}

// A verifier that records what it was fed, to show each line is handed over once, in order.
class Recorder : public LineVerifier {
 public:
  explicit Recorder(std::vector<FedLine>* seen) : seen_(seen) {}
  std::int64_t count() const override { return count_; }
  void feed(std::vector<FedLine>& batch, std::int64_t start) override {
    EXPECT_EQ(start, count_);
    for (auto& line : batch) seen_->push_back(line);
    count_ += static_cast<std::int64_t>(batch.size());
  }

 private:
  std::vector<FedLine>* seen_;
  std::int64_t count_ = 0;
};

TEST_F(StoreReading, AVerifierRidesAlongAndIsRebuiltFromTheBytesAlreadyRead) {
  std::vector<FedLine> seen;
  VerifierWanted wanted{"setting", [&] { return std::make_unique<Recorder>(&seen); }};
  put_ledger(LINES[0] + "\r\n" + LINES[1] + "\n");
  store().refresh_leaves();  // leaves only
  EXPECT_EQ(store().verify_stats().rebuilds, 0);
  {
    auto fd = open_to_read(store_root() / "ledger.jsonl");
    store().refresh_core(fd.get(), &wanted);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].odd);  // CR before the LF
  EXPECT_FALSE(seen[1].odd);
  EXPECT_EQ(seen[1].chain, "52849814f9689bdab52820b9b3602b63");
  EXPECT_EQ(store().head_stats().rebuilds, 1);  // the leaves were not built again
  EXPECT_EQ(store().verify_stats().rows, 2);

  put_ledger(LINES[0] + "\r\n" + LINES[1] + "\n" + LINES[2] + "\n" + "{\"cut");
  {
    auto fd = open_to_read(store_root() / "ledger.jsonl");
    store().refresh_core(fd.get(), &wanted);
  }
  ASSERT_EQ(seen.size(), 3u);  // only the new complete row; the cut-off line is never fed
  EXPECT_EQ(store().verify_stats().rebuilds, 1);
  EXPECT_EQ(store().verify_stats().rows, 3);
}

TEST_F(StoreReading, AFailedReadDropsTheCache) {
  put_ledger(lines(2));
  head();
  ASSERT_NE(store().leaves(), nullptr);
  std::filesystem::remove(store_root() / "ledger.jsonl");
  std::filesystem::create_directory(store_root() / "ledger.jsonl");  // refused: not a plain file
  EXPECT_THROW(store().refresh_leaves(), Refused);
  EXPECT_EQ(store().leaves(), nullptr);
}

}  // namespace
}  // namespace seal::testing
