/*
 * Checks a witness's export against itself, working on file contents read beforehand, and gives
 * its findings as lines of text in a fixed order. check_files drives the run: read_index settles
 * the key_id, a statement or the first fold supplies the public key, check_rows and check_folds
 * judge the two hash chains, and the rows they keep are counted by day and compared with the
 * folds. The index and the page come last. Kept rows and folds are pointers into parsed values
 * that check_files holds until it returns. A fault adds a line and the run goes on, but without a
 * usable index it stops.
 */
#include "witness/lib/exports/export_check.h"

#include <algorithm>
#include <set>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/days.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/core/utf8.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/rows/usage.h"

namespace witness::exports {

namespace {

constexpr std::string_view kExportEntries[] = {"feed.json",  "folds.json", "index.html",
                                               "index.json", "pins",       "statement.json"};
constexpr std::string_view kRowFields[] = {"seq", "received_at", "pin", "prev", "chain"};
constexpr std::string_view kFoldFields[] = {"day", "namespaces", "rows", "digest", "prev", "chain", "by", "sig"};
constexpr std::string_view kIndexFields[] = {"key_id", "kind", "latest_fold", "namespaces", "v"};

// The length counts hex characters, not bytes: 64 for a whole SHA-256, 32 for a chain.
bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length && from_lower_hex(text).has_value();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole number from 0 to 2^53 - 1 (booleans and fractions are not).
std::optional<std::int64_t> whole(const Json* value) {
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  // A number beyond 64 bits comes back as nothing, so it is refused here rather than wrapped
  // round.
  auto v = value->as_int64();
  if (!v || *v < 0 || *v > contract::MAX_INT) return std::nullopt;
  return v;
}

// Compares decimal text, which Json keeps canonical, so a number too large for 64 bits is simply
// unequal. 1.0 is held as a fraction and does not equal 1.
bool is_int_equal(const Json* value, std::int64_t want) {
  return value != nullptr && value->is_integer() && value->integer_text() == std::to_string(want);
}

// The shape is tested first and the calendar is left to parse_time: 2023-02-30 has the right
// shape, and it is the refusal of the midnight built from it that makes the answer false.
bool is_real_day(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(day[i])) return false;
  }
  try {
    contract::parse_time(std::string(day) + "T00:00:00Z");
    return true;
  } catch (const Refused&) {
    return false;
  }
}

bool is_row_time(const Json* value) {
  if (value == nullptr || !value->is_string()) return false;
  try {
    parse_at(value->as_string());
    return true;
  } catch (const Refused&) {
    return false;
  }
}

// Keeps the first 32 hex characters, half of the digest, which is the length check_folds asks of a
// chain.
std::string sha256_32(std::string_view text) { return sha256_hex(as_bytes(text)).substr(0, 32); }

// Works on a copy, so the caller's value keeps its fields, and a key that is absent is passed
// over. The value must be an object: otherwise as_object throws std::bad_variant_access, which the
// handlers for Refused here do not catch.
Json without(const Json& obj, std::initializer_list<std::string_view> keys) {
  JsonObject copy = obj.as_object();
  for (std::string_view k : keys) {
    auto it = copy.find(k);
    if (it != copy.end()) copy.erase(it);
  }
  return Json(std::move(copy));
}

// The first missing field in the order given, else the first extra one in sorted order.
struct FieldFault {
  std::string name;
  bool missing;
};
// Gives one fault at a time; a name in `optional` is neither required nor reported. The row and
// fold checks dereference find() on required fields without a null test, and an empty result here
// is what allows that.
std::optional<FieldFault> field_fault(const Json& obj, std::span<const std::string_view> fields,
                                      std::initializer_list<std::string_view> optional) {
  for (std::string_view f : fields) {
    if (!obj.contains(f)) return FieldFault{std::string(f), true};
  }
  for (const auto* member : witness::detail::canonical_order(obj.as_object())) {
    const std::string& key = member->first;
    bool known = std::find(fields.begin(), fields.end(), key) != fields.end() ||
                 std::find(optional.begin(), optional.end(), key) != optional.end();
    if (!known) return FieldFault{key, false};
  }
  return std::nullopt;
}

// What Part-wide counting gives for one namespace's rows of one day.
struct Counters {
  std::int64_t pins = 0;
  std::int64_t bytes = 0;
  std::optional<std::string> first;
  std::optional<std::string> last;
  std::int64_t unbound_pins = 0;
  std::int64_t unbound_bytes = 0;

  // A row's size is its canonical text plus one byte, so a row that dumps to 300 bytes counts as
  // 301. Unbound rows go to their own two totals and leave first and last alone; a namespace with
  // nothing but unbound rows therefore has 0 pins and null times. The row must already have a
  // received_at that is text.
  void add(const Json& row, bool bound) {
    std::int64_t line = static_cast<std::int64_t>(dumps(row).size()) + 1;
    if (!bound) {
      ++unbound_pins;
      unbound_bytes += line;
      return;
    }
    ++pins;
    bytes += line;
    const std::string& at = row.find("received_at")->as_string();
    // Times in the fixed form YYYY-MM-DDTHH:MM:SSZ sort as text in time order. These are the
    // earliest and latest times, whatever order the rows stand in.
    if (!first || at < *first) first = at;
    if (!last || at > *last) last = at;
  }
};

