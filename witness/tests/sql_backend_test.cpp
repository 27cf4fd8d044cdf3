// The SQL backend: the same pins kept through both backends give the same bytes, an edited
// column is caught as an edited line is, and the tables' own records (freezes and lifts,
// the gate rows, the statement, the feed) behave as the files beside a log do.
#include "witness/lib/log/sql_backend.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "witness/lib/folds/fold_run.h"
#include "witness/lib/log/files_backend.h"
#include "witness/lib/log/log.h"
#include "witness/tests/log_test_kit.h"

namespace witness {
namespace {

using testing::LogFolder;
using testing::owner_key_of;
using testing::placed;
using testing::refused;

// Runs one statement on the database file, as a person editing it by hand would.
void edit(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_busy_timeout(handle, 10000);
  char* error = nullptr;
  const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before it is freed, and the handle is closed before the result is
  // asserted, so a failed statement leaks neither. A failed ASSERT here leaves only this function;
  // the calling test runs on.
  const std::string text = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(handle);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Keeps a files log and a SQL log side by side in one temporary folder, so that a test can give
// both the same pins. Each call of sql() or sql_log() makes a new backend on the same database
// file, which is how the tests reopen it.
class Sql_ : public LogFolder {
 protected:
  void SetUp() override {
    // The base class goes first because db_ is built from its dir_.
    LogFolder::SetUp();
    db_ = dir_ / "witness.db";
  }
  std::shared_ptr<SqlBackend> sql() { return std::make_shared<SqlBackend>(db_.string()); }
  std::unique_ptr<Log> sql_log() {
    LogOptions options;
    options.room = nullptr;
    return std::make_unique<Log>(sql(), options);
  }
  std::unique_ptr<Log> files_log() { return open(); }

  std::filesystem::path db_;
};

// One run of pins, resends, refusals, a fork, a freeze and its lift, the same on any log.
void drive(Log& log) {
  const auto a = owner_key_of(1);
  const auto b = owner_key_of(2);
  // Both the pin's own time and the time of its receipt are given by the caller and not taken from
  // the clock; otherwise two runs could not give equal bytes.
  auto pin = [&](const PrivateKey& key, std::string_view ns, std::int64_t n, std::string_view at, int variant = 0) {
    Json p = testing::pin_of(key, ns, n, variant, "2026-12-10T09:00:00Z");
    return log.append_placed(p, at, Json(testing::public_hex(key)), contract::canonical(p));
  };
  placed(pin(a, "alpha", 1, "2026-12-10T10:00:00Z"));
  placed(pin(a, "alpha", 2, "2026-12-10T11:00:00Z"));
  EXPECT_FALSE(placed(pin(a, "alpha", 2, "2026-12-10T11:30:00Z")).created);  // a resend
  placed(pin(b, "beta", 5, "2026-12-10T12:00:00Z"));
  // Variant 1 makes a different pin with the number 2 that "alpha" already holds, so it is a fork
  // and not a resend.
  EXPECT_EQ(refused(pin(a, "alpha", 2, "2026-12-11T10:00:00Z", 1)).field, "head.chain");  // a fork
  EXPECT_EQ(refused(pin(b, "alpha", 3, "2026-12-11T10:00:00Z")).field, "key_id");
  // Numbers may skip: 7 follows 2 here and becomes the third row, since a row's seq counts rows
  // and not pin numbers.
  placed(pin(a, "alpha", 7, "2026-12-11T10:00:00Z"));
  // The lift needs the chain of the newest row. The pin refused during the freeze adds no row, so
  // the chain read here is still the newest one when the lift is made.
  const std::string newest(log::Row::read(*log.backend().last("alpha"))->chain());
  {
    HoldPtr held = log.backend().locked("alpha");
    log.backend().freeze("alpha", "examined by hand");
  }
  EXPECT_EQ(refused(pin(a, "alpha", 8, "2026-12-11T11:00:00Z")).field, "namespace");
  lift(log.backend(), "alpha", "the log was read through and is sound", newest);
  placed(pin(a, "alpha", 8, "2026-12-11T12:00:00Z"));
  placed(pin(b, "beta", 6, "2026-12-12T08:00:00Z"));
  // Row 4 holds pin 8, and row 3, pin 7, came on the same day, 2026-12-11, so row 4 is the second
  // of its day. The refused pins of that day took no place in the count.
  EXPECT_EQ(log.seq_in_day("alpha", 4), 2);
}

TEST_F(Sql_, TheSamePinsGiveTheSameBytesThroughEitherBackend) {
  auto files = files_log();
  auto sql = sql_log();
  drive(*files);
  drive(*sql);
  for (const char* ns : {"alpha", "beta"}) {
    EXPECT_EQ(sql->backend().log_bytes(ns), files->backend().log_bytes(ns)) << ns;
    // Also compares with the file on disk, so the two backends cannot agree merely by sharing a
    // mistake in log_bytes.
    EXPECT_EQ(sql->backend().log_bytes(ns), read(log_file(ns))) << ns;
    EXPECT_EQ(sql->rows(ns), files->rows(ns)) << ns;
  }
  EXPECT_EQ(sql->namespaces(), files->namespaces());
  EXPECT_EQ(sql->backend().forks(), files->backend().forks());
  EXPECT_EQ(sql->backend().lift_of("alpha"), files->backend().lift_of("alpha"));
  EXPECT_TRUE(sql->backend().frozen().empty());

  // The folds of both, made with one key at one time, are the same lines too.
  const PrivateKey witness_key = owner_key_of(40);
  // Five seconds past midnight on the 13th, so the 12th has just closed. The pins were received on
  // the 10th, 11th and 12th, which makes the three folds expected below.
  const auto now = std::chrono::floor<std::chrono::seconds>(testing::at_time("2026-12-13T00:00:05Z"));
  const auto from_files = folds::fold_closed_days(files->backend(), witness_key, now);
  const auto from_sql = folds::fold_closed_days(sql->backend(), witness_key, now);
  ASSERT_EQ(from_files.size(), 3u);
  EXPECT_EQ(from_sql, from_files);
  EXPECT_EQ(sql->backend().fold_bytes(), read(data_ / "_folds.jsonl"));
  EXPECT_EQ(sql->backend().last_fold(), files->backend().last_fold());

  // And the whole log again from a fresh connection, as another server would read it.
  auto again = sql_log();
  EXPECT_EQ(again->rows("alpha"), files->rows("alpha"));
}

TEST_F(Sql_, AnEditedColumnIsCaughtAsAnEditedLineIs) {
  // One edit made by hand and the refusal it must lead to. Where `from` is empty the edit has no
  // counterpart in the stored line, and only the SQL log is checked.
  struct Case {
    std::string what;
    std::string sql;       // the edit of one column of row 2 of "alpha"
    std::string from, to;  // the same edit of the stored line
    std::string problem;
  };
  const std::string chain_problem = "line 2 of the log has a chain that does not match its contents";
  // The first three edits leave a row that can still be read but no longer matches its chain. The
  // last one puts a value of the wrong type in the row, and the refusal names that field instead
  // of the chain.
  const std::vector<Case> cases = {
      {"received_at", "UPDATE pins_log SET received_at = '2026-12-14T11:00:09Z' WHERE namespace = 'alpha' AND seq = 2",
       "\"received_at\":\"2026-12-14T11:00:00Z\"", "\"received_at\":\"2026-12-14T11:00:09Z\"", chain_problem},
      {"pin_keys deleted", "DELETE FROM pin_keys WHERE namespace = 'alpha' AND seq = 2", "", "", chain_problem},
      {"public_key", "UPDATE pin_keys SET public_key = upper(public_key) WHERE namespace = 'alpha' AND seq = 2", "", "",
       chain_problem},
      {"received_at as a number", "UPDATE pins_log SET received_at = 7 WHERE namespace = 'alpha' AND seq = 2",
       "\"received_at\":\"2026-12-14T11:00:00Z\"", "\"received_at\":7", "line 2 of the log has a bad received_at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left "alpha" frozen, so each case starts again with neither log in place.
    std::filesystem::remove_all(data_);
    std::filesystem::remove(db_);
    auto fill = [&](Log& log) {
      const auto a = owner_key_of(1);
      // Pins 1, 2 and 3 are received at 10:00, 11:00 and 12:00, so row 2 carries the 11:00:00Z
      // that the cases look for.
      for (int n = 1; n <= 3; ++n) {
        placed(pin(log, a, "alpha", n, "2026-12-14T1" + std::to_string(n - 1) + ":00:00Z"));
      }
    };
    {
      // Both logs are closed at the end of this block, so the edited row is read by a Log that did
      // not write it.
      auto files = files_log();
      auto sql = sql_log();
      fill(*files);
      fill(*sql);
    }
    edit(db_, c.sql);
    auto sql = sql_log();
    std::string sql_refusal;
    try {
      sql->rows("alpha");
      ADD_FAILURE() << "an edited column was served";
    } catch (const LogRefused& e) {
      sql_refusal = e.verdict().reason;
      EXPECT_EQ(e.verdict().field, "namespace");
    }
    EXPECT_EQ(sql_refusal, "the stored log for this namespace does not verify: " + c.problem);
    // Frozen for good: the next read is refused too, and so is a pin.
    EXPECT_THROW(sql->rows("alpha"), LogRefused);
    EXPECT_EQ(refused(pin(*sql, owner_key_of(1), "alpha", 9)).field, "namespace");

    if (!c.from.empty()) {
      std::string bytes = read(log_file("alpha"));
      const std::size_t second = bytes.find('\n') + 1;
      const std::size_t at = bytes.find(c.from, second);
      ASSERT_NE(at, std::string::npos);
      bytes.replace(at, c.from.size(), c.to);
      write(log_file("alpha"), bytes, 0644);
      auto files = files_log();
      try {
        files->rows("alpha");
        ADD_FAILURE() << "an edited line was served";
      } catch (const LogRefused& e) {
        // Both backends must give the same words for the same damage, not just refuse.
        EXPECT_EQ(e.verdict().reason, sql_refusal);
      }
    }
  }
}

TEST_F(Sql_, AStateColumnChangedByHandFreezesTheNamespace) {
  {
    auto log = sql_log();
    placed(pin(*log, owner_key_of(1), "alpha", 1));
    placed(pin(*log, owner_key_of(1), "alpha", 2, "2026-12-14T11:00:00Z"));
  }
  // The newest row holds pin 2, so the state now disagrees with the log it sums up.
  edit(db_, "UPDATE namespaces SET last_n = 1 WHERE namespace = 'alpha'");
  auto log = sql_log();
  // Pin 3 would be a fit successor to 1 as well as to 2, so the refusal comes from comparing the
  // state with the newest row, not from the pin's number.
  const Verdict answer = refused(pin(*log, owner_key_of(1), "alpha", 3, "2026-12-14T12:00:00Z"));
  EXPECT_EQ(answer.field, "namespace");
  EXPECT_NE(answer.reason.find("the namespace state does not agree with its newest row"), std::string::npos)
      << answer.reason;
  EXPECT_EQ(log->backend().freeze_count("alpha"), 1);

  edit(db_, "UPDATE namespaces SET owner = 'someone' WHERE namespace = 'alpha'");
  EXPECT_THROW(log->owner("alpha"), LogRefused);
}

TEST_F(Sql_, FreezesCountAgainstLiftsOfTheirCount) {
  auto log = sql_log();
  placed(pin(*log, owner_key_of(1), "alpha", 1));
  const std::string chain(log::Row::read(*log->backend().last("alpha"))->chain());
  // Two freezes are counted but the lift below answers only the first, so the namespace must stay
  // frozen.
  edit(db_, "UPDATE namespaces SET frozen = 2, frozen_reason = 'twice' WHERE namespace = 'alpha'");
  edit(db_, "INSERT INTO lifts VALUES ('alpha', 1, 1, '" + chain + "', 'first one looked at')");
  SqlBackend& b = dynamic_cast<SqlBackend&>(log->backend());
  EXPECT_EQ(b.frozen().at("alpha"), "twice");
  EXPECT_TRUE(b.state("alpha")->frozen);
  EXPECT_EQ(b.state("alpha")->frozen_reason, "it was frozen: twice");
  // Asked with true, the same state reads as not frozen, although the freeze still stands.
  EXPECT_FALSE(b.state("alpha", true)->frozen);
  EXPECT_FALSE(b.lift_of("alpha"));

  // The new lift records the freeze count it answers, 2, which equals the count in the namespace's
  // row, and so the freeze ends.
  const Json lifted = lift(b, "alpha", "second one looked at", chain);
  EXPECT_EQ(*lifted.find("freezes")->as_int64(), 2);
  EXPECT_TRUE(b.frozen().empty());
  EXPECT_FALSE(b.state("alpha")->frozen);
  placed(pin(*log, owner_key_of(1), "alpha", 2, "2026-12-14T11:00:00Z"));

  // A freeze after every lift gets a count of its own, and a reason cut to the cap.
  {
    HoldPtr held = b.locked("alpha");
    b.freeze("alpha", std::string(2500, 'x'));
  }
  // The count goes on from 2 to 3 and does not start again after a lift, so the lift made for 2
  // cannot cover this freeze.
  EXPECT_EQ(b.freeze_count("alpha"), 3);
  EXPECT_EQ(b.frozen().at("alpha"), std::string(2000, 'x'));
}

TEST_F(Sql_, AFreezeOutlastsTheRefusalThatFollowsIt) {
  {
    auto log = sql_log();
    placed(pin(*log, owner_key_of(1), "alpha", 1));
  }
  edit(db_, "UPDATE pins_log SET prev = '11111111111111111111111111111111' WHERE namespace = 'alpha'");
  {
    auto log = sql_log();
    EXPECT_THROW(log->rows("alpha"), LogRefused);
  }
  auto b = sql();
  // A new backend finds the freeze, so it was stored for good even though the call that made it
  // ended in an exception. Had it been rolled back with the refused read, the count would be 0.
  EXPECT_EQ(b->freeze_count("alpha"), 1);
  EXPECT_NE(b->frozen().at("alpha").find("line 1 of the log"), std::string::npos);
}

TEST_F(Sql_, WithoutTheFoldGateRowNothingIsAdded) {
  auto log = sql_log();
  placed(pin(*log, owner_key_of(1), "alpha", 1));
  edit(db_, "DELETE FROM fold_gate");
  const Verdict answer = refused(pin(*log, owner_key_of(1), "alpha", 2, "2026-12-14T11:00:00Z"));
  EXPECT_EQ(answer.field, "storage");
  // A missing gate row is a trouble of the storage and not of the pin or the namespace, so the
  // refusal is of the unavailable kind and freezes nothing: the same pin is taken after the
  // reopening.
  EXPECT_EQ(answer.kind, VerdictKind::unavailable);
  EXPECT_NE(answer.reason.find("the fold_gate row is missing"), std::string::npos);
  // The time given is the clock's epoch in 1970, so the throw does not depend on there being a day
  // to fold.
  EXPECT_THROW(folds::fold_closed_days(log->backend(), owner_key_of(40), std::chrono::sys_seconds{}),
               log::StorageError);
  // The next start makes the row again.
  auto reopened = sql_log();
  placed(pin(*reopened, owner_key_of(1), "alpha", 2, "2026-12-14T11:00:00Z"));

  edit(db_, "DELETE FROM feed_gate");
  try {
    reopened->backend().feed_lock();
    ADD_FAILURE() << "the feed was held without its row";
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.field(), "tree");
  }
}

TEST_F(Sql_, StatementFeedAndForkRecords) {
  auto b = sql();
  EXPECT_FALSE(b->read_statement());
  EXPECT_TRUE(b->add_statement("{\"first\":1}"));
  // The first statement stays: a second one is turned down with false, not an exception, and
  // replaces nothing.
  EXPECT_FALSE(b->add_statement("{\"second\":2}"));
  EXPECT_EQ(b->read_statement(), "{\"first\":1}");
  // A second row makes the table ambiguous, and reading it must fail instead of picking one.
  edit(db_, "INSERT INTO witness_statement VALUES (2, 'x')");
  try {
    b->read_statement();
    ADD_FAILURE();
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.field(), "statement");
    EXPECT_EQ(e.reason(), "the witness_statement table must hold exactly one line, in the row with id 1");
  }

  {
    HoldPtr feed = b->feed_lock();
    b->add_feed_line("leaves", 0, "a");
    b->add_feed_line("leaves", 1, "b");
    // After 0 and 1 the next index is 2, so 3 would leave a gap. The line after it has the right
    // index and is refused for its newline, which would split one feed line in two.
    EXPECT_THROW(b->add_feed_line("leaves", 3, "d"), log::Conflict);
    EXPECT_THROW(b->add_feed_line("leaves", 2, "two\nlines"), log::Conflict);
  }
  EXPECT_EQ(b->feed_lines("leaves"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(b->feed_lines("leaves", 1), (std::vector<std::string>{"b"}));
  // The hold ended with the block above, so this line is added without one, and the answer is a
  // logic_error, not a Conflict.
  EXPECT_THROW(b->add_feed_line("marks", 0, "m"), std::logic_error);
  // The indexes are now 0 and 5; a reader must report the gap, not close it up.
  edit(db_, "UPDATE feed SET idx = 5 WHERE kind = 'leaves' AND idx = 1");
  EXPECT_THROW(b->feed_lines("leaves"), log::Broken);

  const Json fork = log::fork_record("alpha", 3, std::string(64, 'a'), "head.chain", "2026-12-14T10:00:00Z");
  {
    HoldPtr held = b->locked("alpha");
    EXPECT_TRUE(b->add_fork(fork));
    // Adding the same fork again gives false and keeps one record, as the list read back below
    // shows.
    EXPECT_FALSE(b->add_fork(fork));
    EXPECT_THROW(b->add_fork(Json(JsonObject{})), Refused);
  }
  EXPECT_EQ(b->forks(), std::vector<Json>{fork});
  edit(db_, "UPDATE forks SET field = 'other'");
  try {
    b->forks();
    ADD_FAILURE();
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.field(), "forks");
    EXPECT_EQ(e.reason(), "row 1 of the forks table is not a fork record");
  }
}

TEST_F(Sql_, ADatabaseIsOpenedOnlyByItsPath) {
  for (const std::string name : {"sqlite://witness.db", "", "mysql://host/db"}) {
    try {
      SqlBackend b(name);
      ADD_FAILURE() << name;
    } catch (const log::StorageError& e) {
      EXPECT_EQ(e.field(), "dsn");
    }
  }
  try {
    // The path is a good one, so only the dialect can be at fault, and the check after it shows
    // that the refusal came before a database file was made.
    SqlBackend b(db_.string(), SqlOptions{.dialect = "oracle"});
    ADD_FAILURE();
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.reason(), "unknown kind of database");
  }
  EXPECT_FALSE(std::filesystem::exists(db_));
  // SQLite does not look at a file's contents when it opens it, only at the first use, so the
  // constructor has to use the database to fail here.
  write(db_, "this is not a database, only a file that happens to be here", 0600);
  try {
    SqlBackend b(db_.string());
    ADD_FAILURE();
  } catch (const log::StorageError& e) {
    EXPECT_EQ(e.field(), "dsn");
    EXPECT_TRUE(e.reason().starts_with("the database cannot be used: ")) << e.reason();
  }
  std::filesystem::remove(db_);
  // The table's create statement names it bare, which the client looks for in a file.
  { SqlBackend b(db_.string()); }
  EXPECT_NE(read(db_).find("CREATE TABLE pins_log"), std::string::npos);
  EXPECT_EQ(SqlBackend(db_.string()).folder(), dir_);
}

}  // namespace
}  // namespace witness
