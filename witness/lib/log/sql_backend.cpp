/*
 * Keeps the witness log, its freezes, lifts and forks, the fold chain and the feed lists in an
 * SQLite file. Each thread works on its own connection, and a hold is a level of nesting on that
 * connection: the outermost level opens the transaction and ends it, so what is written under
 * nested holds is committed or rolled back together. Rows are stored as columns and put together
 * again as canonical lines when read. The namespace state is stored beside the rows and moves
 * forward in the same transaction as each append. A key already taken is how a writer learns that
 * another one came first.
 */
#include "witness/lib/log/sql_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/days.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/core/utf8.h"
#include "witness/lib/log/sql_db.h"
#include "witness/lib/log/sql_statements.h"

namespace witness {

namespace {

namespace fs = std::filesystem;

const std::string kBusyMissingFold =
    "the fold_gate row is missing, so the fold gate cannot be held and nothing is added or folded; the next start of "
    "the witness makes the row again";
const std::string kBusyMissingFeed =
    "the feed_gate row is missing, so the feed cannot be held and no leaf or checkpoint is added; the next start of "
    "the witness makes the row again";

// Each backend takes its own number, and the thread's connections are keyed by it. A key made from
// the object's address could match a later backend built at the same place and hand it a closed
// connection.
std::atomic<std::uint64_t> next_serial{1};

using namespace sql;
using detail::as_utf8;
using Query = SqlQuery;

// Connections by backend, for this thread; closed when the thread ends.
thread_local std::map<std::uint64_t, std::shared_ptr<SqlBackend::Conn>> thread_conns;

// The line of a stored row put together from its columns (the columns of kRowColumns).
std::string row_from_columns(const Query& q) {
  std::string line;
  line.reserve(512);
  line += "{\"chain\":";
  q.append_value(4, line);
  line += ",\"pin\":";
  if (q.is_text(2)) {
    line += as_utf8(q.get_bytes(2));
  } else {
    // A pin column that is not text becomes a mark that is not JSON, so the line fails when it is
    // parsed instead of passing for a row.
    line.push_back('!');
  }
  line += ",\"prev\":";
  q.append_value(3, line);
  // Column 6 tells whether a key was stored for the row. Without one the field is left out
  // altogether, since a null in its place would be a different line.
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

}  // namespace

// In the file dialect BEGIN IMMEDIATE takes SQLite's single write lock at once, so plain SELECTs
// are enough for the gates and the namespace. The server dialect locks the selected rows
// themselves, with FOR UPDATE or FOR SHARE.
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

// Opens the file through this thread's connection, then makes the tables and the two gate rows.
// The gate rows must exist before a hold on the fold gate or the feed can succeed.
SqlBackend::SqlBackend(std::string dsn, SqlOptions options)
    : dsn_(std::move(dsn)), busy_seconds_(options.busy_seconds), serial_(next_serial.fetch_add(1)) {
  // A NUL is refused because SQLite takes the name as a C string and would open the shorter path
  // before it.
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
  // For example ":memory:" becomes "./:memory:", a file of that name in the working folder.
  if (open_name_.starts_with("file:") || open_name_.starts_with(":")) open_name_ = "./" + open_name_;
  std::error_code ec;
  // Made absolute first, because the parent of a bare file name is an empty path; when that fails,
  // the parent of the name as given is kept.
  fs::path absolute = fs::absolute(fs::path(dsn_), ec);
  folder_ = ec ? fs::path(dsn_).parent_path() : absolute.parent_path();

  Conn* c = nullptr;
  c = &conn();
  try {
    if (dialect_.write_ahead) {
      c->exec("PRAGMA journal_mode=WAL");
      c->exec("PRAGMA synchronous=FULL");
    }
    for (const char* statement : kSchema) c->exec(statement);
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

// Closes the connections of every thread still living, so no other thread may be using the backend
// by now. Only this thread's map entry can be erased here; the other threads drop their closed
// ones in conn().
SqlBackend::~SqlBackend() {
  std::lock_guard<std::mutex> guard(conns_lock_);
  for (auto& weak : conns_) {
    if (auto c = weak.lock()) c->close();
  }
  thread_conns.erase(serial_);
}

// Gives the calling thread's connection and opens it on first use. The reference stays good while
// the thread and the backend live, since the map owns the connection through a shared pointer.
SqlBackend::Conn& SqlBackend::conn() {
  auto it = thread_conns.find(serial_);
  if (it != thread_conns.end()) return *it->second;
  // Connections of backends that are gone are let go here.
  std::erase_if(thread_conns, [](const auto& entry) {
    std::lock_guard<std::mutex> guard(entry.second->lock);
    return entry.second->db == nullptr;
  });
  auto made = std::make_shared<Conn>();
  made->db = sql_connect(open_name_, busy_seconds_);
  {
    std::lock_guard<std::mutex> guard(conns_lock_);
    // The backend keeps weak pointers only, so a thread that ends can let its connection go; the
    // expired ones are swept out here.
    std::erase_if(conns_, [](const std::weak_ptr<Conn>& w) { return w.expired(); });
    conns_.push_back(made);
  }
  return *thread_conns.emplace(serial_, std::move(made)).first->second;
}

// A hold: the outermost one of a thread opens the transaction and ends it.
class SqlHold : public Hold {
 public:
  // Remembers how many exceptions were in flight at the start. The destructor compares the counts,
  // so a hold made while another exception is already unwinding does not take that one for its own
  // failure.
  explicit SqlHold(SqlBackend::Conn& c) : c_(c), uncaught_(std::uncaught_exceptions()) {}
  ~SqlHold() override {
    if (!ended_) release(c_, std::uncaught_exceptions() > uncaught_, false);
  }
  void end() override {
    // Set before the release, so that a commit that throws does not lead the destructor to lower
    // the depth a second time.
    ended_ = true;
    release(c_, false, true);
  }

  // Lets one level go; the outermost commits (or rolls back after a failure, unless a
  // freeze must be kept). A commit that fails is rolled back and, when asked, raised.
  static void release(SqlBackend::Conn& c, bool failing, bool raise) {
    // An inner level only lowers the count. With the fold gate and a namespace held, depth goes 2,
    // 1, 0 and the commit comes at 0, so a commit failure is raised by the end() of the outermost
    // hold.
    if (--c.depth > 0) return;
    const bool commit = !failing || c.keep;
    c.keep = false;
    try {
      c.exec(commit ? "COMMIT" : "ROLLBACK");
    } catch (const SqlFailure&) {
      // A failed COMMIT can leave the transaction open, for instance when the database is busy. It
      // must be closed, or the next BEGIN on this connection would fail; autocommit reads 0 while
      // a transaction is open.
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

// Takes one more level on this thread's connection, then runs the SELECT that locks the row named
// by key. read_only counts only for the outermost hold, as a nested one joins the transaction
// already open. A row not found is an error only when missing_field is given.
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
  // Raised before the SELECT, so that the release in the catch below balances it and ends a
  // transaction opened just above.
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
  // Only a shared hold that writes nothing opens a read transaction. One taken for an append or a
  // lift starts as a writer, which spares it from turning a read transaction into a write one
  // later, a step SQLite can refuse.
  return hold(shared && !writes, shared ? dialect_.fold_gate_shared : dialect_.fold_gate_exclusive, "fold", "storage",
              kBusyMissingFold.c_str());
}

HoldPtr SqlBackend::locked(std::string_view ns) {
  if (!log::is_namespace(ns)) throw Refused("not a valid namespace");
  // No missing field is named, because a namespace that has no state row yet must still be
  // lockable for its first pin.
  return hold(false, dialect_.namespace_lock, ns, nullptr, nullptr);
}

HoldPtr SqlBackend::feed_lock() { return hold(false, dialect_.feed_lock, "feed", "tree", kBusyMissingFeed.c_str()); }

// Depth belongs to the calling thread's connection, so a hold taken by another thread does not
// count. It shows that some hold is open, not which one.
void SqlBackend::require_hold(const char* what) {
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

// Reads the state row, then looks for a lift stored under exactly its current freeze count. With a
// count of 2, a lift made for count 1 releases nothing.
std::optional<log::NamespaceState> SqlBackend::read_state(Conn& c, std::string_view ns, bool despite_freeze) {
  log::NamespaceState state;
  {
    Query q(c, kSelectState);
    q.text(1, ns);
    if (!q.step()) return std::nullopt;
    const auto frozen = q.whole(5);
    const auto next_seq = q.whole(4);
    // A freeze count is at least 0 and the next seq at least 1, and the chain must be text;
    // anything else is a damaged state and not an empty one.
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
      // A frozen state carries only the name, the count and the reason. Its owner, chain and next
      // seq are left at their defaults, so callers must look at frozen before they use them.
      log::NamespaceState frozen;
      frozen.ns = std::string(ns);
      frozen.frozen = true;
      frozen.frozen_reason = "it was frozen: " + state.frozen_reason.value_or("");
      frozen.freezes = state.freezes;
      return frozen;
    }
  }
  // The column keeps the old reason after a lift; it is cleared here so that a state that is not
  // frozen carries none.
  state.frozen_reason.reset();
  return state;
}

std::optional<log::NamespaceState> SqlBackend::state(std::string_view ns, bool despite_freeze) {
  if (!log::is_namespace(ns)) throw Refused("not a valid namespace");
  return read_state(conn(), ns, despite_freeze);
}

// Stores the row, then its key if it has one, then the new state, all in the caller's transaction.
// Nothing is undone here: after a throw, the outermost hold must see the exception for the rows
// already written to be rolled back.
std::int64_t SqlBackend::append(std::string_view ns, const Json& row) {
  require_hold("append is called only while the namespace is locked");
  Conn& c = conn();
  const std::optional<log::NamespaceState> state = read_state(c, ns, false);
  if (state && state->frozen) throw log::Broken(state->frozen_reason.value_or(""));
  // With no state the first row must have seq 1 and the zero chain as its prev. After row 7 the
  // state holds next_seq 8 and the chain of row 7, and only a row with those two values is taken.
  const std::int64_t next = state ? state->next_seq : 1;
  const std::string prev = state ? state->last_chain : std::string(log::ZERO_CHAIN);
  const Json* seq = row.find("seq");
  const Json* row_prev = row.find("prev");
  if (seq == nullptr || !seq->is_integer() || seq->as_int64() != next || row_prev == nullptr ||
      !row_prev->is_string() || row_prev->as_string() != prev) {
    throw Refused("the row is not the next row of this namespace's log");
  }
  // The other fields are used without a check, so the row must be a complete one as the log rules
  // build it.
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
  // The key goes to a table of its own under the same seq. A key found there for a seq the log did
  // not yet hold means the tables disagree, which is reported as Broken and not as a race between
  // writers.
  if (const Json* key = row.find("public_key")) {
    try {
      Query(c, kInsertKey).text(1, ns).integer(2, next).text(3, key->as_string()).run();
    } catch (const SqlFailure& e) {
      if (!e.taken_key()) throw;
      throw log::Broken("a pin_keys row for seq " + std::to_string(next) +
                        " was already stored while the log held no row " + std::to_string(next));
    }
  }
  const std::string owner = owner_key(pin);
  const std::int64_t n = pin_n(pin);
  const std::string at = log::pin_time(pin);
  try {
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
      // The update is given the seq that was read as next. Unless exactly one state row changed,
      // the state is no longer the one this append was judged against.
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
  // The third value is the last seq wanted, not a number of rows: after 10 with a limit of 5 it is
  // 15.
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
    // The first column is the seq, read as text so that the message can name the row even when the
    // seq is not a whole number.
    if (!row) throw log::Broken("row " + q.text_or_none(0).value_or("null") + " of the log cannot be read");
    out.push_back(std::move(*row));
  }
  return out;
}

// Reads the seqs alone, without putting together or parsing the lines as the base version does.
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
  throw std::logic_error("the owner is read from the checked state of this backend");
}

std::vector<std::string> SqlBackend::namespaces() {
  std::vector<std::string> out;
  Query q(conn(), kNames);
  while (q.step()) {
    if (!q.is_text(0)) continue;
    std::string name(q.get_bytes(0));
    // Names that could not be a namespace are skipped, as no other call would accept them. The
    // sort must come before unique, which removes only neighbours that are equal.
    if (log::is_namespace(name)) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Freezes and lifts.

void SqlBackend::freeze(std::string_view ns, std::string_view reason_given) {
  const std::string reason = detail::first_code_points(reason_given, SQL_REASON_CAP);
  HoldPtr held = locked(ns);
  Conn& c = conn();
  std::optional<Json> count;
  {
    Query q(c, kFrozenOf);
    q.text(1, ns);
    if (q.step()) count = q.json(0);
  }
  if (!count) {
    // A namespace with no state gets one that is frozen from the start: next seq 1, the zero chain
    // and a freeze count of 1, with no owner, n or time.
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
      // A lift for the current count means the namespace is free now, so a new freeze has to raise
      // the count; otherwise the old lift would cover the new freeze too.
      Query lifted(c, kHasLift);
      lifted.text(1, ns).integer(2, *freezes);
      frozen_now = !lifted.step();
    }
    if (!frozen_now) Query(c, kRaiseFreeze).text(1, ns).text(2, reason).run();
  }
  // The freeze is usually followed by an exception that refuses the read or append. Inside an
  // outer hold, held->end() commits nothing yet, and keep makes the outermost release commit in
  // spite of that exception.
  c.keep = true;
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
    // A count that is not a positive whole number cannot be matched with a lift, so the namespace
    // is listed as frozen.
    if (count && *count > 0) {
      Query lift(c, kHasLift);
      lift.text(1, ns).integer(2, *count);
      lifted = lift.step();
    }
    if (!lifted) out.emplace(ns, q.text_or_none(2).value_or(""));
  }
  return out;
}

std::int64_t SqlBackend::freeze_count(std::string_view ns) {
  Query q(conn(), kFrozenOf);
  q.text(1, ns);
  if (!q.step()) return 0;
  const auto count = q.whole(0);
  // A count that cannot be read, or is below 1, gives 0, and lift_of then answers none.
  return count && *count > 0 ? *count : 0;
}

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

// The record must hold all its fields, as the one built by lift() does; they are read without a
// check. One lift can be stored for a freeze count.
void SqlBackend::add_lift(std::string_view ns, const Json& lift) {
  require_hold("add_lift is called only while the namespace is locked");
  try {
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

bool SqlBackend::add_fork(const Json& record) {
  if (!log::check_fork(record)) throw Refused("not a fork record");
  require_hold("add_fork is called only while the namespace is locked");
  const std::string& ns = record.find("namespace")->as_string();
  const std::int64_t n = *record.find("n")->as_int64();
  try {
    {
      // The lookup has its own block so that its statement is finished before the insert runs.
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
    // Another writer may store the same namespace and n after the lookup; the answer is then the
    // same as if the lookup had found it.
    if (e.taken_key()) return false;
    throw log::StorageError("forks", std::string("the fork record cannot be written: ") + e.what());
  }
  return true;
}

std::vector<Json> SqlBackend::forks() {
  std::vector<Json> out;
  try {
    Query q(conn(), kAllForks);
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
  // Seqs start at 1, so asking for rows after 0 gives the whole log.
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
      // A fold line that is not text still takes a line of its own, one that cannot be parsed, so
      // the damage shows and the lines after it keep their places.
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

// Adds the line only while the chain is as long as the caller saw it. Lengths include the LFs:
// lines of 100 and 120 bytes make seen = 222. The day, prev and chain are copied out of the line
// into columns, and the line itself is stored as given.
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
  // The first fold row gets 1, and later ones follow the highest stored.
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
    if (e.taken_key()) throw Refused(changed);
    throw;
  }
}

// The checkpoint feed's lists.

std::vector<std::string> SqlBackend::feed_lines(std::string_view kind, std::int64_t start) {
  start = std::max<std::int64_t>(start, 0);
  std::vector<std::string> out;
  Query q(conn(), kFeedFrom);
  q.text(1, kind).integer(2, start);
  std::int64_t place = start;
  while (q.step()) {
    // Places must run on without a gap. From start 3 with places 3 and 5 stored, the second row is
    // compared with 4 and the read fails naming record 4, so a caller does not take a later line
    // for a missing one.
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
    // An empty list expects index 0; with 4 as the highest place only index 5 is taken. A line
    // holding an LF is refused too, as feed_lines would not read it back.
    if (top.step() && top.is_integer(0)) next = top.get_integer(0) + 1;
  }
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
