// When a round skips its pin: only for a paused store with rows that has sealed no
// namespace; a ledger that names two counts as sealed. The answer is the same on a store
// object that has read its ledger before and one that has not.
#include <gtest/gtest.h>

#include "seal/ledger/text_form.h"
#include "seal/runner/witness_round.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

class PinSkip : public StoreTest {
 protected:
  // The rows written as a ledger, each chained to the one before it.
  void ledger_of(std::vector<Row> rows) {
    std::string text;
    std::string prev = GENESIS;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i]["seq"] = i;
      rows[i]["prev"] = prev;
      rows[i]["ts"] = "2026-10-17T08:00:0" + std::to_string(i) + ".000000Z";
      rows[i]["chain"] = chain_of(rows[i]);
      prev = rows[i]["chain"].get<std::string>();
      text += canonical(rows[i]) + "\n";
    }
    std::filesystem::create_directories(store_root());
    write_text(store_root() / "ledger.jsonl", text);
  }
};

Row pause_row() { return Row{{"kind", "pause"}, {"reason", "quiet"}}; }
Row pause_naming(const std::string& ns) {
  Row row = pause_row();
  row["namespace"] = ns;
  return row;
}
Row resume_row() { return Row{{"kind", "resume"}, {"reason", "back"}}; }

TEST_F(PinSkip, OnlyAPausedStoreWithRowsAndNoNamespaceSkips) {
  const std::string sentence =
      "pin: skipped, the store is paused and has sealed no namespace yet, so there is no name to pin it under; the "
      "first round after it is resumed seals one and pins";
  struct Case {
    const char* what;
    std::vector<Row> rows;
    bool skips;
  };
  const std::vector<Case> cases = {
      {"paused, no namespace", {pause_row()}, true},
      {"resumed, no namespace", {pause_row(), resume_row()}, false},
      {"paused, a namespace sealed", {pause_naming("alpha"), resume_row(), pause_row()}, false},
      {"paused, two namespaces named", {pause_naming("alpha"), resume_row(), pause_naming("beta")}, false},
  };
  for (const Case& c : cases) {
    store_.reset();
    ledger_of(c.rows);
    // A fresh store object, then the same one again with its leaves read.
    const std::optional<std::string> cold = pin_skipped(store());
    {
      const StoreCore::Hold hold = store().locked();
      store().refresh_leaves();
    }
    const std::optional<std::string> warm = pin_skipped(store());
    EXPECT_EQ(cold.has_value(), c.skips) << c.what;
    EXPECT_EQ(warm, cold) << c.what;
    if (c.skips) {
      EXPECT_EQ(cold.value_or(""), sentence) << c.what;
    }
  }
  // No ledger at all, and an empty one, never skip.
  store_.reset();
  std::filesystem::remove(store_root() / "ledger.jsonl");
  EXPECT_FALSE(pin_skipped(store()));
  write_text(store_root() / "ledger.jsonl", "");
  EXPECT_FALSE(pin_skipped(store()));
}

}  // namespace
}  // namespace seal::testing
