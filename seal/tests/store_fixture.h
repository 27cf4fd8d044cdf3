#pragma once
// A store in a fresh folder with a clock the test sets, its lock kept inside the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"

namespace seal::testing {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : locks_(scratch_.path()) {}

  // The store's own folder is "store" inside the scratch folder, so its namespace made from
  // the folder's name is "store".
  std::filesystem::path store_root() const { return scratch_.path() / "store"; }
  StoreCore& store() {
    if (!store_) store_.emplace(store_root(), [this] { return now_; });
    return *store_;
  }
  void set_time(const std::string& ts) { now_ = parse_ts(ts); }
  void advance(std::chrono::microseconds by) { now_ += by; }

  std::string ledger_text() const { return read_text(store_root() / "ledger.jsonl"); }
  std::vector<Row> rows() const {
    std::vector<Row> out;
    std::string text = ledger_text();
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t lf = text.find('\n', from);
      if (lf == std::string::npos) lf = text.size();
      out.push_back(parse_line_body(std::string_view(text).substr(from, lf - from)).row);
      from = lf + 1;
    }
    return out;
  }
  // Every row's prev is the chain before it and every chain holds.
  void expect_intact_chain() const {
    std::string prev = GENESIS;
    auto all = rows();
    for (std::size_t i = 0; i < all.size(); ++i) {
      ASSERT_FALSE(all[i].contains("_unreadable")) << i;
      EXPECT_EQ(all[i]["prev"], prev) << i;
      EXPECT_EQ(all[i]["chain"], chain_of(all[i])) << i;
      EXPECT_EQ(all[i]["seq"], i) << i;
      prev = all[i]["chain"].get<std::string>();
    }
  }
  template <class F>
  std::string refusal(F&& f) {
    try {
      f();
    } catch (const std::invalid_argument& e) {
      // The whole sentence: what() ends at a NUL the sentence may hold.
      if (const auto* refused = dynamic_cast<const Error*>(&e)) return refused->sentence();
      return e.what();
    }
    return "(no refusal)";
  }

  ScratchFolder scratch_;
  LocksKeptIn locks_;
  Moment now_ = parse_ts("2026-10-17T09:00:00.000000Z");
  std::optional<StoreCore> store_;
};

}  // namespace seal::testing
