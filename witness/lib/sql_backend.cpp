/*
 * Keeps namespace logs, freezes, lifts, fork records, the fold chain, the checkpoint feed and the
 * witness statement in one SQLite database file. Each thread works on its own connection, found in
 * a thread-local map by the backend's serial number; the connection caches prepared statements and
 * counts nested holds. Writers first take a hold (fold_gate, locked or feed_lock), whose outermost
 * level opens and ends the transaction; append, append_fold, add_feed_line, add_lift and add_fork
 * throw when the thread has none. Log rows are stored as columns and put back together as JSON
 * lines on reading. Whether a namespace is frozen follows from its freeze count and a lift stored
 * for that same count.
 */
#include "witness/lib/sql_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "witness/lib/canonical_json.h"
#include "witness/lib/json_read.h"
#include "witness/lib/pins.h"
#include "witness/lib/utf8.h"

namespace witness {

namespace {

namespace fs = std::filesystem;

// The tables, made when missing, in this order; a table made before is never changed.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS pins_log (namespace VARCHAR(64) NOT NULL, seq BIGINT NOT NULL, "
    "received_at VARCHAR(20) NOT NULL, pin_json VARCHAR(4096) NOT NULL, prev CHAR(32) NOT NULL, "
    "chain CHAR(32) NOT NULL, PRIMARY KEY (namespace, seq))",
    "CREATE TABLE IF NOT EXISTS pin_keys (namespace VARCHAR(64) NOT NULL, seq BIGINT NOT NULL, "
    "public_key CHAR(64) NOT NULL, PRIMARY KEY (namespace, seq))",
    "CREATE INDEX IF NOT EXISTS pins_log_by_day ON pins_log (namespace, received_at)",
    "CREATE TABLE IF NOT EXISTS namespaces (namespace VARCHAR(64) NOT NULL PRIMARY KEY, owner VARCHAR(128), "
    "last_n BIGINT, last_at VARCHAR(20), last_chain CHAR(32) NOT NULL, next_seq BIGINT NOT NULL, "
    "frozen INTEGER NOT NULL, frozen_reason VARCHAR(2000))",
    "CREATE TABLE IF NOT EXISTS folds (seq BIGINT NOT NULL PRIMARY KEY, day CHAR(10) NOT NULL UNIQUE, "
    "fold_json TEXT NOT NULL, prev CHAR(32) NOT NULL, chain CHAR(32) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS fold_gate (name VARCHAR(16) NOT NULL PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS witness_statement (id INTEGER NOT NULL PRIMARY KEY, "
    "statement_json VARCHAR(4096) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS feed (kind VARCHAR(16) NOT NULL, idx BIGINT NOT NULL, line TEXT NOT NULL, "
    "PRIMARY KEY (kind, idx))",
    "CREATE TABLE IF NOT EXISTS feed_gate (name VARCHAR(16) NOT NULL PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS forks (namespace VARCHAR(64) NOT NULL, n BIGINT NOT NULL, chain CHAR(64) NOT NULL, "
    "field VARCHAR(16) NOT NULL, received_at VARCHAR(20) NOT NULL, PRIMARY KEY (namespace, n))",
    "CREATE TABLE IF NOT EXISTS lifts (namespace VARCHAR(64) NOT NULL, freezes BIGINT NOT NULL, seq BIGINT NOT NULL, "
    "chain CHAR(32) NOT NULL, reason VARCHAR(2000) NOT NULL, PRIMARY KEY (namespace, freezes))",
};

// row_from_columns reads these columns by position: 0 seq, 1 received_at, 2 pin_json, 3 prev, 4
// chain, 5 public_key, 6 whether a pin_keys row exists. The left join keeps a log row that has no
// key row, so column 6 is what tells whether the rebuilt line gets a public_key field. Changing
// the order here means changing the indexes there, and in day_rows, which takes the seq from
// column 0.
constexpr const char* kRowColumns =
    "SELECT p.seq, p.received_at, p.pin_json, p.prev, p.chain, k.public_key, k.namespace IS NOT NULL "
    "FROM pins_log p LEFT JOIN pin_keys k ON k.namespace = p.namespace AND k.seq = p.seq ";
const std::string kRowsAfter = std::string(kRowColumns) + "WHERE p.namespace = ?1 AND p.seq > ?2 ORDER BY p.seq";
const std::string kRowsWindow =
    std::string(kRowColumns) + "WHERE p.namespace = ?1 AND p.seq > ?2 AND p.seq <= ?3 ORDER BY p.seq";
const std::string kRowLast = std::string(kRowColumns) + "WHERE p.namespace = ?1 ORDER BY p.seq DESC LIMIT 1";
const std::string kRowsOfDay =
    std::string(kRowColumns) + "WHERE p.namespace = ?1 AND p.received_at >= ?2 AND p.received_at < ?3 ORDER BY p.seq";

// hold keeps no copy of this text: fold_gate passes its c_str(), so it has to stay a string that
// outlives the call.
const std::string kBusyMissingFold =
    "the fold_gate row is missing, so the fold gate cannot be held and nothing is added or folded; the next start of "
    "the witness makes the row again";
const std::string kBusyMissingFeed =
    "the feed_gate row is missing, so the feed cannot be held and no leaf or checkpoint is added; the next start of "
    "the witness makes the row again";

// A database error: the database's own text and its extended code.
class SqlFailure : public std::runtime_error {
 public:
  // The code must be the extended one, since taken_key compares it with extended constraint codes;
  // connect turns those on and Conn::fail asks for them explicitly.
  SqlFailure(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }
  // The error an insert raises on a taken primary key or unique value.
  bool taken_key() const { return code_ == SQLITE_CONSTRAINT_PRIMARYKEY || code_ == SQLITE_CONSTRAINT_UNIQUE; }

