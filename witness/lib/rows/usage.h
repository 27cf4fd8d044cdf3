#pragma once
// One counting rule for how much a namespace has had witnessed, counted from the rows of
// its log: the daily plan limits, a row's place among its day's rows, the usage row of
// each daily fold, the monthly statement, the export check and the usage answer all use
// it. Also the signed usage query an owner asks with, and the plans file of daily limits.
// Everything here is computation over rows already read and checked.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/core/verdict.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/rows/log_rows.h"

namespace witness::usage {

using log::Row;
// The did:key of the witness that counts, or none (then no row is bound).
using WitnessId = std::optional<std::string_view>;

inline constexpr std::string_view COUNTERS[] = {
    "pins", "receipts", "bytes", "first_received_at", "last_received_at", "unbound_pins", "unbound_bytes"};
inline constexpr std::string_view QUERY_FIELDS[] = {"v", "namespace", "witness", "at", "by", "sig"};
inline constexpr std::string_view QUERY_DOMAIN = "pelorin-usage-query-v1\n";
inline constexpr std::size_t MAX_QUERY = 1024;
inline constexpr std::size_t MAX_PLANS_BYTES = 1048576;

// The usage of a run of rows of one namespace.
struct Counters {
  std::int64_t pins = 0;
  std::int64_t receipts = 0;
  std::int64_t bytes = 0;
  std::optional<std::string> first_received_at;
  std::optional<std::string> last_received_at;
  std::int64_t unbound_pins = 0;
  std::int64_t unbound_bytes = 0;

  // Adds one row, bound to the counting witness or not.
  void add(const Row& row, bool is_bound);
  // The seven keys, the times null while there is none.
  Json json() const;
  bool operator==(const Counters&) const = default;
};

// Counters by day or by namespace, in ascending order of the key.
using CountersByName = std::map<std::string, Counters, std::less<>>;

std::size_t line_bytes(const Row& row);
std::string_view day_of(const Row& row);
bool bound(const Row& row, WitnessId witness);

Counters count(std::span<const Row> rows, WitnessId witness);
Counters count_day(std::span<const Row> rows, std::string_view day, WitnessId witness);
// Each day that has a row, ascending, with its counters.
CountersByName by_day(std::span<const Row> rows, WitnessId witness);

using RowsByNamespace = std::map<std::string, std::vector<Row>, std::less<>>;
// For one day, each namespace with a row that day (bound or not), ascending.
CountersByName day_usage(const RowsByNamespace& logs, std::string_view day, WitnessId witness);
// day_usage for every day that has a row, in one pass.
std::map<std::string, CountersByName, std::less<>> usage_by_day(const RowsByNamespace& logs, WitnessId witness);

// Counts one namespace's rows as they come, keeping only the running counters.
class Tally {
 public:
  explicit Tally(WitnessId witness) : witness_(witness ? std::optional<std::string>(*witness) : std::nullopt) {}
  void add(const Row& row);
  const Counters& total() const { return total_; }
  const CountersByName& days() const { return days_; }

 private:
  std::optional<std::string> witness_;
  Counters total_;
  CountersByName days_;
};

// The place of row seq among its day's rows of its own kind (bound or not), from 1; rows
// of one namespace from seq 1 in order.
std::int64_t seq_in_day(std::span<const Row> rows, std::int64_t seq, WitnessId witness);
// The same place from rows holding at least every row of the row's day up to it, in any
// order.
std::int64_t place_in_day(std::span<const Row> rows, const Row& row, WitnessId witness);

// None when the value has the shape of counters, else the problem.
std::optional<std::string> check_counters(const Json& value);

// A key as messages show it: in single quotes, cut to 37 characters and "..." past 40.
std::string printed_key(std::string_view key);

// The signed usage query and its travelling text.
Json make_query(const PrivateKey& key, std::string_view ns, std::string_view witness,
                std::chrono::system_clock::time_point now);
std::string encode_query(const Json& query);

// The checks every signed query's last fields share, in their order: `witness` is text,
// `at` lies within ten minutes of the witness clock, `by` is a did:key, `sig` verifies under
// it over the domain and the query without `sig`, and the query is for this witness. The
// first refusal, with its field, reason and status (400, 401 or 403), or none.
struct QueryRefusal {
  std::string field;
  std::string reason;
  int status = 400;
};
std::optional<QueryRefusal> check_signed_query(const Json& query, std::string_view domain, std::string_view witness_id,
                                               std::chrono::sys_seconds now);

// A signed query as it travels in the q parameter, read: the bytes it decodes to and their
// value, or the first refusal. The text must be present, at most max_text characters, base64url
// of a JSON object in canonical form with no key twice, holding every required field and no
// field but those and the optional ones. `kind` names the query in the refusals ("usage",
// "key pins").
struct SignedQuery {
  Json query;
  std::string bytes;
};
std::variant<SignedQuery, QueryRefusal> read_signed_query(std::optional<std::string_view> text, std::string_view kind,
                                                          std::size_t max_text,
                                                          std::span<const std::string_view> required,
                                                          std::span<const std::string_view> optional = {});

struct QueryCheck {
  std::optional<Json> query;       // the query, when it passes
  std::optional<Verdict> refusal;  // else the refusal
  int status = 200;                // 400, 401 or 403 with a refusal
};
// The travelling text (none when absent) checked for the namespace of the request's
// path, this witness's did:key and the witness clock. Ownership is the caller's to judge.
QueryCheck check_query(std::optional<std::string_view> text, std::string_view path_ns, std::string_view witness_id,
                       std::chrono::sys_seconds now);

struct Limits {
  std::int64_t pins_per_day = 0;
  std::int64_t bytes_per_day = 0;
  bool operator==(const Limits&) const = default;
};

struct Plans {
  Limits fallback;  // the file's "default"
  std::map<std::string, Limits, std::less<>> namespaces;
  const Limits& of(std::string_view ns) const;
};

// A plans file that cannot be used.
class PlansError : public FieldRefused {
 public:
  using FieldRefused::FieldRefused;
};

Plans parse_plans(std::string_view bytes);
Plans load_plans(const std::filesystem::path& path);

// None when the new row may be added under the plans (none: no limits), else a refusal
// of kind plan naming "plan". rows: the namespace's rows stored for the new row's day
// (rows of other days may be included; they are not counted).
std::optional<Verdict> check_limits(const Plans* plans, std::string_view ns, std::span<const Row> rows,
                                    const Row& new_row, WitnessId witness);

}  // namespace witness::usage
