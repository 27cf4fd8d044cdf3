// The files backend's own records: freezes and lifts, fork records with torn lines, the
// witness statement, the fold file's tail and the feed lists; and the lift of a freeze.
#include "witness/lib/log/files_backend.h"

#include <gtest/gtest.h>

#include "witness/lib/log/log.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/tests/log_test_kit.h"

namespace witness {
namespace {

using testing::LogFolder;
using testing::owner_key_of;
using testing::placed;

// Gives each test a data folder and two ways into it: add() writes raw bytes to a record file, and
// backend() builds a new FilesBackend over the same folder, so a test can damage a file and then
// see what is read back.
class Backend_ : public LogFolder {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    // Made up front because a test may call add() before it has built any backend.
    platform::make_folder(data_);
  }
  // Callers pass the newline themselves; leaving it off is how these tests make a torn last line.
  void add(std::string_view name, std::string_view bytes) { platform::append_line(data_ / std::string(name), bytes); }
  FilesBackend backend() { return FilesBackend(data_); }
};

TEST_F(Backend_, TornFreezeRecordsStillFreeze) {
  // Torn after the namespace's closing quote: that namespace is frozen; the next record
  // starts on a line of its own and both count.
  add("_frozen.lines", "{\"namespace\":\"alpha\",\"rea");
  FilesBackend b = backend();
  {
    // Freezes in these tests are written while the namespace's lock is held. The block ends the
    // lock's life before the reads that follow.
    auto held = b.locked("beta");
    b.freeze("beta", "checked by hand");
  }
  EXPECT_EQ(read(data_ / "_frozen.lines"),
            "{\"namespace\":\"alpha\",\"rea\n{\"namespace\":\"beta\",\"reason\":\"checked by hand\"}\n");
  auto frozen = b.frozen();
  EXPECT_EQ(frozen.at("alpha"), "line 1 of the freeze file is incomplete");
  EXPECT_EQ(frozen.at("beta"), "checked by hand");
  EXPECT_EQ(frozen.count("*"), 0u);
  EXPECT_EQ(b.freeze_count("alpha"), 1);
  EXPECT_TRUE(b.known("alpha"));  // named by a freeze record, with no log file
  // A namespace can be known without having a log: the freeze record is enough for known(), but
  // asking for its rows is an error, not an empty list.
  EXPECT_THROW(b.rows("alpha"), log::Broken);

  // Torn inside the namespace itself: it names none, so every namespace is frozen.
  add("_frozen.lines", "{\"namespace\":\"gam");
  FilesBackend c = backend();
  EXPECT_EQ(c.frozen().at("*"), "line 3 of the freeze file cannot be read");
  auto state = c.state("delta");
  EXPECT_TRUE(state->frozen);
  EXPECT_EQ(state->frozen_reason,
            "the freeze file cannot be read, so no namespace is vouched for: line 3 of the freeze file cannot be read");
}

// A lift records how many freezes it covers, and the namespace counts as frozen while its freeze
// count is higher. After the first pass both are 1; the second freeze makes it 2 against 1, so
// alpha is frozen again until a lift records 2. The same chain serves both lifts because no row
// lands in between.
TEST_F(Backend_, AFreezeIsLiftedOnlyForTheCountItCovers) {
  auto log = open();
  auto key = owner_key_of(1);
  placed(pin(*log, key, "alpha", 1));
  const std::string chain(log::Row::read(*log->backend().last("alpha"))->chain());
  Backend& b = log->backend();
  for (int i = 0; i < 2; ++i) {
    {
      auto held = b.locked("alpha");
      b.freeze("alpha", "look " + std::to_string(i));
    }
    if (i == 0) {
      Json record = lift(b, "alpha", "the log is sound", chain);
      EXPECT_EQ(*record.find("freezes")->as_int64(), 1);
    }
  }
  EXPECT_EQ(b.freeze_count("alpha"), 2);
  EXPECT_EQ(b.frozen().count("alpha"), 1u);  // the lift for count 1 does not cover the second
  Json record = lift(b, "alpha", "sound again", chain);
  EXPECT_EQ(*record.find("freezes")->as_int64(), 2);
  EXPECT_EQ(b.frozen().count("alpha"), 0u);
  placed(pin(*log, key, "alpha", 2));
}

TEST_F(Backend_, LiftRefusals) {
  auto log = open();
  auto key = owner_key_of(1);
  placed(pin(*log, key, "alpha", 1));
  const std::string chain(log::Row::read(*log->backend().last("alpha"))->chain());
  Backend& b = log->backend();
  struct Case {
    std::string ns, reason, chain, field, sentence;
  };
  const std::string cap = "must say why, in 1 to 2000 printable characters";
  // Alpha is not frozen yet, so the first six cases show that the form of the namespace, reason
  // and chain is judged before the freeze is looked up. The last case passes all of those, with a
  // reason of exactly 2000 characters, and so reaches "is not frozen"; 2001 is one too many, and
  // spaces alone do not count as a reason.
  const Case cases[] = {
      {"Alpha", "x", chain, "namespace", "not a valid namespace"},
      {"alpha", "   ", chain, "reason", cap},
      {"alpha", std::string(2001, 'x'), chain, "reason", cap},
      {"alpha", "a\tb", chain, "reason", cap},
      {"alpha", "a\nb", chain, "reason", cap},
      {"alpha", "x", "XYZ", "chain", "must be the 32 lowercase hex characters of the newest row's chain"},
      {"alpha", std::string(2000, 'x'), chain, "namespace", "is not frozen"},
  };
  for (const Case& c : cases) {
    try {
      lift(b, c.ns, c.reason, c.chain);
      ADD_FAILURE() << c.field;
    } catch (const log::StorageError& e) {
      EXPECT_EQ(e.field(), c.field);
      EXPECT_EQ(e.reason(), c.sentence);
    }
  }
  {
    auto held = b.locked("alpha");
    b.freeze("alpha", "look");
  }
  // A newer row landed after the person looked: the chain seen is no longer the newest.
  const std::string stale = std::string(32, 'a');
  try {
    lift(b, "alpha", "x", stale);
    FAIL();
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.field(), "chain");
    EXPECT_EQ(e.reason(),
              "is not the chain of the newest row, seq 1, which is " + chain + "; look at the log as it is now");
  }
  // A refused lift must leave no trace: after all the cases above, the lifts file has not even
  // been created.
  EXPECT_FALSE(platform::anything_at(data_ / "_lifts.lines"));
}