 private:
  int code_;
};

// Serials are handed out once per backend and not reused, unlike addresses, so a backend made
// where a destroyed one stood cannot pick up the old one's connections from thread_conns.
std::atomic<std::uint64_t> next_serial{1};

// Text with every byte run that is not UTF-8 (a surrogate's encoding included) replaced
// by U+FFFD.
std::string as_utf8(std::string_view bytes) {
  // The usual case: text that is already strict UTF-8 is returned byte for byte, so the decoding
  // below runs only for damaged text.
  if (detail::is_strict_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  while (i < bytes.size()) {
    const unsigned char b = byte(i);
    std::size_t len = 0;
    char32_t cp = 0;
    // The lead byte gives the length and its payload bits. Continuation bytes 80 to BF, the leads
    // C0 and C1 (which could only start overlong forms) and F5 upwards match no branch, so len
    // stays 0 and the byte is replaced.
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    }
    // The length check comes first, so the loop never reads past the end when a sequence is cut
    // off by the end of the text.
    bool good = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) good = false;
      // Each continuation byte adds six bits. For E2 82 AC the lead gives 2, then 0x82, then
      // 0x20AC, the euro sign.
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (good) {
      // Refuses overlong three- and four-byte forms, values above U+10FFFF and surrogates. E0 80
      // 80 decodes to 0, below 0x800, so it is not taken as a character.
      good = !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) && !detail::is_surrogate(cp);
    }
    if (good) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      detail::append_utf8(0xFFFD, out);
      // Only one byte is skipped, so decoding starts again at the very next byte and a good
      // character after a bad byte is kept. A surrogate written as ED A0 80 decodes to D800, is
      // refused, and its two other bytes then fail on their own, which gives three U+FFFD in all.
      i += 1;
    }
  }
  return out;
}

// Text a row's column may be written as without a full encoding: none of these
// characters is escaped in canonical JSON.
bool plain_text(std::string_view text) {
  // The list is narrower than what JSON leaves unescaped: a space or a slash sends the text to the
  // full encoder in append_value, which costs time but gives the right result. Adding a character
  // here is correct only if canonical JSON writes it unchanged.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '.' ||
           c == '_' || c == '-';
  });
}

// The cap counts code points, not bytes, so a multi-byte character is not cut in half. Text that
// does not decode is returned whole, as is text within the cap.
std::string cut_reason(std::string_view reason) {
  std::u32string points;
  if (!detail::decode_code_points(reason, points) || points.size() <= SQL_REASON_CAP) return std::string(reason);
  std::string out;
  for (std::size_t i = 0; i < SQL_REASON_CAP; ++i) detail::append_utf8(points[i], out);
  return out;
}

// Gives the exclusive upper end of a day's range of received_at. The times are compared as text,
// so the rows of 2024-02-28 are those from "2024-02-28" up to but not including "2024-02-29".
// Calendar arithmetic carries over months and years: 2023-12-31 gives 2024-01-01.
std::string next_day(std::string_view day) {
  using namespace std::chrono;
  int y = 0;
  unsigned m = 0, d = 0;
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') throw Refused("not a day: " + std::string(day));
  try {
    y = std::stoi(std::string(day.substr(0, 4)));
    m = static_cast<unsigned>(std::stoi(std::string(day.substr(5, 2))));
    d = static_cast<unsigned>(std::stoi(std::string(day.substr(8, 2))));
  } catch (const std::exception&) {
    throw Refused("not a day: " + std::string(day));
  }
  const year_month_day ymd{year{y}, month{m}, std::chrono::day{d}};
  // Catches numbers that parse but name no date, such as 2023-02-29, before they are turned into a
  // day count.
  if (!ymd.ok()) throw Refused("not a day: " + std::string(day));
  const year_month_day next{sys_days{ymd} + days{1}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                static_cast<unsigned>(next.day()));
  return text;
}

}  // namespace

// One thread's connection, its prepared statements and its count of nested holds.
struct SqlBackend::Conn {
  std::mutex lock;  // guards the close from another thread
  sqlite3* db = nullptr;
  // Keyed by the address of the SQL string, not by its text, so a string run through Query must
  // stay at one address, unchanged, for as long as the connection lives. The namespace-level
  // constants and the backend's own dialect_ members meet that; a temporary string would not.
  std::map<const void*, sqlite3_stmt*> statements;
  // Above 0 while this thread is inside a transaction opened by hold. SqlHold::release ends the
  // transaction when it comes back to 0.
  int depth = 0;
  // A freeze was stored in this transaction: it commits even when its block fails, since
  // a freeze must outlast the refusal that follows it.
  bool keep = false;