// The first difference between a fold's usage and the usage counted here.
std::optional<std::string> usage_difference(const Json& usage, const std::map<std::string, Counters>& counted) {
  // The union of both sides is walked, so that a namespace known to one side alone is found as
  // well. The set also makes the first difference the one in the namespace that sorts first.
  std::set<std::string> names;
  for (const auto& [name, _] : usage.as_object()) names.insert(name);
  for (const auto& [name, _] : counted) names.insert(name);
  for (const std::string& ns : names) {
    const Json* listed = usage.find(ns);
    auto it = counted.find(ns);
    if (it == counted.end()) return "namespace " + ns + " is listed but has no rows that day";
    if (listed == nullptr) return "namespace " + ns + " has rows that day but is not listed";
    const Counters& c = it->second;
    auto number = [&](std::string_view key, std::int64_t want) -> std::optional<std::string> {
      const Json* v = listed->find(key);
      if (is_int_equal(v, want)) return std::nullopt;
      return "namespace " + ns + ": " + std::string(key) + " is " + short_form(v) + " but the rows give " +
             std::to_string(want);
    };
    // Dereferences the field without a null test, so the usage must have passed
    // usage::check_counters, as check_files makes sure before calling. A time that was not counted
    // must be null in the fold.
    auto time = [&](std::string_view key, const std::optional<std::string>& want) -> std::optional<std::string> {
      const Json* v = listed->find(key);
      bool same = want ? (v->is_string() && v->as_string() == *want) : v->is_null();
      if (same) return std::nullopt;
      return "namespace " + ns + ": " + std::string(key) + " is " + short_form(v) + " but the rows give " +
             (want ? *want : std::string("null"));
    };
    // The order of this list decides which difference is reported when a namespace has several.
    // Receipts are held to the same count as pins.
    for (auto diff : {number("pins", c.pins), number("receipts", c.pins), number("bytes", c.bytes),
                      time("first_received_at", c.first), time("last_received_at", c.last),
                      number("unbound_pins", c.unbound_pins), number("unbound_bytes", c.unbound_bytes)}) {
      if (diff) return diff;
    }
  }
  return std::nullopt;
}

// A row that can be counted for its day: its one-based place in the file, the chain it states
// (empty when that is not text) and a pointer into the parsed file, which must outlive this
// record.
struct GoodRow {
  std::string ns;
  std::size_t number;
  std::string chain;
  const Json* row;
};