// The torn bytes stay where they are in _forks.lines, while a second file notes their offset and
// their content in hex, which lets later reads pass over them. A fork already on record returns
// false and is not added again.
TEST_F(Backend_, ForkRecordsSetATornLineAside) {
  FilesBackend b = backend();
  const Json a = log::fork_record("alpha", 3, std::string(64, 'a'), "head.chain", "2026-12-14T10:00:00Z");
  const Json c = log::fork_record("alpha", 1, std::string(64, 'c'), "root", "2026-12-14T10:00:00Z");
  EXPECT_TRUE(b.add_fork(a));
  EXPECT_FALSE(b.add_fork(a));
  add("_forks.lines", "{\"chain\":\"tor");
  EXPECT_EQ(b.forks(), std::vector<Json>{a});  // the torn tail is not read
  EXPECT_TRUE(b.add_fork(c));
  EXPECT_EQ(b.forks(), (std::vector<Json>{c, a}));  // by namespace, then n
  const std::string lines = read(data_ / "_forks.lines");
  const auto torn_at = lines.find("{\"chain\":\"tor");
  EXPECT_EQ(read(data_ / "_forks.torn.lines"),
            "{\"at\":" + std::to_string(torn_at) + ",\"bytes\":\"" + to_hex(as_bytes("{\"chain\":\"tor")) + "\"}\n");
  // The refused record is not written. That is why the bad line added next is number 4, after the
  // first fork, the torn piece and the second fork.
  EXPECT_THROW(b.add_fork(Json(JsonObject{{"n", -1}})), Refused);
  // Any other bad line makes the records unreadable as a whole.
  add("_forks.lines", "not a record\n");
  try {
    b.forks();
    FAIL();
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.field(), "forks");
    EXPECT_EQ(e.reason(), "line 4 of _forks.lines is not a fork record");
  }
}

