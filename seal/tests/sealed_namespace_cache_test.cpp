// The namespace a store seals, read from its leaf cache: the same answer as a read of the
// whole ledger, and a store object that has read its ledger reads only the rows added since.
#include <gtest/gtest.h>

#include "seal/store/namespace_rows.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

class SealedNamespaceCache : public StoreTest {};

TEST_F(SealedNamespaceCache, AWarmStoreReadsOnlyTheRowsAddedSince) {
  store().write("a.md", "one");
  store().write("b.md", "two");
  {
    auto hold = store().locked();
    const auto sealed = sealed_namespace(store());
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->name, sealed_namespace(store().ledger())->name);
    EXPECT_EQ(sealed->row, sealed_namespace(store().ledger())->row);
  }
  const std::int64_t leaves = store().head_stats().leaves;
  {
    auto hold = store().locked();
    EXPECT_EQ(sealed_namespace(store())->name, "store");
  }
  EXPECT_EQ(store().head_stats().leaves, leaves);  // nothing read again
  EXPECT_EQ(store().head_stats().rebuilds, 1);
  store().write("c.md", "three");
  auto hold = store().locked();
  EXPECT_EQ(sealed_namespace(store())->name, "store");
  EXPECT_EQ(store().head_stats().leaves, leaves + 1);
}

TEST_F(SealedNamespaceCache, ALedgerThatNamesTwoIsRefusedAlikeAndACutLineCounts) {
  const std::string first =
      R"({"chain":"x","namespace":"one","prev":"00000000000000000000000000000000","ts":"2026-10-17T09:00:00.000000Z"})";
  const std::string second = R"({"chain":"y","namespace":"two","prev":"x","ts":"2026-10-17T09:00:01.000000Z"})";
  std::filesystem::create_directories(store_root());
  write_text(store_root() / "ledger.jsonl", first + "\n" + second);  // the second line cut off
  auto hold = store().locked();
  std::string whole, cached;
  try {
    sealed_namespace(store().ledger());
  } catch (const SwitchError& e) {
    whole = e.what();
  }
  try {
    sealed_namespace(store());
  } catch (const SwitchError& e) {
    cached = e.what();
  }
  EXPECT_FALSE(whole.empty());
  EXPECT_EQ(cached, whole);
}

}  // namespace
}  // namespace seal::testing