// Checks one namespace's rows; the good ones go to `good` when given.
void check_rows(std::string_view name, std::string_view file, const Json& rows,
                const std::optional<std::string>& witness_id, std::vector<std::string>& lines,
                std::vector<GoodRow>* good) {
  const std::string label(file);
  if (!rows.is_array()) {
    lines.push_back(label + ": field file: the file must hold a list of rows");
    return;
  }
  if (rows.as_array().empty()) {
    lines.push_back(label + ": field file: a namespace file must hold at least one row");
    return;
  }
  // The first row has no row before it, so its prev must be ZERO_PREV.
  std::string expected_prev(ZERO_PREV);
  const Json* first_pin = nullptr;
  const Json* last_pin = nullptr;
  std::optional<std::string> first_owner;
  std::size_t i = 0;
  for (const Json& row : rows.as_array()) {
    ++i;
    const std::string at = label + ": row " + std::to_string(i) + ": field ";
    if (!row.is_object()) {
      lines.push_back(at + "row: is not an object");
      // Leaving the loop body early, here and at the tests below, keeps expected_prev as it was. A
      // following row that chains on the row left out is then reported for its prev as well.
      continue;
    }
    if (auto fault = field_fault(row, kRowFields, {"public_key"})) {
      lines.push_back(at + fault->name + (fault->missing ? ": is missing" : ": is not a row field"));
      continue;
    }
    if (!is_int_equal(row.find("seq"), static_cast<std::int64_t>(i))) {
      lines.push_back(at + "seq: is " + short_form(row.find("seq")) + " but this is row " + std::to_string(i));
    }
    if (!is_row_time(row.find("received_at"))) {
      lines.push_back(at + "received_at: is not a time in the form YYYY-MM-DDTHH:MM:SSZ");
      // Later steps cut the day out of received_at and compare it as text, so a row without a
      // well-formed time can go no further.
      continue;
    }
    const Json& prev = *row.find("prev");
    if (!prev.is_string() || prev.as_string() != expected_prev) {
      lines.push_back(at + "prev: does not match the chain of the row before it");
    }
    const Json& chain = *row.find("chain");
    std::optional<std::string> worked;
    try {
      // row_chain refuses a prev that is not text and passes on a refusal by dumps. worked then
      // stays empty, and the row is reported as a chain that does not match.
      worked = row_chain(row);
    } catch (const Refused&) {
    }
    if (!chain.is_string() || !worked || chain.as_string() != *worked) {
      lines.push_back(at + "chain: does not match the row's contents");
    }
    // Follows the chain the row states, not the one worked out. A row whose contents were changed
    // but whose chain was left alone thus gives one chain fault, and the rows after it are not
    // reported for it.
    expected_prev = chain.is_string() ? chain.as_string() : std::string();
    const Json& pin = *row.find("pin");
    if (!pin.is_object()) {
      lines.push_back(at + "pin: is not an object");
      continue;
    }
    std::optional<Verdict> verdict;
    try {
      // Everything after this point reads the pin's own fields without testing them again, so a
      // pin that is refused or cannot be judged has to leave the loop before then.
      verdict = judge_stored(row);
    } catch (const Refused&) {
      lines.push_back(at + "pin: is not a valid pin");
      continue;
    }
    if (!verdict->accepted()) {
      // The verdict names fields as they stand inside the pin. They get the prefix "pin." so that
      // the line gives the way from the row, except for public_key and pin, which are named from
      // the row itself.
      const std::string f = verdict->field.value_or("pin");
      if (f == "public_key" || f == "pin") {
        lines.push_back(at + f + ": " + verdict->reason);
      } else if (f == "at") {
        lines.push_back(
            at + "pin.at: is not within ten minutes of the row's received_at, or is malformed: " + verdict->reason);
      } else {
        lines.push_back(at + "pin." + f + ": " + verdict->reason);
      }
      continue;
    }
    const bool contract_pin = is_contract(pin);
    const Json* pin_ns = pin.find("namespace");
    if (pin_ns == nullptr || !pin_ns->is_string() || pin_ns->as_string() != name) {
      lines.push_back(at + "pin.namespace: names another namespace than its file");
    }
    // Skipped when no witness key could be established, since there is then no identifier to
    // compare with.
    if (witness_id && check_witness(pin, *witness_id)) {
      lines.push_back(at + "pin.witness: names another witness, " + pin.find("witness")->as_string() +
                      ", than the one being checked against, so this witness never took it from its pinner");
    }
    std::string owner = owner_key(pin);
    // The first accepted pin fixes the owner for the whole file. first_owner is not changed
    // afterwards, so each later pin of another owner gets its own line.
    if (first_owner && owner != *first_owner) {
      lines.push_back(at + (contract_pin ? "pin.key_id" : "pin.by") + ": is not the owner who made the first pin");
    }
    if (last_pin != nullptr) {
      const bool last_contract = is_contract(*last_pin);
      // Compares with the accepted pin just before, not with the highest so far. For n of 5, 9, 7,
      // 8 only the 7 is reported, because 8 is greater than 7. An equal n is a fault too.
      if (pin_n(pin) <= pin_n(*last_pin)) {
        lines.push_back(at + (contract_pin ? "pin.head.n" : "pin.tip.n") +
                        ": is not greater than the n of the pin before it");
      }
      // The change to contract pins goes one way. The at of two pins is compared when both are
      // from before the contract; equal times pass.
      if (!contract_pin && last_contract) {
        lines.push_back(at + "pin.kind: is a pin from before the contract after a contract pin");
      } else if (!contract_pin && !last_contract && pin.find("at")->as_string() < last_pin->find("at")->as_string()) {
        lines.push_back(at + "pin.at: is earlier than the at of the pin before it");
      }
    }
    if (first_pin == nullptr) {
      first_pin = &pin;
      first_owner = owner;
    }
    last_pin = &pin;
    // Faults of seq, prev, chain, namespace, witness, owner or order do not keep a row out. It
    // still counts for its day, so the fold comparison sees the rows that are really in the file.
    if (good) good->push_back(GoodRow{std::string(name), i, chain.is_string() ? chain.as_string() : "", &row});
  }
}

// A namespace file's name: "<namespace>.json" by the namespace rule.
std::optional<std::string> namespace_of(std::string_view entry) {
  if (!entry.ends_with(".json")) return std::nullopt;
  // Drops the five characters of ".json", so "a.json" gives "a"; a bare ".json" leaves an empty
  // name for is_namespace to judge.
  std::string_view ns = entry.substr(0, entry.size() - 5);
  if (!contract::is_namespace(ns)) return std::nullopt;
  return std::string(ns);
}

// Tests presence alone, not the types of the fields. check_files uses it to decide whether
// latest_fold is whole enough for the page to be worked out.
bool holds_every_fold_field(const Json& value) {
  if (!value.is_object()) return false;
  for (std::string_view f : kFoldFields) {
    if (!value.contains(f)) return false;
  }
  return true;
}

// A fold with a real day, its one-based place in folds.json and a pointer into the parsed list,
// which must outlive this record.
struct GoodFold {
  std::size_t number;
  const Json* fold;
};

