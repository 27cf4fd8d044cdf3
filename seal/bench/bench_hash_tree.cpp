// The hash tree on ledger-sized inputs: hashing rows into leaves, growing the tree, heads and
// proofs over a large tree, the proof checks, and resuming from a frontier.
#include <benchmark/benchmark.h>

#include "seal/tree/frontier.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"

namespace {

using namespace seal;

// A row text of about the size the store writes.
std::string row_text(std::int64_t i) {
  return R"({"kind":"write","path":"notes/memory/)" + std::to_string(i) +
         R"(.md","prev":"0123456789abcdef0123456789abcdef","seq":)" + std::to_string(i) +
         R"(,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","size":1234,"ts":"2025-01-02T03:04:05.678901Z"})";
}

// Leaf i depends only on i, so one shared vector serves every benchmark and each leaf is hashed
// once. The result can hold more than n leaves, since an earlier call may have asked for more, so
// a caller that needs exactly n must cut it. A later call for a larger n can move the storage and
// leave older spans dangling.
const std::vector<Digest>& leaves(std::size_t n) {
  static std::vector<Digest> all;
  while (all.size() < n) all.push_back(leaf_bytes(row_text(static_cast<std::int64_t>(all.size()))));
  return all;
}

const Tree& big_tree() {
  // Built on the first call with 1 << 20 = 1,048,576 leaves. Callers fetch it before their timed
  // loop, so the build stays out of their figures.
  static const Tree tree(leaves(1 << 20));
  return tree;
}

void BM_LeafOfRow(benchmark::State& state) {
  const std::string text = row_text(123456);
  for (auto _ : state) benchmark::DoNotOptimize(leaf_bytes(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LeafOfRow);

void BM_NodeHash(benchmark::State& state) {
  // Both digests are made before the loop, so only the joining hash is timed.
  const Digest a = leaf_bytes("a"), b = leaf_bytes("b");
  for (auto _ : state) benchmark::DoNotOptimize(node_hash(a, b));
}
BENCHMARK(BM_NodeHash);

void BM_GrowTree(benchmark::State& state) {
  const auto& l = leaves(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The span holds the tree to the size asked for even if the shared vector has grown longer. A
    // fresh tree each iteration means its destruction is timed too.
    Tree tree(std::span<const Digest>(l.data(), static_cast<std::size_t>(state.range(0))));
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GrowTree)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_RootOfLeafList(benchmark::State& state) {
  const auto& l = leaves(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(root_digest(std::span<const Digest>(l.data(), static_cast<std::size_t>(state.range(0)))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RootOfLeafList)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_HeadOfBigTree(benchmark::State& state) {
  const Tree& tree = big_tree();
  // 1,048,576 - 12,345 = 1,036,231, an earlier size that is not a power of two.
  std::int64_t size = tree.size() - 12345;
  for (auto _ : state) benchmark::DoNotOptimize(tree.root(size));
}
BENCHMARK(BM_HeadOfBigTree);

void BM_InclusionProofOfBigTree(benchmark::State& state) {
  const Tree& tree = big_tree();
  // Leaf 777777 lies inside the 1,048,573 leaves the proof covers.
  for (auto _ : state) benchmark::DoNotOptimize(tree.inclusion_proof(777777, tree.size() - 3));
}
BENCHMARK(BM_InclusionProofOfBigTree);

void BM_ConsistencyProofOfBigTree(benchmark::State& state) {
  const Tree& tree = big_tree();
  for (auto _ : state) benchmark::DoNotOptimize(tree.consistency_proof(654321, tree.size() - 3));
}
BENCHMARK(BM_ConsistencyProofOfBigTree);

void BM_VerifyInclusion(benchmark::State& state) {
  const Tree& tree = big_tree();
  const std::int64_t n = tree.size() - 3;
  const auto proof = tree.inclusion_proof(777777, n);
  // The root must be taken at the same n as the proof, because the check ties the two together.
  const std::string leaf = tree.leaf(777777), root = tree.root(n);
  for (auto _ : state) benchmark::DoNotOptimize(verify_inclusion(leaf, 777777, n, root, proof));
}
BENCHMARK(BM_VerifyInclusion);

void BM_VerifyConsistency(benchmark::State& state) {
  const Tree& tree = big_tree();
  const std::int64_t n = tree.size() - 3;
  const auto proof = tree.consistency_proof(654321, n);
  // One root for each end of the proof: a at the older size 654321, b at n.
  const std::string a = tree.root(654321), b = tree.root(n);
  for (auto _ : state) benchmark::DoNotOptimize(verify_consistency(654321, a, n, b, proof));
}
BENCHMARK(BM_VerifyConsistency);

void BM_ResumeFromFrontierAndGrow(benchmark::State& state) {
  const Tree& tree = big_tree();
  // Start is 1,047,576, which leaves exactly 1,000 leaves to append in each iteration.
  const std::int64_t start = tree.size() - 1000;
  const auto nodes = tree.frontier(start);
  const auto& l = leaves(static_cast<std::size_t>(tree.size()));
  for (auto _ : state) {
    // Appending changes the resumed tree, so each iteration starts again from the same saved
    // nodes.
    FrontierTree resumed(start, nodes);
    // Leaf i goes in at position i, continuing where the frontier stopped.
    for (std::int64_t i = start; i < tree.size(); ++i) resumed.append(l[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(resumed.root());
  }
}
BENCHMARK(BM_ResumeFromFrontierAndGrow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
