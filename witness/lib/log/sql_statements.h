/*
 * Holds the SQL text that creates the witness tables, then reads and writes them, with callers'
 * values passed as numbered parameters. SqlQuery looks up a prepared statement by the string's
 * address, so pass these objects themselves: a temporary copy could leave a stale cache entry that
 * another string later matches. Existing rows are changed only in namespaces, and nothing is
 * deleted. Primary keys and the unique fold day catch duplicates: a repeated insert fails with an
 * error that SqlFailure::taken_key recognises.
 */
#pragma once
// The SQL backend's tables and statements. Each statement is one object for the whole
// program: a connection keeps its prepared form by the statement's address.
#include <string>

namespace witness::sql {

// The tables, made when missing, in this order; a table made before is never changed.
inline constexpr const char* kSchema[] = {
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

// The left join keeps a log row whose pin_keys row is missing: its key reads as NULL and the last
// column as 0. The trailing space matters, since a WHERE clause is appended directly.
inline constexpr const char* kRowColumns =
    "SELECT p.seq, p.received_at, p.pin_json, p.prev, p.chain, k.public_key, k.namespace IS NOT NULL "
    "FROM pins_log p LEFT JOIN pin_keys k ON k.namespace = p.namespace AND k.seq = p.seq ";
inline const std::string kRowsAfter = std::string(kRowColumns) + "WHERE p.namespace = ?1 AND p.seq > ?2 ORDER BY p.seq";
// The lower bound is exclusive and the upper inclusive: ?2 = 10 and ?3 = 15 give seq 11 to 15.
inline const std::string kRowsWindow =
    std::string(kRowColumns) + "WHERE p.namespace = ?1 AND p.seq > ?2 AND p.seq <= ?3 ORDER BY p.seq";
inline const std::string kRowLast = std::string(kRowColumns) + "WHERE p.namespace = ?1 ORDER BY p.seq DESC LIMIT 1";
// Bounds compare as text and are half-open, so a row received exactly at ?3 belongs to the next
// range.
inline const std::string kRowsOfDay =
    std::string(kRowColumns) + "WHERE p.namespace = ?1 AND p.received_at >= ?2 AND p.received_at < ?3 ORDER BY p.seq";

inline const std::string kSelectState =
    "SELECT owner, last_n, last_at, last_chain, next_seq, frozen, frozen_reason FROM namespaces WHERE namespace = ?1";
inline const std::string kLiftFor =
    "SELECT seq, chain, reason, freezes FROM lifts WHERE namespace = ?1 AND freezes = ?2";
inline const std::string kHasLift = "SELECT 1 FROM lifts WHERE namespace = ?1 AND freezes = ?2";
inline const std::string kInsertRow =
    "INSERT INTO pins_log (namespace, seq, received_at, pin_json, prev, chain) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
inline const std::string kInsertKey = "INSERT INTO pin_keys (namespace, seq, public_key) VALUES (?1, ?2, ?3)";
inline const std::string kInsertState =
    "INSERT INTO namespaces (namespace, owner, last_n, last_at, last_chain, next_seq, frozen, frozen_reason) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// Takes effect only while next_seq still equals ?7. With ?7 = 8 and ?6 = 9, a row already at 9
// stays untouched and no error is raised; only the change count shows it. The freeze columns are
// left out, so an append cannot clear a freeze.
inline const std::string kUpdateState =
    "UPDATE namespaces SET owner = ?2, last_n = ?3, last_at = ?4, last_chain = ?5, next_seq = ?6 "
    "WHERE namespace = ?1 AND next_seq = ?7";
inline const std::string kFrozenOf = "SELECT frozen FROM namespaces WHERE namespace = ?1";
// frozen is a count, not a flag. A lift is stored under one count, so a lift for freeze 1 no
// longer matches once this raises the count to 2. A namespace without a state row is silently left
// unfrozen.
inline const std::string kRaiseFreeze =
    "UPDATE namespaces SET frozen = frozen + 1, frozen_reason = ?2 WHERE namespace = ?1";
// Lifting does not lower the count, so lifted namespaces are listed too and need a check against
// lifts.
inline const std::string kFrozenAll =
    "SELECT namespace, frozen, frozen_reason FROM namespaces WHERE frozen <> 0 ORDER BY namespace";
inline const std::string kInsertLift =
    "INSERT INTO lifts (namespace, freezes, seq, chain, reason) VALUES (?1, ?2, ?3, ?4, ?5)";
inline const std::string kForkThere = "SELECT 1 FROM forks WHERE namespace = ?1 AND n = ?2";
inline const std::string kInsertFork =
    "INSERT INTO forks (namespace, n, chain, field, received_at) VALUES (?1, ?2, ?3, ?4, ?5)";
inline const std::string kAllForks = "SELECT namespace, n, chain, field, received_at FROM forks ORDER BY namespace, n";
// A namespace with a state row but no log rows counts here, though not in kHasLog.
inline const std::string kKnown =
    "SELECT 1 FROM pins_log WHERE namespace = ?1 UNION ALL SELECT 1 FROM namespaces WHERE namespace = ?1 LIMIT 1";
inline const std::string kHasLog = "SELECT 1 FROM pins_log WHERE namespace = ?1 LIMIT 1";
inline const std::string kDaySeqs =
    "SELECT seq FROM pins_log WHERE namespace = ?1 AND received_at >= ?2 AND received_at < ?3 ORDER BY seq";
inline const std::string kNames = "SELECT DISTINCT namespace FROM pins_log UNION SELECT namespace FROM namespaces";
inline const std::string kStatement = "SELECT id, statement_json FROM witness_statement";
// The fixed id 1 makes a second statement fail on the primary key.
inline const std::string kInsertStatement = "INSERT INTO witness_statement (id, statement_json) VALUES (1, ?1)";
inline const std::string kFolds = "SELECT fold_json FROM folds ORDER BY seq";
inline const std::string kLastFold = "SELECT fold_json FROM folds ORDER BY seq DESC LIMIT 1";
// On an empty table MAX still returns one row, holding NULL, which SqlQuery::whole reads as no
// value; kFeedTop behaves alike.
inline const std::string kTopFold = "SELECT MAX(seq) FROM folds";
inline const std::string kInsertFold =
    "INSERT INTO folds (seq, day, fold_json, prev, chain) VALUES (?1, ?2, ?3, ?4, ?5)";
// The start index is included, unlike the exclusive seq bound in kRowsAfter.
inline const std::string kFeedFrom = "SELECT idx, line FROM feed WHERE kind = ?1 AND idx >= ?2 ORDER BY idx";
inline const std::string kFeedTop = "SELECT MAX(idx) FROM feed WHERE kind = ?1";
inline const std::string kInsertFeed = "INSERT INTO feed (kind, idx, line) VALUES (?1, ?2, ?3)";
inline const std::string kInsertGate = "INSERT INTO fold_gate (name) VALUES ('fold')";
inline const std::string kInsertFeedGate = "INSERT INTO feed_gate (name) VALUES ('feed')";

}  // namespace witness::sql