// Judges each fold by itself and against the one before it; the comparison with the rows comes
// later, in check_files. Without a witness identifier or key, a fold that gets as far as its by
// field is reported there, and its signature is not tried.
std::vector<GoodFold> check_folds(const Json& folds, const std::optional<std::string>& witness_did,
                                  const std::optional<Bytes>& witness_key, Problems& problems) {
  std::vector<GoodFold> good;
  if (!folds.is_array()) {
    problems.add("folds.json: field file: the file must hold a list of fold rows");
    return good;
  }
  std::string expected_prev(ZERO_PREV);
  std::optional<std::string> day_before;
  bool had_usage = false;
  std::size_t i = 0;
  for (const Json& fold : folds.as_array()) {
    ++i;
    const std::string at = "folds.json: fold " + std::to_string(i) + ": field ";
    if (!fold.is_object()) {
      problems.add(at + "fold: is not an object");
      continue;
    }
    if (auto fault = field_fault(fold, kFoldFields, {"usage"})) {
      problems.add(at + fault->name + (fault->missing ? ": is missing" : ": is not a fold field"));
      continue;
    }
    if (const Json* usage = fold.find("usage")) {
      if (!usage->is_object()) {
        problems.add(at + "usage: must be an object of namespaces");
      } else {
        for (const auto& [ns, counters] : usage->as_object()) {
          if (!contract::is_namespace(ns)) {
            problems.add(at + "usage: holds a key that is not a valid namespace");
            // One line for a fold's usage is enough, so the walk ends at its first bad namespace
            // or counter.
            break;
          }
          if (auto fault = usage::check_counters(counters)) {
            problems.add(at + "usage: for namespace " + ns + " " + *fault);
            break;
          }
        }
      }
      // Once a fold carries usage the later ones must too. A malformed usage counts as carried, so
      // the folds after it are still held to the rule.
      had_usage = true;
    } else if (had_usage) {
      problems.add(at + "usage: is missing, but a fold before it has one");
    }
    const Json& day = *fold.find("day");
    if (!day.is_string() || !is_real_day(day.as_string())) {
      problems.add(at + "day: is not a real day in the form YYYY-MM-DD");
      continue;
    }
    if (day_before && day.as_string() != next_day(*day_before)) {
      problems.add(at + "day: is not the day after the fold before it");
    }
    // Moves on even after a gap, so that the gap is reported once: for 2024-03-01, 2024-03-03 and
    // 2024-03-04 only the second fold is at fault.
    day_before = day.as_string();
    for (std::string_view f : {"namespaces", "rows"}) {
      if (!whole(fold.find(f))) problems.add(at + std::string(f) + ": must be a whole number from 0");
    }
    const Json& digest = *fold.find("digest");
    if (!digest.is_string() || !is_lower_hex(digest.as_string(), 64)) {
      problems.add(at + "digest: must be 64 lowercase hex characters");
    }
    const Json& prev = *fold.find("prev");
    if (!prev.is_string() || prev.as_string() != expected_prev) {
      problems.add(at + "prev: does not match the chain of the fold before it");
    }
    const Json& chain = *fold.find("chain");
    std::optional<std::string> worked;
    try {
      worked = fold_chain(fold);
    } catch (const Refused&) {
    }
    // The stated chain must have the right form as well as the right value; worked is empty when
    // fold_chain refused.
    if (!chain.is_string() || !is_lower_hex(chain.as_string(), 32) || !worked || chain.as_string() != *worked) {
      problems.add(at + "chain: does not match the fold's contents");
    }
    // As with rows, the next prev is held to the stated chain, so a fold whose contents alone were
    // changed does not make the later ones fail.
    expected_prev = chain.is_string() ? chain.as_string() : std::string();
    const Json& by = *fold.find("by");
    if (!witness_did || !by.is_string() || by.as_string() != *witness_did) {
      problems.add(at + "by: is not the witness identifier being checked against");
    } else {
      bool good_sig = false;
      const Json& sig = *fold.find("sig");
      if (sig.is_string() && witness_key) {
        try {
          Bytes raw = b64u_decode(sig.as_string());
          std::string message(FOLD_DOMAIN);
          // The signature covers the domain text followed by the canonical fold without sig. The
          // chain stays in, so it is signed too, whereas fold_chain leaves out both chain and sig.
          message += dumps(without(fold, {"sig"}));
          // The length is tested before verify is called. Text that b64u_decode refuses ends in
          // the handler below and is reported as a signature that does not verify.
          good_sig = raw.size() == SIGNATURE_LEN && verify(*witness_key, message, raw);
        } catch (const Refused&) {
        }
      }
      if (!good_sig) problems.add(at + "sig: does not verify under the witness key");
    }
    // A fold with a real day is kept whatever else was wrong with it, so its counts and digest are
    // still compared with the rows.
    good.push_back(GoodFold{i, &fold});
  }
  return good;
}

std::string listed_missing(const std::string& ns) {
  return "index.json: namespace " + ns + ": field namespaces: is listed but pins/" + ns + ".json is missing";
}

}  // namespace

