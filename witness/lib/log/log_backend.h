#pragma once
// The witness log's storage, behind one interface, so the one set of log rules runs over
// any backend. A backend stores rows and gives them back, serialises writers of one
// namespace, adds rows at a log's end and lines at the end of the fold chain, and keeps
// freezes, lifts, fork records, the witness statement and the checkpoint feed's lines.
// Whether a row may be added, and whether a pin or a row is sound, is never its question.
//
// Locks are taken in one order: the fold gate, then one namespace's lock, then the feed
// lock. Nothing takes the fold gate while holding a namespace's lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/json_value.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/lib/rows/usage.h"

namespace witness {

// The longest reason a lift may give, in characters.
inline constexpr std::size_t REASON_CAP = 2000;

// A lock held for the length of a block; let go when destroyed.
class Hold {
 public:
  virtual ~Hold() = default;
  // Ends the hold now and reports a failure to make its work durable (a transaction that
  // cannot commit), which a destructor could not. After it the destructor lets go only.
  virtual void end() {}
};
using HoldPtr = std::unique_ptr<Hold>;

// Every operation that reads or writes one namespace is called while `locked` of that
// namespace is held, and `append` also inside `fold_gate` held shared for writing.
// Lines handed across are rows' canonical JSON without their LF.
class Backend {
 public:
  virtual ~Backend() = default;

  // Which backend this is: "none" for the base.
  virtual std::string kind() const { return "none"; }
  // The folder where free room is measured; none for the base.
  virtual std::optional<std::filesystem::path> folder() const { return std::nullopt; }
  // Whether the backend itself checks every stored byte of a log before serving it.
  virtual bool checks_whole_log() const { return false; }
  // Whether feed records are committed with the transaction that adds the row.
  virtual bool feed_commits_later() const { return false; }
  // Whether the backend keeps the feed's list of marks.
  virtual bool keeps_mark() const { return false; }

  // Gets ready to store rows; run once, when a Log is built over the backend.
  virtual void prepare() {}
  // Exclusive for a fold run; shared for appends, lifts and readers of the whole store.
  // StorageError naming "storage" when it cannot be taken.
  virtual HoldPtr fold_gate(bool shared = false, bool writes = false) = 0;
  // Serialises work on one namespace across threads and processes.
  virtual HoldPtr locked(std::string_view ns) = 0;
  // A cheap value that differs after every added row; none when there is nothing cheaper
  // than the state.
  virtual std::optional<std::string> growth_mark(std::string_view) { return std::nullopt; }
  // Whether anything was ever stored for the namespace; needs no lock.
  virtual bool known(std::string_view ns) = 0;
  // Whether a log exists for the namespace yet; needs no lock.
  virtual bool has_log(std::string_view ns) = 0;
  // The namespace's state, none when it has no row; Broken when the backend's own checks
  // fail. A frozen namespace gives a frozen state, except with despite_freeze.
  virtual std::optional<log::NamespaceState> state(std::string_view ns, bool despite_freeze = false) = 0;
  // False when anything changed since the state was read.
  virtual bool current(std::string_view, const log::NamespaceState&) { return true; }
  // For a backend that checks its whole log: a problem when any stored byte differs
  // from what it checked.
  virtual std::optional<std::string> unchanged(std::string_view) { return std::nullopt; }
  // Discards what is held in memory for the namespace.
  virtual void forget(std::string_view) {}
  // Stores the row, which must be the next one; returns its seq. A value error (Refused)
  // "the row is not the next row of this namespace's log"; Conflict when another writer
  // took the seq first; Broken when the namespace is frozen or fails the backend's checks.
  virtual std::int64_t append(std::string_view ns, const Json& row) = 0;
  // The lines of rows whose seq exceeds after_seq, oldest first, at most limit.
  virtual std::vector<std::string> rows(std::string_view ns, std::int64_t after_seq = 0,
                                        std::optional<std::int64_t> limit = std::nullopt) = 0;
  // The newest row's line, or none.
  virtual std::optional<std::string> last(std::string_view ns) = 0;
  // The rows whose received_at begins with the day, oldest first.
  virtual std::vector<log::Row> day_rows(std::string_view ns, std::string_view day) = 0;
  // The seqs of those rows, same order, by the cheapest means the backend has.
  virtual std::vector<std::int64_t> day_seqs(std::string_view ns, std::string_view day);
  // The owning key id, found without loading the log; only asked of a backend that
  // checks its whole log.
  virtual std::optional<std::string> owner(std::string_view ns) = 0;
  // The namespaces that have a log, in name order.
  virtual std::vector<std::string> namespaces() = 0;

  // Stores the freeze so that it survives a restart; run with the namespace locked.
  virtual void freeze(std::string_view ns, std::string_view reason) = 0;
  // The namespaces frozen and not lifted, with their reasons ("*" for a freeze that
  // names no namespace).
  virtual std::map<std::string, std::string, std::less<>> frozen() = 0;
  // The number of freeze records naming the namespace.
  virtual std::int64_t freeze_count(std::string_view ns) = 0;
  // The lift record that covers the namespace's current freeze count, or none.
  virtual std::optional<Json> lift_of(std::string_view ns) = 0;
  // Stores a lift record; run with the namespace locked.
  virtual void add_lift(std::string_view ns, const Json& lift) = 0;
  // Stores a fork record (true), or answers false when one for the same namespace and n
  // is there. Refused "not a fork record"; StorageError naming "forks".
  virtual bool add_fork(const Json& record) = 0;
  // Every fork record, in order of namespace, then n; StorageError naming "forks".
  virtual std::vector<Json> forks() = 0;

  // The stored witness statement line, or none before the first start.
  virtual std::optional<std::string> read_statement() = 0;
  // Stores the statement line when none is stored yet (true); the first one stays.
  virtual bool add_statement(std::string_view line) = 0;

  // Every line of the namespace's log, each followed by LF.
  virtual std::string log_bytes(std::string_view ns) = 0;
  // Every line of the fold chain, each followed by LF.
  virtual std::string fold_bytes() = 0;
  // The fold rows, parsed but not judged.
  virtual std::vector<Json> fold_rows();
  // The last fold row, parsed but not judged, or none; a value error when unreadable.
  virtual std::optional<Json> last_fold() = 0;
  // Adds one fold line after the last, when the fold chain is still `seen` bytes long.
  virtual void append_fold(std::string_view line, std::uint64_t seen) = 0;

  // Serialises writers of the checkpoint feed's lists.
  virtual HoldPtr feed_lock() = 0;
  // The lines of one feed list from place start.
  virtual std::vector<std::string> feed_lines(std::string_view kind, std::int64_t start = 0) = 0;
  // Puts one line at place index of a feed list; Conflict unless it holds exactly index.
  virtual void add_feed_line(std::string_view kind, std::int64_t index, std::string_view line) = 0;
};

// A person's release of a freeze after examining the namespace's log and finding it sound.
// Gives the lift record it stored; StorageError naming the field at fault otherwise, with
// nothing written.
Json lift(Backend& backend, std::string_view ns, std::string_view reason, std::string_view chain);

}  // namespace witness
