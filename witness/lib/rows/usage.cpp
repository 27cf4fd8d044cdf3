/*
 * Counts the stored log rows of a witness by day, answers for signed usage queries and holds new
 * pins to daily limits. Counting goes through Counters::add, which keeps rows bound to the witness
 * asked apart from the rest; Tally does it one row at a time, while the free functions walk whole
 * spans. A query's text passes read_signed_query for its form, then check_query's tests of version
 * and namespace, then check_signed_query for time, signature and witness. Plans are read by
 * load_plans and parse_plans, and check_limits sets a new row against them using count_day.
 * Outside Counters and Tally objects, no state lasts from one call to the next.
 */
#include "witness/lib/rows/usage.h"

#include <algorithm>

#include "witness/lib/contract/pins.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/platform/platform_files.h"

namespace witness::usage {

namespace {

// This is 2^53 - 1: up to here a double holds each whole number exactly, so a JSON reader that
// keeps numbers as doubles loses nothing.
constexpr std::int64_t kMaxWhole = 9007199254740991;

// A missing field (null pointer), a value that is no integer, a negative one and one past
// kMaxWhole all give nothing, so callers need a single test. Zero is accepted.
std::optional<std::int64_t> usage_whole(const Json* value) {
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  auto n = value->as_int64();
  if (!n || *n < 0 || *n > kMaxWhole) return std::nullopt;
  return n;
}

Json time_or_null(const std::optional<std::string>& time) { return time ? Json(*time) : Json(); }

// The key's printed form without its quotes.
std::string bare_key(std::string_view key) {
  // A printed key that was cut ends in "..." and has no closing quote, so it is returned as it is,
  // opening quote included. An uncut 'pins' becomes pins, which reads better inside a dotted place
  // such as default.pins.
  const std::string printed = printed_key(key);
  return printed.size() >= 2 && printed.back() == '\'' ? printed.substr(1, printed.size() - 2) : printed;
}

}  // namespace

// An unbound row touches its own two counters and nothing else, so the times and the main totals
// describe bound rows alone. Rows may come in any order, since both times are found by comparison.
void Counters::add(const Row& row, bool is_bound) {
  const auto size = static_cast<std::int64_t>(row.line_bytes());
  if (!is_bound) {
    ++unbound_pins;
    unbound_bytes += size;
    return;
  }
  ++pins;
  receipts = pins;
  bytes += size;
  const std::string_view at = row.received_at();
  // Comparing as text gives time order because the form YYYY-MM-DDTHH:MM:SSZ has a fixed width and
  // runs from the largest unit to the smallest.
  if (!first_received_at || at < *first_received_at) first_received_at = std::string(at);
  if (!last_received_at || at > *last_received_at) last_received_at = std::string(at);
}

// The two times are null until a bound row has been added, even when unbound rows were counted;
// check_counters accepts null times under the same condition, pins being 0.
Json Counters::json() const {
  return JsonObject{{"pins", pins},
                    {"receipts", receipts},
                    {"bytes", bytes},
                    {"first_received_at", time_or_null(first_received_at)},
                    {"last_received_at", time_or_null(last_received_at)},
                    {"unbound_pins", unbound_pins},
                    {"unbound_bytes", unbound_bytes}};
}

std::size_t line_bytes(const Row& row) { return row.line_bytes(); }

std::string_view day_of(const Row& row) { return row.day(); }

bool bound(const Row& row, WitnessId witness) { return row.bound_to(witness); }

Counters count(std::span<const Row> rows, WitnessId witness) {
  Counters out;
  for (const Row& row : rows) out.add(row, row.bound_to(witness));
  return out;
}

Counters count_day(std::span<const Row> rows, std::string_view day, WitnessId witness) {
  Counters out;
  for (const Row& row : rows) {
    if (row.day() == day) out.add(row, row.bound_to(witness));
  }
  return out;
}

CountersByName by_day(std::span<const Row> rows, WitnessId witness) {
  Tally tally(witness);
  for (const Row& row : rows) tally.add(row);
  return tally.days();
}

// A namespace with no row on the day is left out of the result instead of being listed with zeros.
// One whose rows that day are all unbound is listed, with its unbound counters filled.
CountersByName day_usage(const RowsByNamespace& logs, std::string_view day, WitnessId witness) {
  CountersByName out;
  for (const auto& [ns, rows] : logs) {
    bool any = false;
    Counters counters;
    for (const Row& row : rows) {
      if (row.day() != day) continue;
      any = true;
      counters.add(row, row.bound_to(witness));
    }
    if (any) out.emplace(ns, counters);
  }
  return out;
}

std::map<std::string, CountersByName, std::less<>> usage_by_day(const RowsByNamespace& logs, WitnessId witness) {
  std::map<std::string, CountersByName, std::less<>> out;
  for (const auto& [ns, rows] : logs) {
    // Both index operators create an empty entry on first use, so a day or a namespace within it
    // appears exactly when some row belongs there.
    for (const Row& row : rows) out[std::string(row.day())][ns].add(row, row.bound_to(witness));
  }
  return out;
}

// The boundness is worked out once and used for both the total and the day, so the day counters
// always add up to the total.
void Tally::add(const Row& row) {
  const bool is_bound = row.bound_to(witness_ ? std::optional<std::string_view>(*witness_) : std::nullopt);
  total_.add(row, is_bound);
  // The lookup uses the row's own view of its day; a string is built only when a new day is
  // opened.
  auto at = days_.find(row.day());
  if (at == days_.end()) at = days_.emplace(std::string(row.day()), Counters{}).first;
  at->second.add(row, is_bound);
}

// Counts the rows of the same day and the same kind, bound or unbound, with a seq up to and
// including this row's. When rows holds the row itself, places start at 1: of seq 1 to 4 on one
// day with seq 2 unbound, seq 4 gets place 3 and seq 2 gets place 1.
std::int64_t place_in_day(std::span<const Row> rows, const Row& row, WitnessId witness) {
  const bool kind = row.bound_to(witness);
  std::int64_t place = 0;
  for (const Row& other : rows) {
    if (other.seq() <= row.seq() && other.day() == row.day() && other.bound_to(witness) == kind) ++place;
  }
  return place;
}

// Expects rows to be the log from seq 1 with no gaps, because seq serves as a length: the first
// seq rows end with the row wanted.
std::int64_t seq_in_day(std::span<const Row> rows, std::int64_t seq, WitnessId witness) {
  // The test for seq below 1 must come first: a negative value cast to size_t would turn into a
  // huge one, and 0 would make first.back() read an empty span.
  if (seq < 1 || static_cast<std::size_t>(seq) > rows.size()) throw std::out_of_range("no row of that seq");
  const auto first = rows.first(static_cast<std::size_t>(seq));
  return place_in_day(first, first.back(), witness);
}

// Quotes a key that came from outside so that it can stand in a one-line message: quotes,
// backslashes and control bytes are escaped, for example byte 0x1b as \x1b. Bytes from 0x80 up
// pass unchanged.
std::string printed_key(std::string_view key) {
  std::string out = "'";
  for (unsigned char c : key) {
    if (c == '\\' || c == '\'') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('\'');
  // The limit of 40 counts the quotes and escapes. A plain key of 38 characters prints as 40 and
  // stays whole; one of 39 would take 41, so it is cut to the opening quote, 36 characters and
  // "...".
  if (out.size() > 40) out = out.substr(0, 37) + "...";
  return out;
}

// Gives the first problem as a phrase without a subject, or nothing. Missing names are looked for
// before unknown ones, so past both loops the object holds exactly the names in COUNTERS and the
// later lookups can be dereferenced.
std::optional<std::string> check_counters(const Json& value) {
  if (!value.is_object()) return "must be an object";
  for (std::string_view key : COUNTERS) {
    if (!value.contains(key)) return "is missing " + std::string(key);
  }
  for (const auto& [key, _] : value.as_object()) {
    if (std::find(std::begin(COUNTERS), std::end(COUNTERS), key) == std::end(COUNTERS)) {
      return "holds " + printed_key(key) + ", which is not a counter";
    }
  }
  for (std::string_view key : {"pins", "receipts", "bytes", "unbound_pins", "unbound_bytes"}) {
    if (!usage_whole(value.find(key))) return std::string(key) + " must be a whole number from 0";
  }
  // With no bound pin there is no first or last time, so null is accepted then; as soon as pins is
  // above 0, both must be real times.
  const bool none = *usage_whole(value.find("pins")) == 0;
  for (std::string_view key : {"first_received_at", "last_received_at"}) {
    const Json& time = *value.find(key);
    if (time.is_null() && none) continue;
    try {
      // Thrown to reach the handler below, so that a value of the wrong type and text in the wrong
      // form get the same answer.
      if (!time.is_string()) throw Refused("not text");
      (void)parse_at(time.as_string());
    } catch (const Refused&) {
      return std::string(key) + " must be a time in the form YYYY-MM-DDTHH:MM:SSZ";
    }
  }
  return std::nullopt;
}

Json make_query(const PrivateKey& key, std::string_view ns, std::string_view witness,
                std::chrono::system_clock::time_point now) {
  Json query = JsonObject{{"v", 1},
                          {"namespace", Json(ns)},
                          {"witness", Json(witness)},
                          {"at", format_at(now)},
                          {"by", did_from_public(public_bytes(key))}};
  // The right side of an assignment is evaluated first, so dumps sees the query before "sig"
  // exists. The signature thus covers the domain followed by the canonical JSON of the other
  // fields, which is what check_signed_query rebuilds by erasing "sig".
  query["sig"] = b64u_encode(witness::sign(key, std::string(QUERY_DOMAIN) + dumps(query)));
  return query;
}

std::string encode_query(const Json& query) { return b64u_encode(as_bytes(dumps(query))); }

// Gives nothing when the query passes. The caller must already know that witness, at, by and sig
// are present, since each lookup is dereferenced unchecked; their types are tested here. The
// domain must be the one the signer used, or the signature fails.
std::optional<QueryRefusal> check_signed_query(const Json& query, std::string_view domain, std::string_view witness_id,
                                               std::chrono::sys_seconds now) {
  auto refuse = [](std::string field, std::string reason, int status) {
    return std::optional<QueryRefusal>(QueryRefusal{std::move(field), std::move(reason), status});
  };
  const Json& witness = *query.find("witness");
  if (!witness.is_string()) return refuse("witness", "must be the did:key of the witness asked", 400);
  const Json& at = *query.find("at");
  std::chrono::sys_seconds asked;
  try {
    if (!at.is_string()) throw Refused("must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\"");
    asked = parse_at(at.as_string());
  } catch (const Refused& e) {
    return refuse("at", e.what(), 400);
  }
  // The window is the same on both sides and includes its ends: with the clock at 12:00:00,
  // queries dated 11:50:00 and 12:10:00 pass, while 12:10:01 is refused with 401.
  if ((asked > now ? asked - now : now - asked) > std::chrono::minutes(10)) {
    return refuse("at", "must be within ten minutes of the witness clock, which reads " + format_at(now), 401);
  }
  const Json& by = *query.find("by");
  Bytes asker;
  try {
    if (!by.is_string()) throw Refused("is not a string");
    asker = public_from_did(by.as_string());
  } catch (const Refused& e) {
    return refuse("by", std::string("is not a valid did:key: it ") + e.what(), 400);
  }
  bool good = false;
  try {
    const Json& sig = *query.find("sig");
    if (sig.is_string()) {
      const Bytes signature = b64u_decode(sig.as_string());
      // Works on a copy because query is const and the caller still needs it with its signature.
      Json body = query;
      body.as_object().erase("sig");
      good = signature.size() == SIGNATURE_LEN && witness::verify(asker, std::string(domain) + dumps(body), signature);
    }
  } catch (const std::exception&) {
    // Text that cannot be decoded ends in the same refusal as a signature that does not match.
    good = false;
  }
  if (!good) return refuse("sig", "does not verify under by", 401);
  // Compared after the signature, so the 403 goes only to an asker who has shown they hold the key
  // in by.
  if (witness.as_string() != witness_id) {
    return refuse("witness", "the query is for another witness than this one, " + std::string(witness_id), 403);
  }
  return std::nullopt;
}

// Judges form and field names only; the values are left to the caller. On success the result holds
// both the decoded bytes and the parsed object, and each name in required is present.
std::variant<SignedQuery, QueryRefusal> read_signed_query(std::optional<std::string_view> text, std::string_view kind,
                                                          std::size_t max_text,
                                                          std::span<const std::string_view> required,
                                                          std::span<const std::string_view> optional) {
  auto refuse = [](std::string field, std::string reason) {
    return QueryRefusal{std::move(field), std::move(reason), 400};
  };
  const std::string name = "the signed " + std::string(kind) + " query";
  if (!text || text->empty()) return refuse("q", name + " is missing");
  // Tested before decoding, so an overlong text costs no decoding or parsing.
  if (text->size() > max_text) return refuse("q", name + " is longer than " + std::to_string(max_text) + " characters");
  const std::string not_json = "is not base64url of a JSON object";
  SignedQuery read;
  std::string again;
  try {
    const Bytes decoded = b64u_decode(*text);
    read.bytes.assign(decoded.begin(), decoded.end());
    read.query = read_json(read.bytes, {.refuse_repeated_keys = true});
    // Inside the try because a value may have no canonical form, which is then reported like any
    // other unreadable text.
    again = dumps(read.query);
  } catch (const std::exception&) {
    return refuse("q", not_json);
  }
  if (!read.query.is_object()) return refuse("q", not_json);
  // Requiring the canonical form means the bytes received are the same ones dumps produces later
  // when the signature is checked; extra spaces or another key order are refused here.
  if (again != read.bytes) return refuse("q", "the JSON inside is not in canonical form");
  for (std::string_view field : required) {
    if (!read.query.contains(field)) return refuse(std::string(field), "the field is missing");
  }
  auto known = [&](std::string_view key) {
    return std::find(required.begin(), required.end(), key) != required.end() ||
           std::find(optional.begin(), optional.end(), key) != optional.end();
  };
  for (const auto& [key, _] : read.query.as_object()) {
    if (!known(key)) {
      return refuse("q", "holds " + printed_key(key) + ", which is not a field of a " + std::string(kind) + " query");
    }
  }
  return read;
}

// The result holds either the query with status 200 or a refusal with its own status. The cheap
// comparisons of version and namespace come before the signature work.
QueryCheck check_query(std::optional<std::string_view> text, std::string_view path_ns, std::string_view witness_id,
                       std::chrono::sys_seconds now) {
  auto refuse = [](std::string field, std::string reason, int status) {
    return QueryCheck{std::nullopt, Verdict::refuse(std::move(field), std::move(reason)), status};
  };
  // The field list passed here is what lets the lookups below, and those in check_signed_query, be
  // dereferenced without a test.
  auto read = read_signed_query(text, "usage", MAX_QUERY, QUERY_FIELDS);
  if (auto* refused = std::get_if<QueryRefusal>(&read)) {
    return refuse(std::move(refused->field), std::move(refused->reason), refused->status);
  }
  Json query = std::move(std::get<SignedQuery>(read).query);
  const Json& v = *query.find("v");
  if (!v.is_integer() || v.integer_text() != "1") return refuse("v", "must be the integer 1", 400);
  const Json& ns = *query.find("namespace");
  if (!log::is_namespace(ns)) return refuse("namespace", "is not a valid namespace", 400);
  if (ns.as_string() != path_ns) return refuse("namespace", "names another namespace than the path", 400);
  if (auto refused = check_signed_query(query, QUERY_DOMAIN, witness_id, now)) {
    return refuse(std::move(refused->field), std::move(refused->reason), refused->status);
  }
  return QueryCheck{std::move(query), std::nullopt, 200};
}

// The reference points into this Plans object and is good only while that object lives unchanged.
// A namespace without an entry of its own gets the fallback.
const Limits& Plans::of(std::string_view ns) const {
  auto at = namespaces.find(ns);
  return at != namespaces.end() ? at->second : fallback;
}

namespace {

// The place is the dotted path put in front of error fields, such as namespaces.a.pins_per_day.
// Both limits are required, so an entry for a namespace never borrows one from the default. A
// limit of 0 is valid and refuses every bound pin.
Limits read_limits(const Json& value, const std::string& place) {
  if (!value.is_object()) throw PlansError(place, "must be an object holding pins_per_day and bytes_per_day");
  for (std::string_view name : {"pins_per_day", "bytes_per_day"}) {
    if (!value.contains(name)) throw PlansError(place + "." + std::string(name), "the field is missing");
  }
  for (const auto& [key, _] : value.as_object()) {
    if (key != "pins_per_day" && key != "bytes_per_day") {
      throw PlansError(place + "." + bare_key(key), "is not a limit; the limits are pins_per_day and bytes_per_day");
    }
  }
  Limits limits;
  for (std::string_view name : {"pins_per_day", "bytes_per_day"}) {
    auto n = usage_whole(value.find(name));
    if (!n) throw PlansError(place + "." + std::string(name), "must be a whole number from 0");
    (name == "pins_per_day" ? limits.pins_per_day : limits.bytes_per_day) = *n;
  }
  return limits;
}

}  // namespace

// Throws PlansError at the first problem, so a plans file is taken whole or not at all. The size
// is tested here too because bytes need not come from load_plans.
Plans parse_plans(std::string_view bytes) {
  if (bytes.size() > MAX_PLANS_BYTES) {
    throw PlansError("plans", "the file is larger than " + std::to_string(MAX_PLANS_BYTES) + " bytes");
  }
  Json file;
  try {
    // Repeated keys are refused because with two entries of one name it would be unclear which
    // limits apply.
    file = read_json(bytes, {.refuse_repeated_keys = true});
  } catch (const JsonInvalid&) {
    throw PlansError("plans", "the file is not valid JSON");
  }
  if (!file.is_object()) throw PlansError("plans", "the file must hold an object");
  for (std::string_view field : {"v", "default", "namespaces"}) {
    if (!file.contains(field)) throw PlansError(std::string(field), "the field is missing");
  }
  for (const auto& [key, _] : file.as_object()) {
    if (key != "v" && key != "default" && key != "namespaces") {
      throw PlansError(bare_key(key), "is not a field of the plans file");
    }
  }
  const Json& v = *file.find("v");
  if (!v.is_integer() || v.integer_text() != "1") throw PlansError("v", "must be the integer 1");
  Plans plans;
  plans.fallback = read_limits(*file.find("default"), "default");
  const Json& namespaces = *file.find("namespaces");
  if (!namespaces.is_object()) throw PlansError("namespaces", "must be an object");
  for (const auto& [name, limits] : namespaces.as_object()) {
    if (!log::is_namespace(std::string_view(name))) {
      throw PlansError("namespaces", printed_key(name) + " is not a valid namespace");
    }
    // The name has passed the namespace rule by now, so it can go into the error place without
    // printed_key.
    plans.namespaces.emplace(name, read_limits(limits, "namespaces." + name));
  }
  return plans;
}

Plans load_plans(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = platform::read_capped(path, MAX_PLANS_BYTES);
  } catch (const platform::ReadFailed& e) {
    // Turned into a PlansError so that a file that cannot be read reaches the caller as the same
    // type as one with bad contents.
    throw PlansError("plans", std::string("the file cannot be read: ") + e.what());
  }
  return parse_plans(bytes);
}

// Call this before the new row joins rows; otherwise it would be counted twice. The day is taken
// from the row's received_at, not from a clock. No plans, or a row not bound to the witness, means
// no limit, and unbound rows already stored do not use up the allowance either.
std::optional<Verdict> check_limits(const Plans* plans, std::string_view ns, std::span<const Row> rows,
                                    const Row& new_row, WitnessId witness) {
  if (plans == nullptr || !new_row.bound_to(witness)) return std::nullopt;
  const Limits& limits = plans->of(ns);
  const std::string day(new_row.day());
  const Counters used = count_day(rows, day, witness);
  // Midnight at the start of the row's day plus one day gives the reset time: a row of 2024-02-28
  // names 2024-02-29T00:00:00Z, with month ends and leap years left to chrono.
  const auto next = std::chrono::floor<std::chrono::days>(parse_at(day + "T00:00:00Z")) + std::chrono::days(1);
  const std::string reset = format_at(std::chrono::system_clock::time_point(next));
  // The new pin is counted in, so the limit itself can be reached: with a limit of 3, a pin passes
  // when 2 are used and is refused when 3 are.
  if (used.pins + 1 > limits.pins_per_day) {
    return Verdict::refuse("plan",
                           "this namespace has reached its limit of " + std::to_string(limits.pins_per_day) +
                               " pins per day for " + day + "; the limit resets at midnight UTC, " + reset,
                           VerdictKind::plan);
  }
  // The size includes the line's LF, as in Counters::add. With a limit of 1000 and 900 used, a
  // line of 100 bytes passes and one of 101 is refused.
  if (used.bytes + static_cast<std::int64_t>(new_row.line_bytes()) > limits.bytes_per_day) {
    return Verdict::refuse("plan",
                           "this pin would take this namespace past its limit of " +
                               std::to_string(limits.bytes_per_day) + " bytes stored per day for " + day + ", where " +
                               std::to_string(used.bytes) + " are used; the limit resets at midnight UTC, " + reset,
                           VerdictKind::plan);
  }
  return std::nullopt;
}

}  // namespace witness::usage
