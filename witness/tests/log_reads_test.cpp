// Checked reads of the witness log: every row handed out is checked again, and a fault
// freezes the namespace.
#include <gtest/gtest.h>

#include "witness/lib/core/json_read.h"
#include "witness/lib/log/log.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/tests/log_test_kit.h"

namespace witness {
namespace {

using testing::LogFolder;
using testing::owner_key_of;
using testing::placed;

// Every test starts with the namespace alpha holding seq 1 to 5, whose n values are 10 to 50, so a
// mix-up of seq and n would show. The log stays open while some tests edit its file underneath it.
class Reads : public LogFolder {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    log_ = open();
    // Five rows: three on the 14th, two on the 15th.
    const char* times[] = {"2026-12-14T09:00:00Z", "2026-12-14T10:00:00Z", "2026-12-14T23:00:00Z",
                           "2026-12-15T01:00:00Z", "2026-12-15T02:00:00Z"};
    for (int n = 1; n <= 5; ++n) placed(pin(*log_, key_, "alpha", n * 10, times[n - 1]));
  }
  // Both lookups are dereferenced unchecked, so this is only for rows that hold an integer seq.
  static std::vector<std::int64_t> seqs(const std::vector<Json>& rows) {
    std::vector<std::int64_t> out;
    for (const Json& r : rows) out.push_back(*r.find("seq")->as_int64());
    return out;
  }
  PrivateKey key_ = owner_key_of(1);
  std::unique_ptr<Log> log_;
};

// A limit picks the newest rows but keeps them oldest first, so 2 gives seq 4 and 5.
TEST_F(Reads, RowsAndPages) {
  EXPECT_EQ(seqs(*log_->rows("alpha")), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(log_->rows("alpha", 0)->empty());
  EXPECT_EQ(seqs(*log_->rows("alpha", 2)), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(seqs(*log_->rows("alpha", 99)).size(), 5u);
  // A page skips its first number of rows and takes up to the second: skip 2, take 2 gives seq 3
  // and 4. The total counts the whole log, even for a page past its end.
  auto page = log_->page("alpha", 2, 2);
  EXPECT_EQ(seqs(page->rows), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(page->total, 5);
  page = log_->page("alpha", 9, 2);
  EXPECT_TRUE(page->rows.empty());
  EXPECT_EQ(page->total, 5);
  EXPECT_EQ(seqs(log_->page("alpha", -3, 2)->rows), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(Reads, ScanHandsOverTheSameRowsWhateverTheBatch) {
  std::vector<Json> one, many;
  // A batch of 1 forces a new batch at every row, where a skipped or repeated row would show.
  EXPECT_EQ(*log_->scan(
                "alpha", [&](const Json& r) { one.push_back(r); }, 1),
            5);
  EXPECT_EQ(*log_->scan("alpha", [&](const Json& r) { many.push_back(r); }), 5);
  EXPECT_EQ(one, many);
  EXPECT_EQ(one, *log_->rows("alpha"));
}

TEST_F(Reads, NeverKeptAndNotANamespace) {
  EXPECT_FALSE(log_->rows("beta"));
  EXPECT_FALSE(log_->page("beta", 0, 5));
  EXPECT_FALSE(log_->scan("beta", [](const Json&) {}));
  EXPECT_FALSE(log_->owner("beta"));
  EXPECT_FALSE(log_->rows("Not_One"));
  // The reads above answer a malformed name with an empty result, but this call throws.
  EXPECT_THROW(log_->seq_in_day("Not_One", 1), Refused);
  EXPECT_EQ(log_->namespaces(), std::vector<std::string>{"alpha"});
  EXPECT_EQ(log_->owner("alpha"), key_id(public_bytes(key_)));
}

TEST_F(Reads, PlacesInADay) {
  // The count starts again at 1 when the date changes, so seq 4 is the first row of the 15th.
  const std::int64_t want[] = {1, 2, 3, 1, 2};
  for (int seq = 1; seq <= 5; ++seq) {
    EXPECT_EQ(log_->seq_in_day("alpha", seq), want[seq - 1]);
    EXPECT_EQ(log_->seq_in_day("alpha", seq), want[seq - 1]);  // from the cache
  }
  for (std::int64_t seq : {0, 6}) {
    try {
      log_->seq_in_day("alpha", seq);
      FAIL() << seq;
    } catch (const LogRefused& e) {
      EXPECT_EQ(e.verdict().field, "namespace");
      EXPECT_EQ(e.verdict().reason, "the stored log for this namespace does not verify: the row is not there");
    }
  }
  // A refusal for a row not there freezes nothing.
  EXPECT_EQ(log_->rows("alpha")->size(), 5u);
}

TEST_F(Reads, AFirstRowEditedInPlaceFreezesEveryLaterReadAndAppend) {
  std::string bytes = read(log_file("alpha"));
  const auto at = bytes.find("2026-12-14T09:00:00Z");
  // The date fills offsets 0 to 9 and the T is at 10, so offset 12 is the second digit of the
  // hour.
  bytes[at + 12] = '8';  // 09:00 becomes 08:00, the same size
  write(log_file("alpha"), bytes, 0644);
  auto fresh = open();
  // One log was open before the edit and the other opened after it; both must notice.
  for (auto* log : {log_.get(), fresh.get()}) {
    try {
      log->rows("alpha");
      FAIL();
    } catch (const LogRefused& e) {
      EXPECT_EQ(e.verdict().field, "namespace");
      EXPECT_TRUE(e.verdict().reason.starts_with("the stored log for this namespace does not verify: ")) << e.what();
    }
    // The page holds only row 4 and the next call asks about row 5, yet the fault in row 1 refuses
    // both.
    EXPECT_THROW(log->page("alpha", 3, 1), LogRefused);
    EXPECT_THROW(log->seq_in_day("alpha", 5), LogRefused);
    EXPECT_THROW(log->scan("alpha", [](const Json&) {}), LogRefused);
    EXPECT_EQ(testing::refused(pin(*log, key_, "alpha", 60)).field, "namespace");
  }
  EXPECT_EQ(log_->backend().frozen().count("alpha"), 1u);
}

TEST_F(Reads, OwnerReadsOnlyTheFirstLineAndRefusesOneChangedByHand) {
  std::string bytes = read(log_file("alpha"));
  // The closing brace in the pattern pins the match to a seq of exactly 1, and offset 6 is its
  // digit.
  bytes[bytes.find("\"seq\":1}") + 6] = '7';
  write(log_file("alpha"), bytes, 0644);
  auto fresh = open();
  try {
    fresh->owner("alpha");
    FAIL();
  } catch (const LogRefused& e) {
    EXPECT_EQ(e.verdict().field, "namespace");
    EXPECT_EQ(e.verdict().reason,
              "the stored log for this namespace does not verify: line 1 of the log has seq out of order");
  }
}

TEST_F(Reads, AFrozenNamespaceIsRefusedEvenWhenItsRowsAreSound) {
  {
    auto held = log_->backend().locked("alpha");
    log_->backend().freeze("alpha", "a person asked");
  }
  try {
    log_->rows("alpha");
    FAIL();
  } catch (const LogRefused& e) {
    EXPECT_EQ(e.verdict().reason, "the stored log for this namespace does not verify: a person asked");
  }
  try {
    open()->rows("alpha");  // after a restart the reason comes from the freeze record
    FAIL();
  } catch (const LogRefused& e) {
    EXPECT_EQ(e.verdict().reason, "the stored log for this namespace does not verify: it was frozen: a person asked");
  }
  // A person's lift to the newest row, and the namespace is read again.
  const std::string bytes = read(log_file("alpha"));
  // The search starts before the final newline, so it finds the end of the row before the last.
  // With a single row it would find nothing, and npos + 1 wraps to 0, the start of the file.
  const std::string last = bytes.substr(bytes.rfind('\n', bytes.size() - 2) + 1);
  const std::string chain = read_json(last.substr(0, last.size() - 1)).find("chain")->as_string();
  lift(log_->backend(), "alpha", "looked at every row", chain);
  EXPECT_EQ(log_->rows("alpha")->size(), 5u);
  placed(pin(*log_, key_, "alpha", 60, "2026-12-15T03:00:00Z"));
}

}  // namespace
}  // namespace witness