std::string dump(const Json& value) { return dumps(value); }

// Hashes the prev text followed by the canonical row without its chain, and prev is also part of
// that row. find gives nullptr for a value that is not an object, so such a value is refused
// before without() could throw.
std::string row_chain(const Json& row) {
  const Json* prev = row.find("prev");
  if (prev == nullptr || !prev->is_string()) throw Refused("a row's prev is text");
  return sha256_32(prev->as_string() + dumps(without(row, {"chain"})));
}

// Works like row_chain but leaves out sig too, so that the chain can be worked out before the fold
// is signed.
std::string fold_chain(const Json& fold) {
  const Json* prev = fold.find("prev");
  if (prev == nullptr || !prev->is_string()) throw Refused("a fold's prev is text");
  return sha256_32(prev->as_string() + dumps(without(fold, {"chain", "sig"})));
}

// Hashes the canonical JSON list of the chains, so their order changes the digest. A day without
// rows has a digest as well, that of the empty list.
std::string day_digest(const std::vector<std::string>& chains) {
  JsonArray list;
  list.reserve(chains.size());
  for (const std::string& c : chains) list.emplace_back(c);
  return sha256_hex(as_bytes(dumps(Json(std::move(list)))));
}

// Gives a value in a form short enough for a problem line. An absent field and a null both read as
// null, and text is put in single quotes without escaping.
std::string short_form(const Json* value) {
  std::string text;
  if (value == nullptr || value->is_null()) {
    text = "null";
  } else if (value->is_string()) {
    text = "'" + value->as_string() + "'";
  } else {
    try {
      text = dumps(*value);
    } catch (const Refused&) {
      text = contract::short_value(*value);
    }
  }
  std::u32string points;
  // The limit counts code points, not bytes, so a character of several bytes is not split. 40
  // points pass unchanged; 41 become the first 37 and three dots, again 40. Text that cannot be
  // decoded is given whole.
  if (!witness::detail::decode_code_points(text, points) || points.size() <= 40) return text;
  std::string cut;
  for (std::size_t i = 0; i < 37; ++i) witness::detail::append_utf8(points[i], cut);
  return cut + "...";
}

namespace detail {

// Parses one entry and reports what is wrong with it, or keeps silent when problems is null. A
// file that is valid JSON but not canonical is reported and its value is still returned, so a
// value does not mean the file had no fault.
std::optional<Json> load_file(const ExportFiles& files, std::string_view name, Problems* problems) {
  const std::string label(name);
  auto report = [&](const std::string& reason) {
    if (problems) problems->add(label + ": field file: " + reason);
  };
  auto it = files.find(name);
  if (it == files.end()) {
    report("the file is missing");
    return std::nullopt;
  }
  const FileEntry& entry = it->second;
  switch (entry.kind) {
    case FileEntry::Kind::folder:
      report("is a folder, not a file");
      return std::nullopt;
    case FileEntry::Kind::unreadable:
      // For an entry that is not a file, bytes holds no contents: here it is the system's reason,
      // and for too_large it is the cap in decimal.
      report("the file cannot be read: " + entry.bytes);
      return std::nullopt;
    case FileEntry::Kind::too_large:
      report("the file is larger than " + entry.bytes +
             " bytes, more than an export file can hold, so it was not read");
      return std::nullopt;
    case FileEntry::Kind::file:
      break;
  }
  std::optional<Json> value;
  try {
    value = read_json(entry.bytes, JsonReadOptions{.refuse_repeated_keys = true});
  } catch (const JsonInvalid&) {
  }
  std::string canonical;
  if (value) {
    try {
      // A lone surrogate escape is taken by read_json and refused by dumps. Such a value is
      // dropped and reported as not valid JSON, since it has no canonical form to compare.
      canonical = dumps(*value);
    } catch (const Refused&) {
      value.reset();
    }
  }
  if (!value) {
    report("the file is not valid JSON");
    return std::nullopt;
  }
  // Comparing whole texts finds extra white space, another key order or another way of writing the
  // same value.
  if (canonical != entry.bytes) report("the file is not in canonical form");
  return value;
}

}  // namespace detail

std::optional<Json> load_json(const ExportFiles& files, std::string_view name) {
  return detail::load_file(files, name, nullptr);
}

