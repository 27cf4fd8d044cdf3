// Stored log rows, their chain, and the checks of one line, a whole log and a state.
#include "witness/lib/rows/log_rows.h"

#include <algorithm>
#include <cstring>

#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::log {

namespace {

bool lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool lower_hex(const Json* value, std::size_t length) {
  return value != nullptr && value->is_string() && lower_hex(value->as_string(), length);
}

// A whole number (never a boolean or a fraction) that fits in 64 bits.
std::optional<std::int64_t> whole(const Json* value) {
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  return value->as_int64();
}

const std::string* text_of(const Json* value) {
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

template <std::size_t N>
bool has_exactly(const JsonObject& members, const std::string_view (&fields)[N]) {
  if (members.size() != N) return false;
  return std::all_of(std::begin(fields), std::end(fields), [&](std::string_view f) { return members.contains(f); });
}

// Whether the line is UTF-8 JSON whose value has canonical bytes equal to the line; the
// parsed value is left in out. 0: fine, 1: not JSON (or no canonical form), 2: not canonical.
int read_canonical(std::string_view line, Json& out) {
  std::string again;
  try {
    out = read_json(line);
    again = dumps(out);
  } catch (const std::exception&) {
    return 1;
  }
  return again == line ? 0 : 2;
}

// ---- finding members inside canonical JSON text, without building a tree ----

// The end of the JSON value that starts at i (the text is known to be valid JSON).
std::size_t skip_value(std::string_view s, std::size_t i) {
  if (s[i] == '"') {
    ++i;
    while (s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    return i + 1;
  }
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (true) {
      const char c = s[i];
      if (c == '"') {
        i = skip_value(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

// Calls visit(key, value_begin, value_end) for each member of the object at [begin, end).
// Keys that hold escapes are passed raw; no key the rows look for has one.
template <typename Visit>
void members_of(std::string_view s, std::size_t begin, Visit visit) {
  std::size_t i = begin + 1;
  if (s[i] == '}') return;
  while (true) {
    const std::size_t key_end = skip_value(s, i);
    const std::string_view key = s.substr(i + 1, key_end - i - 2);
    const std::size_t value_begin = key_end + 1;  // past the colon
    const std::size_t value_end = skip_value(s, value_begin);
    visit(key, value_begin, value_end);
    if (s[value_end] == '}') return;
    i = value_end + 1;
  }
}

}  // namespace

bool is_namespace(std::string_view text) { return contract::is_namespace(text); }

bool is_namespace(const Json& value) { return value.is_string() && is_namespace(value.as_string()); }

std::string row_chain(const Json& row) {
  const std::string* prev = text_of(row.find("prev"));
  if (prev == nullptr) throw Refused("the row's prev is not text");
  Json body = row;
  body.as_object().erase("chain");
  return sha256_hex(as_bytes(*prev + dumps(body))).substr(0, 32);
}

Json make_row(std::int64_t seq, std::string_view received_at, const Json& pin, std::string_view prev,
              std::optional<std::string_view> public_key) {
  Json row = JsonObject{{"seq", seq}, {"received_at", Json(received_at)}, {"pin", pin}, {"prev", Json(prev)}};
  if (public_key) row["public_key"] = Json(*public_key);
  row["chain"] = row_chain(row);
  return row;
}

std::string row_line(const Json& row) { return dumps(row); }

bool is_row_shape(const Json& value) {
  if (!value.is_object()) return false;
  return has_exactly(value.as_object(), ROW_FIELDS) || has_exactly(value.as_object(), CONTRACT_ROW_FIELDS);
}

std::string pin_time(const Json& pin) {
  const std::string* time = text_of(pin.find(is_contract(pin) ? "issued_at" : "at"));
  if (time == nullptr) throw Refused("the pin's time is not text");
  return *time;
}

std::optional<std::string> owner_id(std::optional<std::string_view> owner) {
  if (!owner) return std::nullopt;
  if (owner->starts_with("did:key:")) {
    try {
      return key_id(public_from_did(*owner));
    } catch (const Refused&) {
    }
  }
  return std::string(*owner);
}

// ---- Row ----

namespace {

// The row of a canonical line and its parsed value, or none when a field a reader needs
// cannot be read or is not written plainly in the line.
std::optional<Row> build_row(std::string_view line, const Json& row);

}  // namespace

bool Row::bound_to(std::optional<std::string_view> witness_id) const {
  if (!witness_id) return false;
  if (contract()) return true;
  return version_ == 2 && witness() == *witness_id;
}

Json Row::json() const { return read_json(line_); }

Json Row::pin() const { return read_json(pin_bytes()); }

std::optional<Row> Row::read(std::string_view line) {
  Json parsed;
  if (read_canonical(line, parsed) != 0) return std::nullopt;
  return build_row(line, parsed);
}

struct detail::RowBuilder {
  static std::optional<Row> build(std::string_view line, const Json& row) {
    if (!is_row_shape(row) || line.size() > UINT32_MAX) return std::nullopt;
    const Json& pin = *row.find("pin");
    if (!pin.is_object()) return std::nullopt;
    const bool contract = is_contract(pin);
    if (contract != row.contains("public_key")) return std::nullopt;

    Row out;
    out.line_ = std::string(line);
    auto seq = whole(row.find("seq"));
    if (!seq) return std::nullopt;
    out.seq_ = *seq;
    try {
      out.n_ = pin_n(pin);
      const std::string owner = owner_key(pin);
      if (!lower_hex(owner, 64)) return std::nullopt;
      std::memcpy(out.owner_, owner.data(), 64);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (contract) {
      out.version_ = 0;
    } else {
      auto v = whole(pin.find("v"));
      if (!v || (*v != 1 && *v != 2)) return std::nullopt;
      out.version_ = static_cast<int>(*v);
    }

    // Each text field a reader needs must stand in the line exactly as its value.
    std::string_view s = out.line_;
    bool plain = true;
    auto take = [&](Row::Span& span, const Json* value, std::size_t begin, std::size_t end) {
      const std::string* text = text_of(value);
      if (text == nullptr || s[begin] != '"' || s.substr(begin + 1, end - begin - 2) != *text) {
        plain = false;
        return;
      }
      span = Row::Span{static_cast<std::uint32_t>(begin + 1), static_cast<std::uint32_t>(end - begin - 2)};
    };
    std::size_t pin_begin = 0;
    members_of(s, 0, [&](std::string_view key, std::size_t b, std::size_t e) {
      if (key == "received_at") take(out.received_at_, row.find("received_at"), b, e);
      if (key == "prev") take(out.prev_, row.find("prev"), b, e);
      if (key == "chain") take(out.chain_, row.find("chain"), b, e);
      if (key == "public_key") take(out.public_key_, row.find("public_key"), b, e);
      if (key == "pin") {
        pin_begin = b;
        out.pin_ = Row::Span{static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e - b)};
      }
    });
    const char* point_key = contract ? "head" : "tip";
    const char* time_key = contract ? "issued_at" : "at";
    bool point_seen = false;
    members_of(s, pin_begin, [&](std::string_view key, std::size_t b, std::size_t e) {
      if (key == "namespace") take(out.ns_, pin.find("namespace"), b, e);
      if (key == time_key) take(out.pin_time_, pin.find(time_key), b, e);
      if (key == "witness" && !contract) take(out.witness_, pin.find("witness"), b, e);
      if (key == point_key && s[b] == '{') {
        point_seen = true;
        const Json* point = pin.find(point_key);
        members_of(s, b, [&](std::string_view inner, std::size_t ib, std::size_t ie) {
          if (inner == "chain") take(out.point_chain_, point->find("chain"), ib, ie);
        });
      }
    });
    if (!plain || !point_seen || out.ns_.size == 0 || out.pin_time_.size == 0 || out.received_at_.size == 0 ||
        out.chain_.size == 0 || out.point_chain_.size == 0) {
      return std::nullopt;
    }
    if (out.version_ == 2 && out.witness_.size == 0) return std::nullopt;
    return out;
  }
};

namespace {

std::optional<Row> build_row(std::string_view line, const Json& row) { return detail::RowBuilder::build(line, row); }

}  // namespace

// ---- checks ----

namespace {

// check_line, leaving the parsed row in out when the line is valid JSON.
std::optional<std::string> check_parsed_line(std::string_view line, std::int64_t seq,
                                             std::optional<std::string_view> expected_prev, Before before,
                                             std::optional<std::string_view> ns, Json& row) {
  switch (read_canonical(line, row)) {
    case 1:
      return "is not valid JSON";
    case 2:
      return "is not in canonical form";
    default:
      break;
  }
  if (!is_row_shape(row)) return "does not hold exactly the row fields";
  auto row_seq = whole(row.find("seq"));
  if (!row_seq || *row_seq != seq) return "has seq out of order";
  const std::string* received = text_of(row.find("received_at"));
  try {
    if (received == nullptr) throw Refused("not text");
    (void)parse_at(*received);
  } catch (const Refused&) {
    return "has a bad received_at";
  }
  const Json& prev = *row.find("prev");
  if (expected_prev && !(prev.is_string() && prev.as_string() == *expected_prev)) {
    return "does not follow the chain of the line before it";
  }
  const std::string* chain = text_of(row.find("chain"));
  try {
    if (chain == nullptr || !prev.is_string() || *chain != row_chain(row)) throw Refused("chain");
  } catch (const std::exception&) {
    return "has a chain that does not match its contents";
  }
  Verdict verdict;
  try {
    verdict = judge_stored(row);
  } catch (const std::exception&) {
    return "holds a pin that is not valid";
  }
  if (!verdict.accepted()) return "holds a pin that is not valid: " + verdict.field.value_or("pin");
  const Json& pin = *row.find("pin");
  if (ns && *text_of(pin.find("namespace")) != *ns) return "holds a pin for another namespace";
  if (before.first == nullptr || before.last == nullptr) return std::nullopt;

  const Json* first_pin = before.first->find("pin");
  const Json* last_pin = before.last->find("pin");
  std::string owner, first_owner;
  std::int64_t n = 0, last_n = 0;
  const std::string *pin_ns = nullptr, *first_ns = nullptr;
  try {
    if (first_pin == nullptr || last_pin == nullptr) throw Refused("no pin");
    owner = owner_key(pin);
    first_owner = owner_key(*first_pin);
    pin_ns = text_of(pin.find("namespace"));
    first_ns = text_of(first_pin->find("namespace"));
    if (pin_ns == nullptr || first_ns == nullptr) throw Refused("no namespace");
    n = pin_n(pin);
    last_n = pin_n(*last_pin);
  } catch (const std::exception&) {
    return "does not follow a row before it that can be read";
  }
  if (owner != first_owner || *pin_ns != *first_ns) return "holds a pin from another owner or namespace";
  if (n <= last_n) return "holds a pin that moves backward";
  if (!is_contract(pin)) {
    if (is_contract(*last_pin)) return "holds a pin from before the contract after a contract pin";
    const std::string* at = text_of(pin.find("at"));
    const std::string* last_at = text_of(last_pin->find("at"));
    if (at == nullptr || last_at == nullptr) return "does not follow a row before it that can be read";
    if (*at < *last_at) return "holds a pin that moves backward";
  }
  return std::nullopt;
}

std::string line_problem(std::int64_t seq, const std::string& phrase) {
  return "line " + std::to_string(seq) + " of the log " + phrase;
}

}  // namespace

std::optional<std::string> check_line(std::string_view line, std::int64_t seq,
                                      std::optional<std::string_view> expected_prev, Before before,
                                      std::optional<std::string_view> ns) {
  Json row;
  return check_parsed_line(line, seq, expected_prev, before, ns, row);
}

LogState verify_log(std::string_view bytes, std::optional<std::string_view> ns) {
  LogState state;
  state.size = bytes.size();
  state.digest.update(bytes);
  if (bytes.empty()) return state;
  if (bytes.back() != '\n') {
    state.broken = "the last line of the log is incomplete";
    return state;
  }
  Json first, last, current;
  std::string prev(ZERO_CHAIN);
  std::size_t at = 0;
  std::int64_t seq = 1;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    const std::string_view line = bytes.substr(at, end - at);
    const Before before = seq == 1 ? Before{} : Before{&first, &last};
    if (auto problem = check_parsed_line(line, seq, prev, before, ns, current)) {
      state.broken = line_problem(seq, *problem);
      break;
    }
    auto row = build_row(line, current);
    if (!row) {
      // Every line that passes the checks has its fields written plainly; a line that
      // does not is a fault of this reader, never silently a row.
      throw std::logic_error("a checked log line could not be read as a row");
    }
    prev = std::string(row->chain());
    state.rows.push_back(std::move(*row));
    state.ends.push_back(end + 1);
    if (seq == 1) first = current;
    last = std::move(current);
    at = end + 1;
    ++seq;
  }
  if (!state.ends.empty()) {
    const std::size_t last_start = state.ends.size() > 1 ? state.ends[state.ends.size() - 2] : 0;
    state.last_line = std::string(bytes.substr(last_start, state.ends.back() - last_start));
  }
  return state;
}

std::optional<std::string> check_state(std::string_view ns, const NamespaceState* state,
                                       std::optional<std::string_view> newest_line,
                                       std::optional<std::string_view> line_before) {
  if (state == nullptr || state->next_seq == 1) {
    if (newest_line) return "the namespace holds rows its state does not know of";
    if (state != nullptr && (state->owner || state->last_chain != ZERO_CHAIN)) {
      return "the namespace state names an owner but holds no rows";
    }
    return std::nullopt;
  }
  if (!newest_line) return "the namespace state counts rows that are not there";
  const std::int64_t newest_seq = state->next_seq - 1;
  Json newest;
  try {
    newest = read_json(*newest_line);
  } catch (const std::exception&) {
    return "the newest row is not the row its state counts to";
  }
  auto seq = whole(newest.find("seq"));
  if (!newest.is_object() || !seq || *seq != newest_seq) return "the newest row is not the row its state counts to";
  Json checked;
  if (auto problem = check_parsed_line(*newest_line, newest_seq, std::nullopt, Before{}, ns, checked)) {
    return line_problem(newest_seq, *problem);
  }
  const Json& pin = *checked.find("pin");
  if (checked.find("chain")->as_string() != state->last_chain || pin_n(pin) != state->last_n ||
      pin_time(pin) != state->last_at ||
      owner_key(pin) != owner_id(state->owner ? std::optional<std::string_view>(*state->owner) : std::nullopt)) {
    return "the namespace state does not agree with its newest row";
  }
  if (!line_before) return std::nullopt;
  const std::string unreadable = "line " + std::to_string(newest_seq - 1) + " of the log cannot be read";
  Json before;
  try {
    before = read_json(*line_before);
  } catch (const std::exception&) {
    return unreadable;
  }
  auto before_seq = whole(before.find("seq"));
  const std::string* before_chain = text_of(before.find("chain"));
  const Json* before_pin = before.find("pin");
  const Json* point = before_pin == nullptr ? nullptr : before_pin->find(is_contract(*before_pin) ? "head" : "tip");
  if (!before.is_object() || !before_seq || *before_seq != newest_seq - 1 || before_chain == nullptr ||
      point == nullptr || !point->is_object() || !whole(point->find("n")) || text_of(point->find("chain")) == nullptr) {
    return unreadable;
  }
  if (auto problem = check_line(*newest_line, newest_seq, *before_chain, Before{&before, &before}, ns)) {
    return line_problem(newest_seq, *problem);
  }
  return std::nullopt;
}

// ---- fold line, lift and fork records ----

Json parse_fold_line(std::string_view line) {
  Json row;
  try {
    row = read_json(line);
  } catch (const std::exception&) {
    throw Refused("the last line of the fold file is not a fold row");
  }
  if (!row.is_object() || !row.contains("day")) throw Refused("the last line of the fold file is not a fold row");
  return row;
}

std::optional<std::string> sealed_day_of(const Json* last_fold_row) {
  if (last_fold_row == nullptr) return std::nullopt;
  const std::string* day = text_of(last_fold_row->find("day"));
  bool ok = day != nullptr && day->size() == 10;
  try {
    if (ok) (void)parse_at(*day + "T00:00:00Z");
  } catch (const Refused&) {
    ok = false;
  }
  if (!ok) throw Refused("the last line of the fold file has no valid day");
  return *day;
}

std::optional<Json> parse_lift(std::string_view line) {
  Json record;
  if (read_canonical(line, record) != 0 || !record.is_object() || !has_exactly(record.as_object(), LIFT_FIELDS)) {
    return std::nullopt;
  }
  auto freezes = whole(record.find("freezes"));
  auto seq = whole(record.find("seq"));
  if (!is_namespace(*record.find("namespace")) || text_of(record.find("reason")) == nullptr || !freezes ||
      *freezes < 1 || !seq || *seq < 1 || !lower_hex(record.find("chain"), 32)) {
    return std::nullopt;
  }
  return record;
}

Json fork_record(std::string_view ns, std::int64_t n, std::string_view chain, std::string_view field,
                 std::string_view received_at) {
  return JsonObject{{"chain", Json(chain)},
                    {"field", Json(field)},
                    {"n", n},
                    {"namespace", Json(ns)},
                    {"received_at", Json(received_at)}};
}

bool check_fork(const Json& value) {
  if (!value.is_object() || !has_exactly(value.as_object(), FORK_FIELDS)) return false;
  const std::string* field = text_of(value.find("field"));
  auto n = whole(value.find("n"));
  const std::string* received = text_of(value.find("received_at"));
  if (!lower_hex(value.find("chain"), 64) || field == nullptr ||
      std::find(std::begin(FORK_KINDS), std::end(FORK_KINDS), *field) == std::end(FORK_KINDS) || !n || *n < 0 ||
      !is_namespace(*value.find("namespace")) || received == nullptr) {
    return false;
  }
  try {
    (void)parse_at(*received);
  } catch (const Refused&) {
    return false;
  }
  return true;
}

std::optional<Json> parse_fork(std::string_view line) {
  Json record;
  if (read_canonical(line, record) != 0 || !check_fork(record)) return std::nullopt;
  return record;
}

// ---- room ----

bool below_floor(const Room& room, std::uint64_t byte_floor, std::uint64_t inode_floor) {
  return room.bytes < byte_floor || (room.inodes && *room.inodes < inode_floor);
}

std::optional<Verdict> room_refusal(const Room& room, bool new_namespace) {
  if (below_floor(room, APPEND_FLOOR, APPEND_INODES)) {
    return Verdict::refuse("storage", "the witness is low on storage and takes no pins now; try again later",
                           VerdictKind::no_room);
  }
  if (new_namespace && below_floor(room, NEW_NAMESPACE_FLOOR, NEW_NAMESPACE_INODES)) {
    return Verdict::refuse("namespace",
                           "the witness is low on storage and opens no new namespaces now; namespaces it already "
                           "holds can still be pinned",
                           VerdictKind::no_room);
  }
  return std::nullopt;
}

}  // namespace witness::log