// The first statement stands: a second add returns false and changes nothing. A missing file reads
// as no statement, but a file with the wrong content is an error.
TEST_F(Backend_, TheStatementIsOneLineMadeOnce) {
  FilesBackend b = backend();
  EXPECT_FALSE(b.read_statement());
  EXPECT_TRUE(b.add_statement("{\"kind\":\"witness_statement\"}"));
  EXPECT_FALSE(b.add_statement("{\"other\":1}"));
  EXPECT_EQ(b.read_statement(), "{\"kind\":\"witness_statement\"}");
  // Two lines, one line that is too long, and one without its newline all give the same sentence.
  // The file is removed before each case because add() appends.
  for (const std::string& bytes : {std::string("a\nb\n"), std::string(4096, 'x') + "\n", std::string("no end")}) {
    std::filesystem::remove(data_ / "_statement.jsonl");
    add("_statement.jsonl", bytes);
    try {
      b.read_statement();
      ADD_FAILURE();
    } catch (const log::StorageError& e) {
      EXPECT_EQ(e.field(), "statement");
      EXPECT_EQ(e.reason(), "_statement.jsonl must hold exactly one line");
    }
  }
  std::filesystem::remove(data_ / "_statement.jsonl");
  // The link's target is not created here, yet reading must throw; a dangling link may not pass
  // for a statement that was never made.
  std::filesystem::create_symlink(data_ / "elsewhere", data_ / "_statement.jsonl");
  EXPECT_THROW(b.read_statement(), log::StorageError);
}

TEST_F(Backend_, TheLastFoldIsReadFromTheTail) {
  FilesBackend b = backend();
  EXPECT_FALSE(b.last_fold());
  // Over 20,000 bytes long, so a reader that takes only a short block from the end of the file
  // would miss the start of this line.
  const std::string long_line = "{\"day\":\"2026-12-13\",\"pad\":\"" + std::string(20000, 'p') + "\"}";
  b.append_fold("{\"day\":\"2026-12-12\"}", 0);
  // The second argument is the size the caller believes the file has. It is 0 for the first fold
  // and the current size here; the stale value 3 further down is refused, so a fold cannot be
  // added on an outdated view.
  b.append_fold(long_line, b.fold_bytes().size());
  EXPECT_EQ(b.last_fold()->find("day")->as_string(), "2026-12-13");
  EXPECT_EQ(sealed_day(b), "2026-12-13");
  EXPECT_THROW(b.append_fold("{\"day\":\"2026-12-14\"}", 3), Refused);
  // With a torn tail the reader throws; it does not fall back to the complete fold of 2026-12-13
  // before it.
  add("_folds.jsonl", "{\"day\"");
  try {
    b.last_fold();
    FAIL();
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "the last line of the fold file is incomplete");
  }
}

// A line is accepted only at the index equal to the current count. With four lines stored, 5 would
// leave a gap, and 4 is the right place but the text holds a newline, which would make two lines
// of one.
TEST_F(Backend_, FeedListsGrowOnlyAtTheirEnd) {
  FilesBackend b = backend();
  for (int i = 0; i < 4; ++i) b.add_feed_line("leaves", i, "leaf " + std::to_string(i));
  EXPECT_THROW(b.add_feed_line("leaves", 5, "five"), log::Conflict);
  EXPECT_THROW(b.add_feed_line("leaves", 4, "a\nb"), log::Conflict);
  EXPECT_EQ(b.feed_lines("leaves", 2), (std::vector<std::string>{"leaf 2", "leaf 3"}));
  EXPECT_EQ(b.feed_lines("leaves", 0).size(), 4u);
  // A start beyond the end gives an empty list, while an unknown list name is refused.
  EXPECT_TRUE(b.feed_lines("leaves", 9).empty());
  EXPECT_THROW(b.feed_lines("marks"), Refused);
  add("_leaves.lines", "torn");
  // Starting at 4 skips all the good lines, so the torn tail alone is enough to make the read
  // fail.
  EXPECT_THROW(b.feed_lines("leaves", 4), log::Broken);
}

}  // namespace
}  // namespace witness