  ~Conn() { close(); }
  void close() {
    std::lock_guard<std::mutex> guard(lock);
    // Statements go before the connection: sqlite3_close_v2 keeps a connection alive behind the
    // scenes until its last statement is finalized. Calling close again does nothing, which
    // matters because ~SqlBackend may close a connection that ~Conn closes once more later.
    for (auto& [key, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
    if (db != nullptr) sqlite3_close_v2(db);
    db = nullptr;
  }
  // Must be called straight after the failing call, since a later call on the same connection
  // replaces the code and message it reads.
  [[noreturn]] void fail() const { throw SqlFailure(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }
  void exec(const std::string& sql) {
    if (db == nullptr) throw SqlFailure(SQLITE_MISUSE, "the connection is closed");
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  }
};

namespace {

// Connections by backend, for this thread; closed when the thread ends.
thread_local std::map<std::uint64_t, std::shared_ptr<SqlBackend::Conn>> thread_conns;

// One statement run on a connection's cached prepared statement, with bound parameters
// only; reset when it goes out of scope.
class Query {
 public:
  // Finds or prepares the statement for this SQL on this connection. Two live Query objects for
  // the same SQL would share one statement, and stepping one would move the other; hence callers
  // close a Query's scope before they need that SQL again, and a query nested in a loop uses
  // different SQL.
  Query(SqlBackend::Conn& c, const std::string& sql) : c_(c) {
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
  ~Query() {
    // The statement stays in the cache, so it must be left ready for its next user. Without the
    // reset an unfinished SELECT would keep its read open, and without clearing, the bound values
    // would carry over into the next run.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& text(int at, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so callers may bind temporaries such
    // as dumps(pin).
    sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& integer(int at, std::int64_t value) {
    sqlite3_bind_int64(stmt_, at, value);
    return *this;
  }
  Query& null(int at) {
    sqlite3_bind_null(stmt_, at);
    return *this;
  }
  Query& optional_text(int at, const std::optional<std::string>& value) { return value ? text(at, *value) : null(at); }
  Query& optional_integer(int at, const std::optional<std::int64_t>& value) {
    return value ? integer(at, *value) : null(at);
  }
  // True for a row, false when done.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.fail();
  }
  // Steps to the end, dropping rows if there are some; used for statements run for their effect.
  void run() {
    while (step()) {
    }
  }
  int type(int col) const { return sqlite3_column_type(stmt_, col); }
  bool is_integer(int col) const { return type(col) == SQLITE_INTEGER; }
  bool is_text(int col) const { return type(col) == SQLITE_TEXT; }
  std::int64_t get_integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  // The view points into SQLite's memory and is good only until the next step, the reset or a type
  // conversion of the column, so callers copy what they keep. The size is asked for after the data
  // call, because that call may convert the value and change its length.
  std::string_view get_bytes(int col) const {
    const void* data = type(col) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, col)
                                                : static_cast<const void*>(sqlite3_column_text(stmt_, col));
    const int size = sqlite3_column_bytes(stmt_, col);
    if (data == nullptr) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
  }
  // None for NULL, text and other non-integer values, so a column of the wrong type is seen by the
  // caller instead of being quietly read as 0.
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
  // A column written into a rebuilt row line.
  void append_value(int col, std::string& out) const {
    switch (type(col)) {
      case SQLITE_INTEGER:
        out += std::to_string(get_integer(col));
        return;
      case SQLITE_TEXT: {
        const std::string_view text = get_bytes(col);
        if (plain_text(text)) {
          out.push_back('"');
          out.append(text);
          out.push_back('"');
          return;
        }
        try {
          // The full encoder handles quotes, backslashes and control characters. If it throws, a
          // "!" goes into the line, so the row fails when it is parsed instead of the read failing
          // here.
          out += dumps(Json(std::string(text)));
        } catch (const std::exception&) {
          out.push_back('!');
        }
        return;
      }
      case SQLITE_NULL:
        out += "null";
        return;
      default:
        // No canonical JSON: a byte no JSON reader takes.
        out.push_back('!');
    }
  }

 private:
  SqlBackend::Conn& c_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The line of a stored row put together from its columns (the columns of kRowColumns).
std::string row_from_columns(const Query& q) {
  std::string line;
  line.reserve(512);
  line += "{\"chain\":";
  q.append_value(4, line);
  line += ",\"pin\":";
  if (q.is_text(2)) {
    // pin_json already holds the canonical text that append stored with dumps, so it goes in as it
    // is, without quotes. Encoding it again would turn the pin object into a string.
    line += as_utf8(q.get_bytes(2));
  } else {
    line.push_back('!');
  }
  line += ",\"prev\":";
  q.append_value(3, line);
  if (q.get_integer(6) != 0) {
    line += ",\"public_key\":";
    q.append_value(5, line);
  }
  line += ",\"received_at\":";
  q.append_value(1, line);
  line += ",\"seq\":";
  q.append_value(0, line);
  line.push_back('}');
  return line;
}

// read_state takes these columns by position, from 0 for owner to 6 for frozen_reason.
const std::string kSelectState =
    "SELECT owner, last_n, last_at, last_chain, next_seq, frozen, frozen_reason FROM namespaces WHERE namespace = ?1";
// A lift is looked up by namespace and freeze count together, so a lift of an earlier freeze does
// not match after the count has gone up.
const std::string kLiftFor = "SELECT seq, chain, reason, freezes FROM lifts WHERE namespace = ?1 AND freezes = ?2";
const std::string kHasLift = "SELECT 1 FROM lifts WHERE namespace = ?1 AND freezes = ?2";
const std::string kInsertRow =
    "INSERT INTO pins_log (namespace, seq, received_at, pin_json, prev, chain) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
const std::string kInsertKey = "INSERT INTO pin_keys (namespace, seq, public_key) VALUES (?1, ?2, ?3)";
const std::string kInsertState =
    "INSERT INTO namespaces (namespace, owner, last_n, last_at, last_chain, next_seq, frozen, frozen_reason) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// The test on next_seq makes this a compare-and-set: it changes nothing if the state moved on
// since it was read, and append checks the number of changed rows. The frozen columns are left
// alone, so appending does not touch the freeze count or its reason.
const std::string kUpdateState =
    "UPDATE namespaces SET owner = ?2, last_n = ?3, last_at = ?4, last_chain = ?5, next_seq = ?6 "
    "WHERE namespace = ?1 AND next_seq = ?7";
const std::string kFrozenOf = "SELECT frozen FROM namespaces WHERE namespace = ?1";
// Raising the count is what makes a new freeze hold after a lift. With count 1 and a lift for 1
// the namespace is open; at count 2 no stored lift matches until one for 2 is added.
const std::string kRaiseFreeze = "UPDATE namespaces SET frozen = frozen + 1, frozen_reason = ?2 WHERE namespace = ?1";
const std::string kFrozenAll =
    "SELECT namespace, frozen, frozen_reason FROM namespaces WHERE frozen <> 0 ORDER BY namespace";
const std::string kInsertLift =
    "INSERT INTO lifts (namespace, freezes, seq, chain, reason) VALUES (?1, ?2, ?3, ?4, ?5)";
const std::string kForkThere = "SELECT 1 FROM forks WHERE namespace = ?1 AND n = ?2";
const std::string kInsertFork =
    "INSERT INTO forks (namespace, n, chain, field, received_at) VALUES (?1, ?2, ?3, ?4, ?5)";
const std::string kAllForks = "SELECT namespace, n, chain, field, received_at FROM forks ORDER BY namespace, n";
// A namespace frozen before its first row has a namespaces row but no log, so both tables are
// asked. kHasLog answers the narrower question.
const std::string kKnown =
    "SELECT 1 FROM pins_log WHERE namespace = ?1 UNION ALL SELECT 1 FROM namespaces WHERE namespace = ?1 LIMIT 1";
const std::string kHasLog = "SELECT 1 FROM pins_log WHERE namespace = ?1 LIMIT 1";
const std::string kDaySeqs =
    "SELECT seq FROM pins_log WHERE namespace = ?1 AND received_at >= ?2 AND received_at < ?3 ORDER BY seq";
const std::string kNames = "SELECT DISTINCT namespace FROM pins_log UNION SELECT namespace FROM namespaces";
const std::string kStatement = "SELECT id, statement_json FROM witness_statement";
const std::string kInsertStatement = "INSERT INTO witness_statement (id, statement_json) VALUES (1, ?1)";
const std::string kFolds = "SELECT fold_json FROM folds ORDER BY seq";
const std::string kLastFold = "SELECT fold_json FROM folds ORDER BY seq DESC LIMIT 1";
// MAX over an empty table still gives one row, holding NULL. append_fold therefore tests for an
// integer as well as for a row.
const std::string kTopFold = "SELECT MAX(seq) FROM folds";
const std::string kInsertFold = "INSERT INTO folds (seq, day, fold_json, prev, chain) VALUES (?1, ?2, ?3, ?4, ?5)";
const std::string kFeedFrom = "SELECT idx, line FROM feed WHERE kind = ?1 AND idx >= ?2 ORDER BY idx";
const std::string kFeedTop = "SELECT MAX(idx) FROM feed WHERE kind = ?1";
const std::string kInsertFeed = "INSERT INTO feed (kind, idx, line) VALUES (?1, ?2, ?3)";
const std::string kInsertGate = "INSERT INTO fold_gate (name) VALUES ('fold')";
const std::string kInsertFeedGate = "INSERT INTO feed_gate (name) VALUES ('feed')";

// Opens one connection to a database file. StorageError naming "dsn".
sqlite3* connect(const std::string& name, int busy_seconds) {
  sqlite3* db = nullptr;
  // FULLMUTEX lets a handle be used from more than one thread, which is needed because ~SqlBackend
  // closes the connections of other threads.
  const int rc =
      sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. Its message is copied before the
    // handle is closed, since the text belongs to the handle.
    const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db != nullptr) sqlite3_close_v2(db);
    throw log::StorageError("dsn", "the database cannot be opened: " + why);
  }
  sqlite3_extended_result_codes(db, 1);
  // SQLite takes milliseconds. A writer that finds the database locked waits up to this long
  // before the call fails.
  sqlite3_busy_timeout(db, busy_seconds * 1000);
  return db;
}

}  // namespace

// A database file has no row locks: BEGIN IMMEDIATE takes its single write lock at the start, and
// the lock queries then only show whether the row exists. The "server" entry puts the locking into
// FOR UPDATE and FOR SHARE instead. The constructor takes only "file" and refuses the other.
const std::map<std::string, SqlDialect, std::less<>>& sql_dialects() {
  static const std::map<std::string, SqlDialect, std::less<>> table = {
      {"file",
       SqlDialect{"file", true, "BEGIN IMMEDIATE", "BEGIN", "SELECT name FROM fold_gate WHERE name = ?1",
                  "SELECT name FROM fold_gate WHERE name = ?1", "SELECT next_seq FROM namespaces WHERE namespace = ?1",
                  "SELECT name FROM feed_gate WHERE name = ?1"}},
      {"server", SqlDialect{"server", false, "START TRANSACTION", "START TRANSACTION",
                            "SELECT name FROM fold_gate WHERE name = ?1 FOR UPDATE",
                            "SELECT name FROM fold_gate WHERE name = ?1 FOR SHARE",
                            "SELECT next_seq FROM namespaces WHERE namespace = ?1 FOR UPDATE",
                            "SELECT name FROM feed_gate WHERE name = ?1 FOR UPDATE"}},
  };
  return table;
}

SqlBackend::SqlBackend(std::string dsn, SqlOptions options)
    : dsn_(std::move(dsn)), busy_seconds_(options.busy_seconds), serial_(next_serial.fetch_add(1)) {
  // Done before anything is opened, so a database address is not taken for a path and no file of
  // that name is made. A zero byte is refused because SQLite receives the name as a C string and
  // would stop at it.
  if (dsn_.empty() || dsn_.find("://") != std::string::npos || dsn_.find('\0') != std::string::npos) {
    throw log::StorageError("dsn",
                            "this build opens a database file by its path; a hosted SQL database is reached through "
                            "that database's own driver, which is not part of this build");
  }
  auto dialect = sql_dialects().find(options.dialect);
  if (dialect == sql_dialects().end()) throw log::StorageError("dsn", "unknown kind of database");
  dialect_ = dialect->second;
  if (dialect_.name != "file") {
    throw log::StorageError("dsn", "the database cannot be used: this build has no driver for a hosted database");
  }
  // A name is always a path: one that SQLite would read as a URI or as its in-memory
  // database is given with "./" in front, which names the same file.
  open_name_ = dsn_;
  if (open_name_.starts_with("file:") || open_name_.starts_with(":")) open_name_ = "./" + open_name_;
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(dsn_), ec);
  // If the absolute path cannot be worked out, the folder is taken from the path as it was given.
  folder_ = ec ? fs::path(dsn_).parent_path() : absolute.parent_path();

  Conn* c = nullptr;
  c = &conn();
  try {
    if (dialect_.write_ahead) {
      // Write-ahead mode lets readers go on while one writer works. It is recorded in the database
      // file, so connections opened later by other threads use it too.
      c->exec("PRAGMA journal_mode=WAL");
      c->exec("PRAGMA synchronous=FULL");
    }
    for (const char* statement : kSchema) c->exec(statement);
    // Tries to add both gate rows at each start, which is how a lost row comes back, as the
    // missing-row messages promise. On a database already set up the insert hits the primary key,
    // and that is the normal case, not an error.
    for (const std::string* gate : {&kInsertGate, &kInsertFeedGate}) {
      try {
        Query(*c, *gate).run();
      } catch (const SqlFailure& e) {
        if (!e.taken_key()) throw;  // another process made the row first
      }
    }
  } catch (const SqlFailure& e) {
    throw log::StorageError("dsn", std::string("the database cannot be used: ") + e.what());
  }
}

SqlBackend::~SqlBackend() {
  std::lock_guard<std::mutex> guard(conns_lock_);
  for (auto& weak : conns_) {
    // Closes the connections of other threads as well. Their map entries stay, with a null db,
    // until those threads end or conn next makes a connection there. No other thread may still be
    // using the backend at this point.
    if (auto c = weak.lock()) c->close();
  }
  thread_conns.erase(serial_);
}

// Gives the calling thread's connection, opening it on first use. Because a hold's depth lives in
// the connection, a hold taken on one thread does not cover calls made on another.
SqlBackend::Conn& SqlBackend::conn() {
  auto it = thread_conns.find(serial_);
  if (it != thread_conns.end()) return *it->second;
  // Connections of backends that are gone are let go here.
  std::erase_if(thread_conns, [](const auto& entry) {
    std::lock_guard<std::mutex> guard(entry.second->lock);
    return entry.second->db == nullptr;
  });
  auto made = std::make_shared<Conn>();
  made->db = connect(open_name_, busy_seconds_);
  {
    std::lock_guard<std::mutex> guard(conns_lock_);
    // conns_ holds weak pointers so that a thread's end can close its connection; the expired
    // entries are dropped here to keep the list from growing with each finished thread.
    std::erase_if(conns_, [](const std::weak_ptr<Conn>& w) { return w.expired(); });
    conns_.push_back(made);
  }
  return *thread_conns.emplace(serial_, std::move(made)).first->second;
}

// A hold: the outermost one of a thread opens the transaction and ends it.
class SqlHold : public Hold {
 public:
  explicit SqlHold(SqlBackend::Conn& c) : c_(c), uncaught_(std::uncaught_exceptions()) {}
  ~SqlHold() override {
    // Compares counts of exceptions in flight, so only one raised since the hold was made marks it
    // as failing. A hold made inside a destructor during another unwinding still commits. A commit
    // failure is swallowed here, since a destructor must not throw; a caller that has to know of
    // it calls end.
    if (!ended_) release(c_, std::uncaught_exceptions() > uncaught_, false);
  }
  void end() override {
    // Set before release, so the destructor does not let the same level go a second time when the
    // commit throws.
    ended_ = true;
    release(c_, false, true);
  }

