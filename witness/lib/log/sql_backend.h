#pragma once
// The SQL backend: the witness log in the tables of one SQL database, shared by several
// witness servers. Each stored row's line is put together again from its columns into
// exactly the bytes the files backend writes, so the row checks catch an edited column
// as they catch an edited line, and either backend exports the same bytes.
//
// This build opens SQLite database files only. Every thread has a connection of its own;
// the holds a thread takes nest into one transaction, committed when the outermost hold
// ends normally and rolled back when it ends by an exception. With a database file every
// writing transaction takes the file's write lock as it begins (BEGIN IMMEDIATE), so the
// appends, lifts, freezes and fold runs of every process on the file run one at a time.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/log/log_backend.h"

namespace witness {

struct SqlConnection;

// How long a connection waits for the database's lock before it fails.
inline constexpr int SQL_BUSY_SECONDS = 60;
// The longest freeze reason kept, in characters.
inline constexpr std::size_t SQL_REASON_CAP = 2000;

// The statements that differ between kinds of database: those that begin transactions
// and those that take locks.
struct SqlDialect {
  std::string name;
  bool write_ahead = false;         // set the write-ahead journal at open
  std::string begin;                // a writing transaction
  std::string begin_read;           // a read-only shared fold gate
  std::string fold_gate_exclusive;  // reads the fold_gate row "fold" (bound as ?1)
  std::string fold_gate_shared;
  std::string namespace_lock;  // reads next_seq of the namespace (bound as ?1)
  std::string feed_lock;       // reads the feed_gate row "feed" (bound as ?1)
};
// The dialects by name: "file" (a database file) and "server" (a hosted database server,
// whose driver is not part of this build).
const std::map<std::string, SqlDialect, std::less<>>& sql_dialects();

struct SqlOptions {
  std::string dialect = "file";
  int busy_seconds = SQL_BUSY_SECONDS;
};

class SqlBackend : public Backend {
 public:
  // Opens the database and makes its tables and gate rows when missing. StorageError
  // naming "dsn" when the name is not a database file path, the file cannot be opened, or
  // the database cannot be set up.
  explicit SqlBackend(std::string dsn, SqlOptions options = {});
  ~SqlBackend() override;
  SqlBackend(const SqlBackend&) = delete;
  SqlBackend& operator=(const SqlBackend&) = delete;

  std::string kind() const override { return "sql"; }
  std::optional<std::filesystem::path> folder() const override { return folder_; }
  bool checks_whole_log() const override { return false; }
  bool feed_commits_later() const override { return true; }
  bool keeps_mark() const override { return true; }
  const std::string& dsn() const { return dsn_; }

  HoldPtr fold_gate(bool shared = false, bool writes = false) override;
  HoldPtr locked(std::string_view ns) override;
  bool known(std::string_view ns) override;
  bool has_log(std::string_view ns) override;
  std::optional<log::NamespaceState> state(std::string_view ns, bool despite_freeze = false) override;
  std::int64_t append(std::string_view ns, const Json& row) override;
  std::vector<std::string> rows(std::string_view ns, std::int64_t after_seq = 0,
                                std::optional<std::int64_t> limit = std::nullopt) override;
  std::optional<std::string> last(std::string_view ns) override;
  std::vector<log::Row> day_rows(std::string_view ns, std::string_view day) override;
  std::vector<std::int64_t> day_seqs(std::string_view ns, std::string_view day) override;
  // Never asked of this backend: the rules read the owner from the checked state.
  std::optional<std::string> owner(std::string_view ns) override;
  std::vector<std::string> namespaces() override;

  void freeze(std::string_view ns, std::string_view reason) override;
  std::map<std::string, std::string, std::less<>> frozen() override;
  std::int64_t freeze_count(std::string_view ns) override;
  std::optional<Json> lift_of(std::string_view ns) override;
  void add_lift(std::string_view ns, const Json& lift) override;
  bool add_fork(const Json& record) override;
  std::vector<Json> forks() override;

  std::optional<std::string> read_statement() override;
  bool add_statement(std::string_view line) override;

  std::string log_bytes(std::string_view ns) override;
  std::string fold_bytes() override;
  std::optional<Json> last_fold() override;
  void append_fold(std::string_view line, std::uint64_t seen) override;

  HoldPtr feed_lock() override;
  std::vector<std::string> feed_lines(std::string_view kind, std::int64_t start = 0) override;
  void add_feed_line(std::string_view kind, std::int64_t index, std::string_view line) override;

  using Conn = SqlConnection;

 private:
  friend class SqlHold;
  Conn& conn();
  HoldPtr hold(bool read_only, const std::string& lock_sql, std::string_view key, const char* missing_field,
               const char* missing_reason);
  void require_hold(const char* what);
  std::optional<log::NamespaceState> read_state(Conn& c, std::string_view ns, bool despite_freeze);

  std::string dsn_;
  std::string open_name_;
  SqlDialect dialect_;
  int busy_seconds_;
  std::optional<std::filesystem::path> folder_;
  std::uint64_t serial_;
  std::mutex conns_lock_;
  std::vector<std::weak_ptr<Conn>> conns_;
};

}  // namespace witness
