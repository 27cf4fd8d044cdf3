#pragma once
// A witness's log rows: one stored row per accepted pin, each chained to the row before
// it, stored as its canonical JSON line. Here are the row and its chain, the check of one
// stored line and of a whole log, the namespace state a backend keeps beside the rows and
// its check against the newest rows, the lift and fork records, the rule read from the
// last fold line, the free-space floors, and the errors every backend shares.
//
// The checks receive the very bytes a backend stored, so one set of checks serves every
// backend, and any change to a stored line breaks that line's chain. They never raise for
// what they find: the first problem comes back as a sentence.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/core/sha256.h"
#include "witness/lib/core/verdict.h"
#include "witness/lib/platform/room.h"

namespace witness::log {

inline constexpr std::string_view ZERO_CHAIN = "00000000000000000000000000000000";  // 32 zeros

inline constexpr std::string_view ROW_FIELDS[] = {"seq", "received_at", "pin", "prev", "chain"};
inline constexpr std::string_view CONTRACT_ROW_FIELDS[] = {"seq", "received_at", "pin", "public_key", "prev", "chain"};
inline constexpr std::string_view LIFT_FIELDS[] = {"chain", "freezes", "namespace", "reason", "seq"};
inline constexpr std::string_view FORK_FIELDS[] = {"chain", "field", "n", "namespace", "received_at"};
inline constexpr std::string_view FORK_KINDS[] = {"head.chain", "root"};

inline constexpr std::uint64_t APPEND_FLOOR = 8ull * 1024 * 1024;
inline constexpr std::uint64_t APPEND_INODES = 100;
inline constexpr std::uint64_t NEW_NAMESPACE_FLOOR = 64ull * 1024 * 1024;
inline constexpr std::uint64_t NEW_NAMESPACE_INODES = 1000;

// The namespace rule: 1 to 64 of a-z, 0-9, ".", "_" and "-", the first a letter or digit.
bool is_namespace(std::string_view text);
bool is_namespace(const Json& value);
inline bool is_namespace(const std::string& text) { return is_namespace(std::string_view(text)); }
inline bool is_namespace(const char* text) { return is_namespace(std::string_view(text)); }

// The first 32 hex characters of SHA-256 over prev's ASCII bytes and the canonical JSON of
// the row without chain. A row whose prev is not text, or that has no canonical form, is
// refused (Refused or CanonError).
std::string row_chain(const Json& row);
// A row of its parts with its chain set; public_key only for a contract pin.
Json make_row(std::int64_t seq, std::string_view received_at, const Json& pin, std::string_view prev,
              std::optional<std::string_view> public_key = std::nullopt);
// The row's stored line, without its LF.
std::string row_line(const Json& row);
// Whether the value is an object with exactly the fields of one row shape.
bool is_row_shape(const Json& value);
// The time a pin carries: issued_at of a contract pin, at of an older one; Refused when
// it is not text.
std::string pin_time(const Json& pin);
// The owner as a key_id: a did:key (state kept in an older form) is read as the key id of
// the key it names, or kept unchanged when it cannot be read; anything else unchanged.
std::optional<std::string> owner_id(std::optional<std::string_view> owner);

namespace detail {
struct RowBuilder;
}

// A stored row that has been checked, as a value over its line's bytes: the fields a
// reader of many rows needs are found once, in place, with no JSON tree kept.
class Row {
 public:
  // The row of a stored line (without LF) that holds a row of either shape whose fields
  // and pin can be read; nothing otherwise. It does not judge the pin or the chain: the
  // log's checks do, and rows handed out by them have passed.
  static std::optional<Row> read(std::string_view line);

  const std::string& line() const { return line_; }
  // The length of the stored line with its LF.
  std::size_t line_bytes() const { return line_.size() + 1; }
  std::int64_t seq() const { return seq_; }
  std::string_view received_at() const { return view(received_at_); }
  std::string_view day() const { return received_at().substr(0, 10); }
  std::string_view prev() const { return view(prev_); }
  std::string_view chain() const { return view(chain_); }
  // Empty for a row holding an older pin.
  std::string_view public_key() const { return view(public_key_); }
  // The pin's canonical bytes inside the line.
  std::string_view pin_bytes() const { return view(pin_); }

  bool contract() const { return version_ == 0; }
  // 0 for a contract pin, 1 or 2 for an older pin.
  int pin_version() const { return version_; }
  std::string_view ns() const { return view(ns_); }
  // head.n or tip.n.
  std::int64_t n() const { return n_; }
  // head.chain or tip.chain.
  std::string_view point_chain() const { return view(point_chain_); }
  // issued_at or at.
  std::string_view pin_time() const { return view(pin_time_); }
  // The signer's key id.
  std::string_view owner() const { return {owner_, 64}; }
  // The witness an older version 2 pin names; empty otherwise.
  std::string_view witness() const { return view(witness_); }
  // Whether the row counts as bound to the witness (a contract pin to any witness named,
  // an older pin only when it is version 2 naming that witness).
  bool bound_to(std::optional<std::string_view> witness_id) const;