// Faults of reading come first, then at most one fault of shape, since `fail` adds its line and
// ends the call. A value is given back when the shape is right, even if the file was reported as
// not canonical.
std::optional<Json> read_index(const ExportFiles& files, std::vector<std::string>& lines) {
  Problems p;
  std::optional<Json> index = detail::load_file(files, "index.json", &p);
  lines.insert(lines.end(), p.lines().begin(), p.lines().end());
  if (!index) return std::nullopt;
  auto fail = [&](const std::string& line) {
    lines.push_back("index.json: " + line);
    return std::nullopt;
  };
  if (!index->is_object()) return fail("field file: the file must hold an object");
  const Json* kind = index->find("kind");
  // Tested before the other fields so that an index without a kind gets this explanation rather
  // than a complaint about some other field.
  if (kind == nullptr) {
    return fail(
        "field kind: is missing; the export's index is a traveling object of kind witness_export, and an export "
        "made before the contract has none, so it is refused");
  }
  if (!kind->is_string() || kind->as_string() != "witness_export") {
    return fail("field kind: must be witness_export, got " + short_form(kind));
  }
  const Json* v = index->find("v");
  if (v == nullptr) return fail("field v: is missing");
  if (!is_int_equal(v, 2)) return fail("field v: must be the integer 2, since rows carry the pinner's public key");
  // The canonical order makes the extra field that is reported the same on each run.
  for (const auto* member : witness::detail::canonical_order(index->as_object())) {
    if (std::find(std::begin(kIndexFields), std::end(kIndexFields), member->first) == std::end(kIndexFields)) {
      return fail("field " + member->first +
                  ": is not a field of the export index; the witness is named by key_id alone, and any other field "
                  "is refused");
    }
  }
  // kind and v were tested above, and latest_fold may be absent, so two required fields are left.
  for (std::string_view f : {"key_id", "namespaces"}) {
    if (!index->contains(f)) return fail("field " + std::string(f) + ": is missing");
  }
  const Json& key_id = *index->find("key_id");
  if (!key_id.is_string() || !is_lower_hex(key_id.as_string(), 64)) {
    return fail("field key_id: must be exactly 64 lower case hex characters, the SHA-256 of the witness's public key");
  }
  if (!index->find("namespaces")->is_object()) return fail("field namespaces: must be an object");
  return index;
}

std::vector<std::string> check_namespace_rows(std::string_view name, std::string_view file, const Json& rows,
                                              const std::optional<std::string>& witness_id) {
  std::vector<std::string> lines;
  // Passes no list for the good rows, as this caller wants the problem lines alone.
  check_rows(name, file, rows, witness_id, lines, nullptr);
  return lines;
}

// Takes the key from the statement when that can be read, else from the by of the first fold, and
// gives nothing when neither serves. No problem is reported, and the key is not compared with the
// index's key_id; check_files does that match for itself.
std::optional<Bytes> export_public_key(const ExportFiles& files) {
  if (std::optional<Json> statement = load_json(files, "statement.json")) {
    try {
      contract::read_statement(*statement);
      return contract::statement_public(*statement);
    } catch (const Refused&) {
    }
  }
  std::optional<Json> folds = load_json(files, "folds.json");
  if (folds && folds->is_array() && !folds->as_array().empty()) {
    // A first fold that is not an object makes find give nullptr, so it needs no test of its own.
    const Json* by = folds->as_array().front().find("by");
    if (by != nullptr && by->is_string()) {
      try {
        return public_from_did(by->as_string());
      } catch (const Refused&) {
      }
    }
  }
  return std::nullopt;
}

