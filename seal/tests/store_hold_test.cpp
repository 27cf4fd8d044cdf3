// The steps that need the store's lock take its hold: a hold of another store is a bug, never
// a refusal, and nothing is written.
#include <gtest/gtest.h>

#include "seal/ledger/ledger_row.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

TEST_F(StoreTest, AStepGivenAnotherStoresHoldIsABugAndWritesNothing) {
  store().write("a.md", "one");
  const std::string before = ledger_text();
  StoreCore other(scratch_.path() / "other", [this] { return now_; });
  const StoreCore::Hold wrong = other.locked();
  NewRow row(RowKind::pause, store().now_ts());
  row.set("reason", "a break");
  try {
    store().append(wrong, row);
    FAIL() << "appended under another store's hold";
  } catch (const std::invalid_argument& e) {
    FAIL() << "a bug reported as a refusal: " << e.what();
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("ran without its lock's hold"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ledger_text(), before);
}

}  // namespace
}  // namespace seal::testing
