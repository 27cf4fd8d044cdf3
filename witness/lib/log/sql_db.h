#pragma once
// The SQL backend's hold on SQLite: a thread's connection with its prepared statements, one
// statement run with bound parameters only, and the database's errors. Nothing here knows
// the witness's tables; their statements are in sql_statements.h.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "witness/lib/core/json_value.h"

namespace witness {

// A database error: the database's own text and its extended code.
class SqlFailure : public std::runtime_error {
 public:
  SqlFailure(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }
  // The error an insert raises on a taken primary key or unique value.
  bool taken_key() const { return code_ == SQLITE_CONSTRAINT_PRIMARYKEY || code_ == SQLITE_CONSTRAINT_UNIQUE; }

 private:
  int code_;
};

// One thread's connection, its prepared statements and its count of nested holds.
struct SqlConnection {
  std::mutex lock;  // guards the close from another thread
  sqlite3* db = nullptr;
  std::map<const void*, sqlite3_stmt*> statements;
  int depth = 0;
  // A freeze was stored in this transaction: it commits even when its block fails, since
  // a freeze must outlast the refusal that follows it.
  bool keep = false;

  ~SqlConnection() { close(); }
  void close() {
    std::lock_guard<std::mutex> guard(lock);
    for (auto& [key, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
    if (db != nullptr) sqlite3_close_v2(db);
    db = nullptr;
  }
  [[noreturn]] void fail() const { throw SqlFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }
  void exec(const std::string& sql) {
    if (db == nullptr) throw SqlFailure(SQLITE_MISUSE, "the connection is closed");
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  }
};

// One statement run on a connection's cached prepared statement, with bound parameters
// only; reset when it goes out of scope.
class SqlQuery {
 public:
  SqlQuery(SqlConnection& c, const std::string& sql) : c_(c) {
    if (c.db == nullptr) throw SqlFailure(SQLITE_MISUSE, "the connection is closed");
    auto it = c.statements.find(&sql);
    if (it == c.statements.end()) {
      sqlite3_stmt* made = nullptr;
      if (sqlite3_prepare_v3(c.db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &made,
                             nullptr) != SQLITE_OK) {
        c.fail();
      }
      it = c.statements.emplace(&sql, made).first;
    }
    stmt_ = it->second;
  }
  ~SqlQuery() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  SqlQuery(const SqlQuery&) = delete;
  SqlQuery& operator=(const SqlQuery&) = delete;

  SqlQuery& text(int at, std::string_view value) {
    sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  SqlQuery& integer(int at, std::int64_t value) {
    sqlite3_bind_int64(stmt_, at, value);
    return *this;
  }
  SqlQuery& null(int at) {
    sqlite3_bind_null(stmt_, at);
    return *this;
  }
  SqlQuery& optional_text(int at, const std::optional<std::string>& value) {
    return value ? text(at, *value) : null(at);
  }
  SqlQuery& optional_integer(int at, const std::optional<std::int64_t>& value) {
    return value ? integer(at, *value) : null(at);
  }
  // True for a row, false when done.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.fail();
  }
  void run() {
    while (step()) {
    }
  }
  int type(int col) const { return sqlite3_column_type(stmt_, col); }
  bool is_integer(int col) const { return type(col) == SQLITE_INTEGER; }
  bool is_text(int col) const { return type(col) == SQLITE_TEXT; }
  std::int64_t get_integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string_view get_bytes(int col) const {
    const void* data = type(col) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, col)
                                                : static_cast<const void*>(sqlite3_column_text(stmt_, col));
    const int size = sqlite3_column_bytes(stmt_, col);
    if (data == nullptr) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
  }
  std::optional<std::int64_t> whole(int col) const {
    if (!is_integer(col)) return std::nullopt;
    return get_integer(col);
  }
  std::optional<std::string> text_or_none(int col) const {
    if (type(col) == SQLITE_NULL) return std::nullopt;
    if (is_integer(col)) return std::to_string(get_integer(col));
    return std::string(get_bytes(col));
  }
  // A column's value as JSON, for records checked after they are read; a value that has
  // no JSON form reads as an array, which no record check takes.
  Json json(int col) const {
    switch (type(col)) {
      case SQLITE_NULL:
        return Json();
      case SQLITE_INTEGER:
        return Json(get_integer(col));
      case SQLITE_TEXT:
        return Json(std::string(get_bytes(col)));
      default:
        return Json(JsonArray{});
    }
  }
  // A column written into a rebuilt row line: its canonical JSON, or a byte no JSON reader
  // takes where it has none.
  void append_value(int col, std::string& out) const;

 private:
  SqlConnection& c_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Opens one connection to a database file. StorageError naming "dsn".
sqlite3* sql_connect(const std::string& name, int busy_seconds);

}  // namespace witness