// The steps depend on one another: the key_id chooses the witness key, the key gives the
// identifier that rows and folds are held to, and the rows kept by the row check are what the
// folds are compared with. Findings go to `problems` when given, else to a local list, and the
// lines of this run are returned either way.
std::vector<std::string> check_files(const ExportFiles& files, const CheckOptions& options, Problems* problems) {
  Problems local;
  Problems& out = problems ? *problems : local;
  // The caller's list may already hold lines; remembering its length keeps those out of what is
  // returned.
  const std::size_t first_line = out.lines().size();
  auto result = [&] {
    return std::vector<std::string>(out.lines().begin() + static_cast<std::ptrdiff_t>(first_line), out.lines().end());
  };

  // 1. Entries an export does not make.
  for (const auto& [name, entry] : files) {
    // A name with a slash is an entry of the pins folder and is judged in step 8.
    if (name.find('/') != std::string::npos) continue;
    if (std::find(std::begin(kExportEntries), std::end(kExportEntries), name) == std::end(kExportEntries)) {
      out.add(name + ": field file: is not a file an export makes");
    }
  }

  // 2, 3. The index and its shape.
  std::vector<std::string> index_lines;
  std::optional<Json> index = read_index(files, index_lines);
  for (std::string& line : index_lines) out.add(std::move(line));
  // The later steps need the key_id and the listed namespaces, so nothing more is checked without
  // them.
  if (!index) return result();

  // 4. The witness key_id in use.
  std::string key_id = index->find("key_id")->as_string();
  if (options.key_id && *options.key_id != key_id) {
    out.add("index.json: field key_id: is not the witness key_id given to check against");
    // From here on the key_id given by the caller is the measure, so a statement that agrees with
    // the index but not with the caller is reported as well.
    key_id = *options.key_id;
  }

  // 5. Folds.
  std::optional<Json> folds = detail::load_file(files, "folds.json", &out);

  // 6, 7. The statement and the witness key.
  std::optional<Bytes> witness_key;
  // The presence of the file decides, not whether it can be read. With a faulty statement the key
  // stays unset and the first fold is not tried in its place.
  if (files.contains("statement.json")) {
    if (std::optional<Json> statement = detail::load_file(files, "statement.json", &out)) {
      try {
        contract::read_statement(*statement);
        Bytes key = contract::statement_public(*statement);
        if (witness::key_id(key) == key_id) {
          witness_key = std::move(key);
        } else {
          out.add("statement.json: field key_id: names another key than the witness key_id in index.json");
        }
      } catch (const contract::ContractError& e) {
        out.add("statement.json: field " + e.field() + ": " + e.reason());
      }
    }
  } else if (folds && folds->is_array() && !folds->as_array().empty()) {
    const Json* by = folds->as_array().front().find("by");
    if (by != nullptr && by->is_string()) {
      try {
        Bytes key = public_from_did(by->as_string());
        // A fold that names another key adds no line here. The key stays unset, and check_folds
        // then reports the by field.
        if (witness::key_id(key) == key_id) witness_key = std::move(key);
      } catch (const Refused&) {
      }
    }
  } else {
    out.add(
        "index.json: field key_id: nothing the witness signed backs it: the export holds no witness_statement and "
        "no fold");
  }
  std::optional<std::string> witness_did;
  // Stays empty without a key, which turns off the witness test on pins and makes the by test on
  // folds fail.
  if (witness_key) witness_did = did_from_public(*witness_key);

  // 8. Namespace files.
  std::map<std::string, Json> logs;
  std::set<std::string> namespace_files;
  std::vector<GoodRow> good_rows;
  auto pins = files.find("pins");
  if (pins != files.end()) {
    if (pins->second.kind != FileEntry::Kind::folder) {
      out.add("pins: field file: must be a folder");
    } else {
      // The map is sorted, so the names that begin with "pins/" stand together and the walk can
      // start at lower_bound and end at the first other name.
      for (auto it = files.lower_bound("pins/"); it != files.end() && it->first.starts_with("pins/"); ++it) {
        std::string_view entry = std::string_view(it->first).substr(5);
        std::optional<std::string> ns = namespace_of(entry);
        if (!ns) {
          out.add(it->first + ": field file: is not a namespace file");
          continue;
        }
        // Noted before the file is read, so that a file that is present but faulty is not later
        // called missing by the index step.
        namespace_files.insert(*ns);
        std::optional<Json> rows = detail::load_file(files, it->first, &out);
        if (!rows) continue;
        // The rows are moved into the map before they are checked, because good_rows keeps
        // pointers to them. Adding to a std::map does not move its other elements, so the pointers
        // hold for the later files too.
        auto [slot, _] = logs.emplace(*ns, std::move(*rows));
        std::vector<std::string> lines;
        check_rows(*ns, it->first, slot->second, witness_did, lines, &good_rows);
        for (std::string& line : lines) out.add(std::move(line));
      }
    }
  }

  // 9. The folds themselves.
  std::vector<GoodFold> good_folds;
  if (folds) good_folds = check_folds(*folds, witness_did, witness_key, out);

  // 10. Good rows by day, namespaces in sorted order (logs is sorted) and rows in file order.
  struct Day {
    std::vector<std::string> chains;
    std::set<std::string> namespaces;
    std::map<std::string, Counters> usage;
  };
  std::map<std::string, Day> days;
  for (const GoodRow& g : good_rows) {
    // The first ten characters are the day: 2024-05-01T23:59:59Z falls on 2024-05-01.
    const std::string day = g.row->find("received_at")->as_string().substr(0, 10);
    Day& d = days[day];
    d.chains.push_back(g.chain);
    d.namespaces.insert(g.ns);
    // An unbound row still adds its chain and its namespace to the day; being bound matters for
    // the usage alone.
    d.usage[g.ns].add(*g.row, is_bound(*g.row->find("pin"), witness_did));
  }

  // 11. Rows before the first fold.
  if (!good_folds.empty()) {
    // Days in this form sort as text. A row on a day after the last fold gets no line here.
    const std::string first_day = good_folds.front().fold->find("day")->as_string();
    for (const GoodRow& g : good_rows) {
      const std::string day = g.row->find("received_at")->as_string().substr(0, 10);
      if (day < first_day) {
        out.add("pins/" + g.ns + ".json: row " + std::to_string(g.number) + ": field received_at: falls on " + day +
                ", before the first fold, " + first_day);
      }
    }
  }

  // 12. Each good fold against its day's rows.
  static const Day kEmptyDay;
  // A fold for a day without rows is compared with an empty day, so it must state 0 rows, 0
  // namespaces, the digest of the empty list and, if it has usage, an empty one.
  for (const GoodFold& g : good_folds) {
    const Json& fold = *g.fold;
    const std::string day = fold.find("day")->as_string();
    auto found = days.find(day);
    const Day& d = found == days.end() ? kEmptyDay : found->second;
    const std::string at = "folds.json: fold " + std::to_string(g.number) + ": field ";
    // The total counts the rows that were kept. If the fold states 5 and one of five rows holds an
    // invalid pin, the line says that the export holds 4.
    if (!is_int_equal(fold.find("rows"), static_cast<std::int64_t>(d.chains.size()))) {
      out.add(at + "rows: counts " + short_form(fold.find("rows")) + " rows but the export holds " +
              std::to_string(d.chains.size()) + " for " + day);
    }
    if (!is_int_equal(fold.find("namespaces"), static_cast<std::int64_t>(d.namespaces.size()))) {
      out.add(at + "namespaces: does not match the namespaces with rows on " + day);
    }
    const Json& digest = *fold.find("digest");
    if (!digest.is_string() || digest.as_string() != day_digest(d.chains)) {
      out.add(at + "digest: does not match the row chains in the export for " + day);
    }
    const Json* usage = fold.find("usage");
    if (usage != nullptr && usage->is_object()) {
      // check_folds has already reported a malformed usage. Testing it again here avoids a second
      // line, and usage_difference relies on the counters having passed.
      bool well_formed = true;
      for (const auto& [ns, counters] : usage->as_object()) {
        well_formed = well_formed && contract::is_namespace(ns) && !usage::check_counters(counters);
      }
      if (well_formed) {
        if (auto diff = usage_difference(*usage, d.usage)) {
          out.add(at + "usage: does not match the rows in the export for " + day + ": " + *diff);
        }
      }
    }
  }

  // 13. The checkpoint feed.
  detail::check_feed(files, logs, witness_key, options, out);

  // 14. The index against the folds and the namespace files.
  bool fit = true;
  const Json* latest = index->find("latest_fold");
  const bool has_folds = folds && folds->is_array() && !folds->as_array().empty();
  if (has_folds) {
    if (latest == nullptr) {
      out.add("index.json: field latest_fold: is missing, but folds.json holds folds");
      fit = false;
    } else if (!(*latest == folds->as_array().back())) {
      // fit is left alone here: a latest_fold that has its fields can still be used for the page,
      // even if it is not the last fold.
      out.add("index.json: field latest_fold: is not the last fold in folds.json");
    }
  } else if (latest != nullptr) {
    out.add(
        "index.json: field latest_fold: is given, but folds.json holds no fold; an absent value is an absent field");
    fit = false;
  }
  if (latest != nullptr && !holds_every_fold_field(*latest)) fit = false;
  const Json& listed = *index->find("namespaces");
  // Joins the namespaces that have a file with those the index lists, so that a name missing on
  // either side is met once, in sorted order.
  std::set<std::string> names(namespace_files);
  for (const auto& [ns, _] : listed.as_object()) names.insert(ns);
  for (const std::string& ns : names) {
    const Json* row = listed.find(ns);
    if (row != nullptr && !namespace_files.contains(ns)) {
      out.add(listed_missing(ns));
      fit = false;
      continue;
    }
    if (row == nullptr) {
      out.add("index.json: namespace " + ns + ": field namespaces: is not listed but pins/" + ns + ".json is present");
      continue;
    }
    auto log = logs.find(ns);
    // Stays null when the file could not be read, is not a list or is empty. The index row then
    // has nothing to match and is reported below.
    const Json* last = log != logs.end() && log->second.is_array() && !log->second.as_array().empty()
                           ? &log->second.as_array().back()
                           : nullptr;
    // The values are compared as a whole, so a difference in one field of the row is enough.
    if (last == nullptr || !(*last == *row)) {
      out.add("index.json: namespace " + ns + ": field namespaces: the latest row is not the last row of pins/" + ns +
              ".json");
      fit = false;
    }
  }

  // 15. The page.
  auto page = files.find("index.html");
  if (page == files.end()) {
    out.add("index.html: field file: the file is missing");
  } else if (page->second.kind == FileEntry::Kind::folder) {
    out.add("index.html: field file: is a folder, not a file");
  } else if (page->second.kind == FileEntry::Kind::unreadable) {
    out.add("index.html: field file: the file cannot be read: " + page->second.bytes);
  } else if (page->second.kind == FileEntry::Kind::too_large) {
    out.add("index.html: field file: the file is larger than " + page->second.bytes +
            " bytes, more than an export file can hold, so it was not read");
  } else if (fit) {
    detail::PageMade made = detail::page_of(*index, logs);
    // The bytes are compared when page_of reports a page as available; a result that is available
    // but holds no page counts as a difference.
    if (made.available && (!made.page || *made.page != page->second.bytes)) {
      out.add("index.html: field file: is not the page that index.json and the namespace files give");
    }
  }
  return result();
}

// A folder that cannot be listed makes read_folder throw FolderError, which passes through to the
// caller. Trouble with a single file comes back as a line instead.
std::vector<std::string> check_export(const std::filesystem::path& folder, const std::optional<std::string>& key_id) {
  CheckOptions options;
  options.key_id = key_id;
  return check_files(read_folder(folder), options);
}

}  // namespace witness::exports
