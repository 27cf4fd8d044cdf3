// How a read of the ledger is cut up by the bytes it has left: pieces and threads grow with
// the file up to what the caller allows, a caller's own thread count always holds, and a file
// of unknown size is read as before, in the largest pieces on every core.
#include "seal/store/read_plan.h"

#include <gtest/gtest.h>

namespace seal::testing {
namespace {

TEST(ReadPlanTest, PiecesAndThreadsGrowWithTheBytesLeft) {
  constexpr std::size_t MIB = 1048576;
  struct Case {
    const char* name;
    std::optional<std::int64_t> left;
    std::size_t piece_most;
    std::optional<int> threads;
    int usable;
    ReadPlan want;
    bool tree = false;
  };
  const Case cases[] = {
      {"empty file", 0, MIB, {}, 8, {65536, 1}},
      {"a thousand rows", 300000, MIB, {}, 8, {65536, 1}},
      {"just under the threaded size", 1048575, MIB, {}, 8, {65536, 1}},
      {"at the threaded size: a helper for every half mebibyte", 1048576, MIB, {}, 8, {65536, 2}},
      {"ten thousand rows", 3000000, MIB, {}, 8, {188416, 5}},
      {"up to the cores", 8388608, MIB, {}, 8, {524288, 8}},
      {"building the tree: one thread further", 12582911, MIB, {}, 8, {786432, 1}, true},
      {"building the tree, at its threaded size", 12582912, MIB, {}, 8, {786432, 8}, true},
      {"building the tree, threads given", 3000, MIB, 4, 8, {65536, 4}, true},
      {"a hundred thousand rows: every core", 30000000, MIB, {}, 8, {MIB, 8}},
      {"a million rows", 300000000, MIB, {}, 8, {MIB, 8}},
      {"one core", 300000000, MIB, {}, 1, {MIB, 1}},
      {"the caller's small piece holds", 3000, 300, 4, 8, {300, 4}},
      {"the caller's threads hold over a small file", 3000, MIB, 4, 8, {65536, 4}},
      {"size not known", std::nullopt, MIB, {}, 8, {MIB, 8}},
      {"size not known, threads given", std::nullopt, 300, 2, 8, {300, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadPlan got = plan_read(c.left, c.piece_most, c.threads, c.usable, c.tree);
    EXPECT_EQ(got.piece, c.want.piece);
    EXPECT_EQ(got.cores, c.want.cores);
  }
}

}  // namespace
}  // namespace seal::testing