  // Lets one level go; the outermost commits (or rolls back after a failure, unless a
  // freeze must be kept). A commit that fails is rolled back and, when asked, raised.
  static void release(SqlBackend::Conn& c, bool failing, bool raise) {
    // An inner hold neither commits nor rolls back. If its failure is caught before it reaches the
    // outermost hold, the work done so far stays in the transaction and commits with the rest.
    if (--c.depth > 0) return;
    const bool commit = !failing || c.keep;
    // Cleared before the transaction ends, so the next transaction on this connection starts
    // without it whatever happens to this one.
    c.keep = false;
    try {
      c.exec(commit ? "COMMIT" : "ROLLBACK");
    } catch (const SqlFailure&) {
      // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
      // Autocommit being off shows that it is still open.
      if (c.db != nullptr && sqlite3_get_autocommit(c.db) == 0)
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
      if (raise) throw;
    }
  }

 private:
  SqlBackend::Conn& c_;
  int uncaught_;
  bool ended_ = false;
};

// Opens the transaction if this is the thread's outermost hold, then runs the lock query for key.
// A nested hold stays in the transaction already open, whatever read_only says. With missing_field
// set, a lock row that does not exist is an error; with null it is accepted.
HoldPtr SqlBackend::hold(bool read_only, const std::string& lock_sql, std::string_view key, const char* missing_field,
                         const char* missing_reason) {
  Conn& c = conn();
  if (c.depth == 0) {
    try {
      c.exec(read_only ? dialect_.begin_read : dialect_.begin);
    } catch (const SqlFailure& e) {
      // The fold gate that cannot be taken (the write lock still held by another writer
      // after the wait) is a refusal naming the storage; other holds fail as they are.
      if (missing_field != nullptr && std::string_view(missing_field) == "storage") {
        throw log::StorageError("storage", std::string("the fold gate cannot be held: ") + e.what());
      }
      throw;
    }
  }
  // Counted before the lock query, so that a failure there goes through release, which ends a
  // transaction just opened and only steps back one level in a nested hold.
  ++c.depth;
  try {
    Query q(c, lock_sql);
    q.text(1, key);
    const bool found = q.step();
    if (!found && missing_field != nullptr) throw log::StorageError(missing_field, missing_reason);
  } catch (...) {
    SqlHold::release(c, true, false);
    throw;
  }
  return std::make_unique<SqlHold>(c);
}

HoldPtr SqlBackend::fold_gate(bool shared, bool writes) {
  // A shared hold that will write still opens a write transaction; only a shared hold without
  // writes gets the read one.
  return hold(shared && !writes, shared ? dialect_.fold_gate_shared : dialect_.fold_gate_exclusive, "fold", "storage",
              kBusyMissingFold.c_str());
}

HoldPtr SqlBackend::locked(std::string_view ns) {
  if (!log::is_namespace(ns)) throw Refused("not a valid namespace");
  // A namespace with no state row yet may be locked, since append and freeze make that row, so no
  // missing field is passed.
  return hold(false, dialect_.namespace_lock, ns, nullptr, nullptr);
}

HoldPtr SqlBackend::feed_lock() { return hold(false, dialect_.feed_lock, "feed", "tree", kBusyMissingFeed.c_str()); }

void SqlBackend::require_hold(const char* what) {
  // Checks only that this thread is inside some hold; taking the one that fits the write is up to
  // the caller.
  if (conn().depth == 0) throw std::logic_error(what);
}

bool SqlBackend::known(std::string_view ns) {
  if (!log::is_namespace(ns)) return false;
  Query q(conn(), kKnown);
  q.text(1, ns);
  return q.step();
}

bool SqlBackend::has_log(std::string_view ns) {
  if (!log::is_namespace(ns)) return false;
  Query q(conn(), kHasLog);
  q.text(1, ns);
  return q.step();
}

// Reads the state and decides whether it counts as frozen: the count is above 0, no lift is stored
// for exactly that count, and despite_freeze is false. None means the namespace has no state row.
std::optional<log::NamespaceState> SqlBackend::read_state(Conn& c, std::string_view ns, bool despite_freeze) {
  log::NamespaceState state;
  {
    Query q(c, kSelectState);
    q.text(1, ns);
    if (!q.step()) return std::nullopt;
    const auto frozen = q.whole(5);
    const auto next_seq = q.whole(4);
    // A negative count, a next_seq below 1 or a column of the wrong type is reported as broken, so
    // no later step builds on values that could not have been read properly.
    if (!frozen || *frozen < 0 || !next_seq || *next_seq < 1 || !q.is_text(3)) {
      throw log::Broken("the namespace state cannot be read");
    }
    state.ns = std::string(ns);
    state.freezes = *frozen;
    state.owner = q.text_or_none(0);
    state.last_n = q.whole(1);
    state.last_at = q.text_or_none(2);
    state.last_chain = std::string(q.get_bytes(3));
    state.next_seq = *next_seq;
    state.frozen_reason = q.text_or_none(6);
  }
  if (state.freezes > 0 && !despite_freeze) {
    Query lifted(c, kHasLift);
    lifted.text(1, ns).integer(2, state.freezes);
    if (!lifted.step()) {
      // A frozen namespace is answered with a fresh state holding only the name, the reason and
      // the count, so that its owner and last values are not passed on.
      log::NamespaceState frozen;
      frozen.ns = std::string(ns);
      frozen.frozen = true;
      frozen.frozen_reason = "it was frozen: " + state.frozen_reason.value_or("");
      frozen.freezes = state.freezes;
      return frozen;
    }
  }
  // The reason is dropped because this state is not reported as frozen: the freeze was lifted,
  // there was none, or the caller asked to look past it.
  state.frozen_reason.reset();
  return state;
}

std::optional<log::NamespaceState> SqlBackend::state(std::string_view ns, bool despite_freeze) {
  if (!log::is_namespace(ns)) throw Refused("not a valid namespace");
  return read_state(conn(), ns, despite_freeze);
}

// Stores the row, its key if it has one, and the new namespace state, all within the caller's
// transaction. The caller must let an exception leave the hold, so that writes already made are
// rolled back. Returns the seq stored.
std::int64_t SqlBackend::append(std::string_view ns, const Json& row) {
  require_hold("append is called only while the namespace is locked");
  Conn& c = conn();
  const std::optional<log::NamespaceState> state = read_state(c, ns, false);
  if (state && state->frozen) throw log::Broken(state->frozen_reason.value_or(""));
  // A namespace without a state starts at seq 1 on the zero chain. Otherwise the row must carry
  // the stored next_seq and link to the stored last chain.
  const std::int64_t next = state ? state->next_seq : 1;
  const std::string prev = state ? state->last_chain : std::string(log::ZERO_CHAIN);
  const Json* seq = row.find("seq");
  const Json* row_prev = row.find("prev");
  if (seq == nullptr || !seq->is_integer() || seq->as_int64() != next || row_prev == nullptr ||
      !row_prev->is_string() || row_prev->as_string() != prev) {
    throw Refused("the row is not the next row of this namespace's log");
  }
  // Beyond seq and prev, the row's fields are used without a check, so the caller must pass a
  // complete row with pin, chain and received_at.
  const Json& pin = *row.find("pin");
  const std::string& chain = row.find("chain")->as_string();
  try {
    Query(c, kInsertRow)
        .text(1, ns)
        .integer(2, next)
        .text(3, row.find("received_at")->as_string())
        .text(4, dumps(pin))
        .text(5, prev)
        .text(6, chain)
        .run();
  } catch (const SqlFailure& e) {
    if (e.taken_key()) throw log::Conflict("another writer stored this seq first");
    throw;
  }
  if (const Json* key = row.find("public_key")) {
    try {
      Query(c, kInsertKey).text(1, ns).integer(2, next).text(3, key->as_string()).run();
    } catch (const SqlFailure& e) {
      if (!e.taken_key()) throw;
      // Not a Conflict: the log insert just succeeded, so a key already under this seq means the
      // two tables disagree, which trying again would not mend.
      throw log::Broken("a pin_keys row for seq " + std::to_string(next) +
                        " was already stored while the log held no row " + std::to_string(next));
    }
  }
  const std::string owner = owner_key(pin);
  const std::int64_t n = pin_n(pin);
  const std::string at = log::pin_time(pin);
  try {
    // For a first row the state is inserted with next_seq 2 and a freeze count of 0. A namespace
    // frozen before its first row and then lifted already has a state, so its row 1 takes the
    // update branch.
    if (!state) {
      Query(c, kInsertState)
          .text(1, ns)
          .text(2, owner)
          .integer(3, n)
          .text(4, at)
          .text(5, chain)
          .integer(6, next + 1)
          .integer(7, 0)
          .null(8)
          .run();
    } else {
      Query(c, kUpdateState)
          .text(1, ns)
          .text(2, owner)
          .integer(3, n)
          .text(4, at)
          .text(5, chain)
          .integer(6, next + 1)
          .integer(7, next)
          .run();
      // Counts the rows changed by the update just run; 0 means that next_seq no longer had the
      // value read at the start.
      if (sqlite3_changes(c.db) != 1) throw log::Conflict("the namespace state changed while it was locked");
    }
  } catch (const SqlFailure& e) {
    if (e.taken_key()) throw log::Conflict("another writer made this namespace first");
    throw;
  }
  return next;
}

std::vector<std::string> SqlBackend::rows(std::string_view ns, std::int64_t after_seq,
                                          std::optional<std::int64_t> limit) {
  std::vector<std::string> out;
  if (limit && *limit <= 0) return out;
  Query q(conn(), limit ? kRowsWindow : kRowsAfter);
  q.text(1, ns).integer(2, after_seq);
  // The window is over seq values: after 10 with limit 5 reads seq 11 to 15. Gaps in the log give
  // fewer rows, not later ones.
  if (limit) q.integer(3, after_seq + *limit);
  while (q.step()) out.push_back(row_from_columns(q));
  return out;
}

std::optional<std::string> SqlBackend::last(std::string_view ns) {
  Query q(conn(), kRowLast);
  q.text(1, ns);
  if (!q.step()) return std::nullopt;
  return row_from_columns(q);
}

std::vector<log::Row> SqlBackend::day_rows(std::string_view ns, std::string_view day) {
  const std::string until = next_day(day);
  std::vector<log::Row> out;
  Query q(conn(), kRowsOfDay);
  q.text(1, ns).text(2, day).text(3, until);
  while (q.step()) {
    auto row = log::Row::read(row_from_columns(q));
    // A "!" put into the line for an unusable column ends up here, as does other text that is not
    // a row.
    if (!row) throw log::Broken("row " + q.text_or_none(0).value_or("null") + " of the log cannot be read");
    out.push_back(std::move(*row));
  }
  return out;
}

std::vector<std::int64_t> SqlBackend::day_seqs(std::string_view ns, std::string_view day) {
  const std::string until = next_day(day);
  std::vector<std::int64_t> out;
  Query q(conn(), kDaySeqs);
  q.text(1, ns).text(2, day).text(3, until);
  while (q.step()) {
    const auto seq = q.whole(0);
    if (!seq) throw log::Broken("row " + q.text_or_none(0).value_or("null") + " of the log cannot be read");
    out.push_back(*seq);
  }
  return out;
}

std::optional<std::string> SqlBackend::owner(std::string_view) {
  // The owner is kept in the namespace state, so callers use state, which also looks at freezes;
  // reaching this method is a programming error.
  throw std::logic_error("the owner is read from the checked state of this backend");
}

std::vector<std::string> SqlBackend::namespaces() {
  std::vector<std::string> out;
  Query q(conn(), kNames);
  while (q.step()) {
    // Values that are not text or not valid namespace names are skipped without an error.
    if (!q.is_text(0)) continue;
    std::string name(q.get_bytes(0));
    if (log::is_namespace(name)) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Freezes and lifts.

void SqlBackend::freeze(std::string_view ns, std::string_view reason_given) {
  const std::string reason = cut_reason(reason_given);
  HoldPtr held = locked(ns);
  Conn& c = conn();
  std::optional<Json> count;
  {
    Query q(c, kFrozenOf);
    q.text(1, ns);
    if (q.step()) count = q.json(0);
  }
  if (!count) {
    // No state yet: the row gets count 1, next_seq 1 and the zero chain, so that after a lift
    // append can store seq 1 just as in a new namespace.
    Query(c, kInsertState)
        .text(1, ns)
        .null(2)
        .null(3)
        .null(4)
        .text(5, log::ZERO_CHAIN)
        .integer(6, 1)
        .integer(7, 1)
        .text(8, reason)
        .run();
  } else {
    const auto freezes = count->as_int64();
    bool frozen_now = !freezes || *freezes != 0;  // a count that is not a whole number stays frozen
    if (freezes && *freezes > 0) {
      Query lifted(c, kHasLift);
      lifted.text(1, ns).integer(2, *freezes);
      // A positive count with a matching lift means the namespace is open now, so a new freeze has
      // to raise the count.
      frozen_now = !lifted.step();
    }
    if (!frozen_now) Query(c, kRaiseFreeze).text(1, ns).text(2, reason).run();
  }
  // Set after the writes and before the hold ends. Inside an outer hold the transaction goes on,
  // and this makes it commit even if the outer block then fails, along with the other writes made
  // in it.
  c.keep = true;
  // Ended by hand and not by the destructor, so that a commit that fails is raised to the caller.
  held->end();
}

std::map<std::string, std::string, std::less<>> SqlBackend::frozen() {
  std::map<std::string, std::string, std::less<>> out;
  Conn& c = conn();
  Query q(c, kFrozenAll);
  while (q.step()) {
    const std::string ns(q.get_bytes(0));
    const auto count = q.whole(1);
    bool lifted = false;
    // A count that is not a positive whole number has no lift to look for, so the namespace is
    // listed as frozen.
    if (count && *count > 0) {
      Query lift(c, kHasLift);
      lift.text(1, ns).integer(2, *count);
      lifted = lift.step();
    }
    if (!lifted) out.emplace(ns, q.text_or_none(2).value_or(""));
  }
  return out;
}

// Counts freezes that were lifted too; it is the number a lift must name. No row, or a count that
// is not a positive whole number, gives 0.
std::int64_t SqlBackend::freeze_count(std::string_view ns) {
  Query q(conn(), kFrozenOf);
  q.text(1, ns);
  if (!q.step()) return 0;
  const auto count = q.whole(0);
  return count && *count > 0 ? *count : 0;
}

// Looks only for a lift of the current count, so an older one is not returned once the namespace
// is frozen again.
std::optional<Json> SqlBackend::lift_of(std::string_view ns) {
  const std::int64_t count = freeze_count(ns);
  if (count <= 0) return std::nullopt;
  Query q(conn(), kLiftFor);
  q.text(1, ns).integer(2, count);
  if (!q.step()) return std::nullopt;
  Json record(JsonObject{{"chain", q.json(1)},
                         {"freezes", q.json(3)},
                         {"namespace", Json(ns)},
                         {"reason", q.json(2)},
                         {"seq", q.json(0)}});
  // A stored lift that is not a lift record lifts nothing.
  try {
    if (!log::parse_lift(dumps(record))) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return record;
}

void SqlBackend::add_lift(std::string_view ns, const Json& lift) {
  require_hold("add_lift is called only while the namespace is locked");
  try {
    // The four fields are used without a check, so the lift must have been checked before. The
    // primary key allows one lift per freeze count.
    Query(conn(), kInsertLift)
        .text(1, ns)
        .integer(2, *lift.find("freezes")->as_int64())
        .integer(3, *lift.find("seq")->as_int64())
        .text(4, lift.find("chain")->as_string())
        .text(5, lift.find("reason")->as_string())
        .run();
  } catch (const SqlFailure& e) {
    if (e.taken_key()) throw log::Conflict("a lift for this freeze count is already stored");
    throw;
  }
}

// Keeps the first fork record for each namespace and n. Returns true if this one was stored, and
// false if one was there already, whether the look-up or the insert finds it.
bool SqlBackend::add_fork(const Json& record) {
  if (!log::check_fork(record)) throw Refused("not a fork record");
  require_hold("add_fork is called only while the namespace is locked");
  const std::string& ns = record.find("namespace")->as_string();
  const std::int64_t n = *record.find("n")->as_int64();
  try {
    {
      Query there(conn(), kForkThere);
      there.text(1, ns).integer(2, n);
      if (there.step()) return false;
    }
    Query(conn(), kInsertFork)
        .text(1, ns)
        .integer(2, n)
        .text(3, record.find("chain")->as_string())
        .text(4, record.find("field")->as_string())
        .text(5, record.find("received_at")->as_string())
        .run();
  } catch (const SqlFailure& e) {
    if (e.taken_key()) return false;
    throw log::StorageError("forks", std::string("the fork record cannot be written: ") + e.what());
  }
  return true;
}

std::vector<Json> SqlBackend::forks() {
  std::vector<Json> out;
  try {
    Query q(conn(), kAllForks);
    // Rows are numbered from 1 in the order of the query, by namespace and then n, for the error
    // message.
    std::int64_t number = 0;
    while (q.step()) {
      ++number;
      Json record(JsonObject{{"chain", q.json(2)},
                             {"field", q.json(3)},
                             {"n", q.json(1)},
                             {"namespace", q.json(0)},
                             {"received_at", q.json(4)}});
      if (!log::check_fork(record)) {
        throw log::StorageError("forks", "row " + std::to_string(number) + " of the forks table is not a fork record");
      }
      out.push_back(std::move(record));
    }
  } catch (const SqlFailure& e) {
    throw log::StorageError("forks", std::string("the fork record cannot be read: ") + e.what());
  }
  return out;
}

// The witness statement.

std::optional<std::string> SqlBackend::read_statement() {
  Query q(conn(), kStatement);
  std::optional<std::string> line;
  int count = 0;
  bool bad = false;
  // Goes through the whole table instead of stopping at the first row, since a second row is
  // itself an error. A newline in the text is refused because the statement is one line.
  while (q.step()) {
    ++count;
    if (!q.is_integer(0) || q.get_integer(0) != 1 || !q.is_text(1) ||
        q.get_bytes(1).find('\n') != std::string_view::npos) {
      bad = true;
    } else {
      line = as_utf8(q.get_bytes(1));
    }
  }
  if (count == 0) return std::nullopt;
  if (count > 1 || bad) {
    throw log::StorageError("statement",
                            "the witness_statement table must hold exactly one line, in the row with id 1");
  }
  return line;
}

bool SqlBackend::add_statement(std::string_view line) {
  try {
    // The id is fixed at 1, so the primary key lets only the first statement in; a later call
    // returns false and changes nothing.
    Query(conn(), kInsertStatement).text(1, line).run();
    return true;
  } catch (const SqlFailure& e) {
    if (e.taken_key()) return false;
    throw;
  }
}

// The namespace's log and the fold chain.

std::string SqlBackend::log_bytes(std::string_view ns) {
  std::string out;
  Query q(conn(), kRowsAfter);
  // Seq starts at 1, so asking for rows after 0 gives the whole log.
  q.text(1, ns).integer(2, 0);
  while (q.step()) {
    out += row_from_columns(q);
    out.push_back('\n');
  }
  return out;
}

std::string SqlBackend::fold_bytes() {
  std::string out;
  Query q(conn(), kFolds);
  while (q.step()) {
    if (q.is_text(0)) {
      out += as_utf8(q.get_bytes(0));
    } else {
      // A fold that is not text still takes up a line, one that no JSON reader accepts, so the
      // damage shows up when the chain is read.
      out.push_back('!');
    }
    out.push_back('\n');
  }
  return out;
}

std::optional<Json> SqlBackend::last_fold() {
  Query q(conn(), kLastFold);
  if (!q.step()) return std::nullopt;
  if (!q.is_text(0)) throw Refused("the last line of the fold file is not a fold row");
  return log::parse_fold_line(as_utf8(q.get_bytes(0)));
}

// seen is the size in bytes of the fold chain as the caller read it, newlines included: folds of
// 100 and 120 bytes give 222. If the size differs now, the line was built on another chain and is
// refused.
void SqlBackend::append_fold(std::string_view line, std::uint64_t seen) {
  require_hold("append_fold is called only while the fold gate is held");
  const std::string changed = "the fold chain changed while it was locked";
  if (fold_bytes().size() != seen) throw Refused(changed);
  const Json row = read_json(line);
  const Json* day = row.is_object() ? row.find("day") : nullptr;
  const Json* prev = row.is_object() ? row.find("prev") : nullptr;
  const Json* chain = row.is_object() ? row.find("chain") : nullptr;
  if (day == nullptr || prev == nullptr || chain == nullptr || !day->is_string() || !prev->is_string() ||
      !chain->is_string()) {
    throw Refused("not a fold row");
  }
  Conn& c = conn();
  std::int64_t seq = 1;
  {
    Query top(c, kTopFold);
    if (top.step() && top.is_integer(0)) seq = top.get_integer(0) + 1;
  }
  try {
    Query(c, kInsertFold)
        .integer(1, seq)
        .text(2, day->as_string())
        .text(3, line)
        .text(4, prev->as_string())
        .text(5, chain->as_string())
        .run();
  } catch (const SqlFailure& e) {
    // The day column is unique as well as the seq, so a second fold for the same day is also
    // refused here.
    if (e.taken_key()) throw Refused(changed);
    throw;
  }
}

// The checkpoint feed's lists.

std::vector<std::string> SqlBackend::feed_lines(std::string_view kind, std::int64_t start) {
  // A negative start is read as 0, the first index, so the check of places below begins at a
  // record that can exist.
  start = std::max<std::int64_t>(start, 0);
  std::vector<std::string> out;
  Query q(conn(), kFeedFrom);
  q.text(1, kind).integer(2, start);
  std::int64_t place = start;
  while (q.step()) {
    // The indexes must run on without a gap from start. Asked from 5 with 5, 6 and 8 stored, it
    // throws at record 7 and does not return a list with a hole in it.
    if (!q.is_integer(0) || q.get_integer(0) != place || !q.is_text(1) ||
        q.get_bytes(1).find('\n') != std::string_view::npos) {
      throw log::Broken("record " + std::to_string(place) + " of the feed's " + std::string(kind) +
                        " cannot be read in order");
    }
    out.push_back(as_utf8(q.get_bytes(1)));
    ++place;
  }
  return out;
}

void SqlBackend::add_feed_line(std::string_view kind, std::int64_t index, std::string_view line) {
  require_hold("add_feed_line is called only while the feed is locked");
  Conn& c = conn();
  std::int64_t next = 0;
  {
    Query top(c, kFeedTop);
    top.text(1, kind);
    // Indexes start at 0, so an empty list, where MAX is NULL, leaves next at 0; a list whose last
    // index is 4 expects 5.
    if (top.step() && top.is_integer(0)) next = top.get_integer(0) + 1;
  }
  // The writer gives the index it believes is free, so a list that has grown since it counted is
  // noticed. A newline is refused because feed_lines could not read such a record back.
  if (next != index || line.find('\n') != std::string_view::npos) {
    throw log::Conflict("the list no longer holds the lines the writer counted");
  }
  try {
    Query(c, kInsertFeed).text(1, kind).integer(2, index).text(3, line).run();
  } catch (const SqlFailure& e) {
    if (e.taken_key()) throw log::Conflict("the list no longer holds the lines the writer counted");
    throw;
  }
}

}  // namespace witness
