// Choosing a backend from the storage options, and the witness statement kept at first
// start through either backend.
#include <gtest/gtest.h>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/log/files_backend.h"
#include "witness/lib/log/sql_backend.h"
#include "witness/lib/log/statement.h"
#include "witness/lib/log/storage.h"
#include "witness/tests/log_test_kit.h"

namespace witness {
namespace {

using testing::LogFolder;
using testing::owner_key_of;

// The derived name only gives these tests a suite of their own; LogFolder supplies dir_ and data_.
class Storage_ : public LogFolder {};

TEST_F(Storage_, EachRefusalNamesItsField) {
  // The folder has to exist for the later open of the files backend with must_exist set, which is
  // expected to succeed.
  std::filesystem::create_directories(data_);
  const std::string db = (dir_ / "w.db").string();
  struct Case {
    storage::Arguments arguments;
    bool must_exist;
    std::string field, reason;
  };
  // Each row gives the storage name, data folder and dsn, then must_exist and the expected
  // refusal. An argument belonging to the other backend is refused by name, not ignored, and a
  // missing path counts as a refusal just in the rows that set must_exist.
  const std::vector<Case> cases = {
      {{"sql", data_, db}, false, "data", "the sql backend takes --dsn, not --data"},
      {{"files", std::nullopt, std::nullopt},
       false,
       "data",
       "the files backend needs --data, the folder that holds the logs"},
      {{"files", data_, db}, false, "dsn", "the files backend takes --data, not --dsn"},
      {{"sql", std::nullopt, std::nullopt}, false, "dsn", "the sql backend needs --dsn, the database to use"},
      {{"mysql", data_, std::nullopt}, false, "storage", "must be files or sql"},
      {{"files", dir_ / "nowhere", std::nullopt}, true, "data", "there is no data folder at this path"},
      {{"sql", std::nullopt, db},
       true,
       "dsn",
       "there is no database file at this path; the witness server makes it at its first start"},
      // Not looked for on disk: the SQL backend refuses it as a name it does not open.
      {{"sql", std::nullopt, "postgres://host/witness"},
       true,
       "dsn",
       "this build opens a database file by its path; a hosted SQL database is reached through that database's own "
       "driver, which is not part of this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.storage + " " + c.reason);
    try {
      // The result is dropped because a return at all is the failure; an exception of another type
      // is not caught here and fails the test by itself.
      storage::from_arguments(c.arguments, c.must_exist);
      ADD_FAILURE() << "opened";
    } catch (const log::StorageError& e) {
      EXPECT_EQ(e.field(), c.field);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(db));  // nothing is made on a refusal

  EXPECT_EQ(storage::from_arguments({"files", data_, std::nullopt}, true)->kind(), "files");
  // Opened without must_exist, this makes the database file, so the next line can demand that it
  // exists. With the two swapped, the second form would be refused as in the table above.
  EXPECT_EQ(storage::from_arguments({"sql", std::nullopt, db})->kind(), "sql");
  EXPECT_EQ(storage::from_arguments({"sql", std::nullopt, db}, true)->kind(), "sql");
  const auto options = storage::add_arguments("where the logs are");
  // An assertion that stops the test, since the lines after it index up to options[2].
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].fallback, "files");
  EXPECT_EQ(options[1].help, "where the logs are");
  EXPECT_EQ(options[2].help, "for --storage sql: the database, in this build a database file path");
}

class Statement_ : public LogFolder {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    std::filesystem::create_directories(data_);
  }
  std::filesystem::path file() const { return data_ / "_statement.jsonl"; }
  // The statement's field and reason, or empty strings when it was read.
  std::pair<std::string, std::string> refusal_of_read() {
    try {
      statement::read(data_);
    } catch (const statement::StatementError& e) {
      return {e.field(), e.reason()};
    }
    // An empty pair also comes back when no statement is stored, because read then returns nothing
    // instead of throwing. It cannot tell a good statement from an absent one.
    return {};
  }
};

// Three starts on one folder: the first writes, the second finds the same key and changes nothing,
// the third brings another key and is refused.
TEST_F(Statement_, WrittenOnceAndReadBackAtEveryStart) {
  const auto key = owner_key_of(30);
  EXPECT_FALSE(statement::read(data_));
  const auto first = statement::ensure(data_, key, "2026-12-14T10:00:00Z");
  EXPECT_TRUE(first.wrote);
  // The file is the canonical text plus one newline, byte for byte. The next test breaks one part
  // of that form at a time.
  EXPECT_EQ(read(file()), contract::canonical(first.statement) + "\n");
  const auto later = statement::ensure(data_, key, "2026-12-15T10:00:00Z");
  EXPECT_FALSE(later.wrote);
  // The time passed to the second start is ignored: started_at stays on the 14th although the call
  // gave the 15th.
  EXPECT_EQ(later.statement.find("started_at")->as_string(), "2026-12-14T10:00:00Z");

  // Kept to show after the refusal that the failed start left the file's bytes alone.
  const std::string kept = read(file());
  const auto other = owner_key_of(31);
  try {
    statement::ensure(data_, other, "2026-12-16T10:00:00Z");
    ADD_FAILURE() << "started under another key";
  } catch (const statement::StatementError& e) {
    EXPECT_EQ(e.field(), "key");
    EXPECT_EQ(e.reason(), "the data folder's witness_statement is signed by key_id " + key_id(public_bytes(key)) +
                              ", not by the key file given; a witness never starts under another key than the one "
                              "its statement names");
  }
  EXPECT_EQ(read(file()), kept);
}

TEST_F(Statement_, ADamagedStatementRefusesEveryStart) {
  const auto key = owner_key_of(30);
  const Json made = contract::make_statement(key, "2026-12-14T10:00:00Z");
  const std::string line = contract::canonical(made);

  // Swaps the 7 characters of the key and colon for 8, adding one space. The JSON value is
  // unchanged, so only the form can be at fault.
  std::string spaced = line;
  spaced.replace(spaced.find("\"kind\":"), 7, "\"kind\": ");
  write(file(), spaced + "\n", 0644);
  EXPECT_EQ(refusal_of_read(),
            std::make_pair(std::string("statement"), std::string("the stored statement is not in canonical form")));

  std::string bad_sig = line;
  const std::size_t sig = bad_sig.find("\"sig\":\"") + 7;
  // sig is the index of the signature's first character, just past the 7 characters searched for.
  // Choosing 1 when it is 0, and 0 otherwise, makes sure the text really changes.
  bad_sig[sig] = bad_sig[sig] == '0' ? '1' : '0';
  write(file(), bad_sig + "\n", 0644);
  EXPECT_EQ(
      refusal_of_read(),
      std::make_pair(std::string("sig"),
                     std::string("the stored statement is not a good statement: does not verify under public_key")));

  // Both lines are good and identical, yet the count alone refuses them.
  write(file(), line + "\n" + line + "\n", 0644);
  EXPECT_EQ(refusal_of_read(),
            std::make_pair(std::string("statement"), std::string("_statement.jsonl must hold exactly one line")));
  // The two-line file from the step above is still there and the key is the right one: damage is
  // not taken for a missing statement.
  EXPECT_THROW(statement::ensure(data_, key, "2026-12-15T10:00:00Z"), statement::StatementError);
}

TEST_F(Statement_, TheDatabaseKeepsOneStatementToo) {
  const auto key = owner_key_of(30);
  SqlBackend db((dir_ / "w.db").string());
  EXPECT_FALSE(statement::read(db));
  const auto first = statement::ensure(db, key, "2026-12-14T10:00:00Z");
  EXPECT_TRUE(first.wrote);
  // The database holds the canonical text without the newline that the file form ends with.
  EXPECT_EQ(db.read_statement(), contract::canonical(first.statement));
  // A second backend on the same path while the first is still open, so what it finds must have
  // come through the database.
  SqlBackend again((dir_ / "w.db").string());
  const auto later = statement::ensure(again, key, "2026-12-20T10:00:00Z");
  EXPECT_FALSE(later.wrote);
  EXPECT_EQ(later.statement, first.statement);
  EXPECT_THROW(statement::ensure(again, owner_key_of(31), "2026-12-20T10:00:00Z"), statement::StatementError);
}

}  // namespace
}  // namespace witness