  // The row as a JSON value, parsed from its line.
  Json json() const;
  Json pin() const;

 private:
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  std::string_view view(Span span) const { return std::string_view(line_).substr(span.at, span.size); }
  friend struct detail::RowBuilder;

  std::string line_;
  std::int64_t seq_ = 0;
  std::int64_t n_ = 0;
  Span received_at_, prev_, chain_, public_key_, pin_, ns_, point_chain_, pin_time_, witness_;
  int version_ = 0;
  char owner_[64] = {};
};

// Rows given before the line checked: the first row of the run and the row right before
// it (the same row when there is one), parsed. Both null: none given.
struct Before {
  const Json* first = nullptr;
  const Json* last = nullptr;
};

// The first problem of one stored line (without LF) as a phrase, or none. expected_prev is
// the chain it must follow; none lets it follow its own prev. The caller makes the whole
// problem as "line <seq> of the log <phrase>".
std::optional<std::string> check_line(std::string_view line, std::int64_t seq,
                                      std::optional<std::string_view> expected_prev, Before before,
                                      std::optional<std::string_view> ns);

// What a whole-log check gives.
struct LogState {
  std::vector<Row> rows;              // the rows that passed, oldest first
  std::uint64_t size = 0;             // the number of bytes read
  std::optional<std::string> broken;  // the first problem, or none
  std::string last_line;              // the newest row's line with its LF; empty with none
  Sha256 digest;                      // over the bytes read; an appending backend extends it
  std::vector<std::uint64_t> ends;    // for each row, the offset just past its LF
};

// Every line of a log checked in turn from seq 1, each following the one before; the
// namespace every pin must name, when given.
LogState verify_log(std::string_view bytes, std::optional<std::string_view> ns = std::nullopt);

// What a backend keeps about one namespace.
struct NamespaceState {
  std::string ns;
  std::optional<std::string> owner;  // key_id of the owning key (older state: a did:key)
  std::optional<std::int64_t> last_n;
  std::optional<std::string> last_at;
  std::string last_chain = std::string(ZERO_CHAIN);
  std::int64_t next_seq = 1;
  bool frozen = false;
  std::optional<std::string> frozen_reason;
  Json seen;  // the backend's own note of what it read; null for none
  std::int64_t freezes = 0;
};

// The first problem of a namespace state against its newest line (and, when given, the
// line before it), as a sentence, or none.
std::optional<std::string> check_state(std::string_view ns, const NamespaceState* state,
                                       std::optional<std::string_view> newest_line,
                                       std::optional<std::string_view> line_before = std::nullopt);

// The last fold line read as an object that holds "day"; Refused "the last line of the
// fold file is not a fold row".
Json parse_fold_line(std::string_view line);
// The sealed day: none without a fold row, else its day, which must be a real
// YYYY-MM-DD; Refused "the last line of the fold file has no valid day".
std::optional<std::string> sealed_day_of(const Json* last_fold_row);

// A lift record from its stored line, or none when the line is not exactly one.
std::optional<Json> parse_lift(std::string_view line);
// A fork record of its five values.
Json fork_record(std::string_view ns, std::int64_t n, std::string_view chain, std::string_view field,
                 std::string_view received_at);
// Whether the value is a fork record, every field in its one form.
bool check_fork(const Json& value);
// A fork record from its stored line, or none.
std::optional<Json> parse_fork(std::string_view line);

// Below a floor: fewer free bytes than the byte floor, or a known inode count under the
// inode floor.
bool below_floor(const Room& room, std::uint64_t byte_floor, std::uint64_t inode_floor);
// The refusal of a pin for want of room, or none: below the append floors for every pin,
// below the new-namespace floors for a pin that opens a namespace.
std::optional<Verdict> room_refusal(const Room& room, bool new_namespace);

// A backend's signal that what it holds for a namespace fails its own checks; the reason
// becomes the namespace's freeze reason.
class Broken : public std::runtime_error {
 public:
  explicit Broken(const std::string& reason) : std::runtime_error(reason) {}
};

// A backend's signal that its insert lost a race to another writer.
class Conflict : public std::runtime_error {
 public:
  explicit Conflict(const std::string& what) : std::runtime_error(what) {}
};

// A backend that cannot be opened or used for the operation asked.
class StorageError : public std::runtime_error {
 public:
  StorageError(std::string field, std::string reason)
      : std::runtime_error(field + ": " + reason), field_(std::move(field)), reason_(std::move(reason)) {}
  const std::string& field() const { return field_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string field_;
  std::string reason_;
};

}  // namespace witness::log
