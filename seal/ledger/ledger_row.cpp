#include "seal/ledger/ledger_row.h"

#include <map>
#include <stdexcept>

#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/core/utf8.h"

namespace seal {
namespace {

// Built on the first call and kept for the whole run, so references into it stay valid.
// std::less<> lets a string_view be looked up without making a string.
const std::map<std::string, std::vector<std::string>, std::less<>>& required_table() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {KIND_WRITE, {"ts", "path", "sha256", "size", "prev", "chain"}},
      {KIND_CORRECTION, {"ts", "kind", "path", "sha256", "size", "reason", "corrects", "prev", "chain"}},
      {KIND_PAUSE, {"ts", "kind", "reason", "prev", "chain"}},
      {KIND_RESUME, {"ts", "kind", "prev", "chain"}},
      {KIND_HEARTBEAT, {"ts", "kind", "prev", "chain"}},
      {KIND_ADOPTED, {"ts", "kind", "path", "sha256", "size", "prev", "chain"}},
      {KIND_SYNCED, {"ts", "kind", "path", "sha256", "size", "reason", "corrects", "unsealed", "prev", "chain"}},
      {KIND_REMOVED, {"ts", "kind", "path", "reason", "corrects", "prev", "chain"}},
  };
  return table;
}

// Unicode white space as a general-purpose text library counts it (separators and the
// ASCII and Latin-1 spacing controls).
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Deepest nesting the reader follows; the store's own rows nest three levels at most.
constexpr int MAX_ROW_DEPTH = 64;

}  // namespace

// Counts open brackets in one pass without parsing. A depth equal to limit still passes: with
// limit 1, "[[" reaches depth 2 and returns true at the second bracket.
bool nested_deeper_than(std::string_view s, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the text and a bracket after
      // it stays uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

const std::vector<std::string>& required_fields(std::string_view kind) {
  const auto& table = required_table();
  auto it = table.find(kind);
  // A word taken from a file has to pass is_kind first; an unknown one here is a caller's error.
  if (it == table.end()) throw std::logic_error("not a row kind: " + std::string(kind));
  return it->second;
}

bool is_kind(std::string_view word) { return required_table().count(word) != 0; }

std::string kind_of(const Row& row) {
  auto it = row.find("kind");
  if (it == row.end()) return KIND_WRITE;
  if (it->is_string()) return it->get<std::string>();
  // A kind that is not text comes back as its JSON text, so 5 gives "5" and null gives "null",
  // neither of them a known kind.
  return it->dump();
}

bool is_note_row(const Row& row) {
  if (!row.is_object()) return false;
  auto path = row.find("path");
  if (path == row.end() || !path->is_string()) return false;
  auto kind = row.find("kind");
  // A row without a kind counts as a write, as in kind_of.
  if (kind == row.end()) return true;
  if (!kind->is_string()) return false;
  const auto& k = kind->get_ref<const std::string&>();
  for (const char* n : NOTE_KINDS)
    if (k == n) return true;
  return false;
}

std::string chain_from(std::string_view prev, std::string_view text_without_chain) {
  // One hasher per thread is used again from call to call, which relies on finish() leaving it
  // ready for a new message.
  thread_local Sha256 hasher;
  Digest d = hasher.update(prev).update(text_without_chain).finish();
  return to_hex(d.data(), 16);
}

std::string chain_of(const Row& row) {
  auto prev = row.is_object() ? row.find("prev") : row.end();
  if (!row.is_object() || prev == row.end() || !prev->is_string())
    throw Refused("a row's chain needs its \"prev\" as text");
  // The second text leaves out "chain", since a hash cannot cover its own value.
  return chain_from(prev->get_ref<const std::string&>(), row_texts(row).second);
}

// True for signed and unsigned integers alike; 1.0 is a float and does not count.
bool whole(const Json& value) { return value.is_number_integer(); }

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      // Only the length matters: the texts "0" and "false" are truthy.
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return true;
  }
}

bool has_reason(const Json& value) { return value.is_string() && has_reason_text(value.get_ref<const std::string&>()); }

bool has_reason(const FieldView& value) {
  if (!value.is_text()) return false;
  return value.plain_text() ? has_reason_text(value.inner()) : has_reason_text(value.text());
}

bool has_reason_text(std::string_view s) {
  // A malformed byte is no white space: it counts as reason text.
  for (std::size_t i = 0; i < s.size();) {
    // next_code_point moves i on, which is why the loop has no step of its own.
    const std::int32_t cp = next_code_point(s, i);
    if (cp < 0 || !is_space(static_cast<char32_t>(cp))) return true;
  }
  return false;
}

bool exempting_pause(const RowView& row) { return row.kind() == RowKind::pause && has_reason(row[Field::reason]); }

// Unlike exempting_pause, this asks for no reason: a pause with an empty one still means paused.
bool paused_at(const RowView& tip) { return tip.kind() == RowKind::pause || tip[Field::unsealed].truthy(); }

std::vector<std::string> type_problems(std::string_view kind, const Row& row) {
  if (!is_kind(kind)) throw std::invalid_argument("not a row kind: " + std::string(kind));
  // Named so that it outlives the view taken from it below.
  const OwnedRow owned(row);
  // Only a starting value: is_kind has already accepted the word, and the loop picks the kind
  // whose word matches.
  RowKind k = RowKind::write;
  for (RowKind each : {RowKind::write, RowKind::correction, RowKind::pause, RowKind::resume, RowKind::heartbeat,
                       RowKind::adopted, RowKind::synced, RowKind::removed})
    if (kind_word(each) == kind) k = each;
  return type_problems(k, owned.view());
}

// Judges only fields that are present and whose rule covers this kind; a missing field is not
// reported here. The order of the tests is the order of the answers.
std::vector<std::string> type_problems(RowKind kind, const RowView& row) {
  if (kind == RowKind::other) throw std::invalid_argument("not a row kind");
  std::vector<std::string> out;
  auto among = [kind](std::initializer_list<RowKind> kinds) {
    for (RowKind k : kinds)
      if (k == kind) return true;
    return false;
  };
  const bool with_bytes = among({RowKind::write, RowKind::correction, RowKind::adopted, RowKind::synced});
  if (const FieldView& v = row[Field::sha256]; v.present() && with_bytes)
    if (!v.plain_text() || !is_lower_hex(v.inner(), 64)) out.push_back("sha256 as 64 lowercase hex characters");
  // The sign is read from the raw text: -5 is whole, but its first character gets it reported.
  if (const FieldView& v = row[Field::size]; v.present() && with_bytes)
    if (!v.whole() || v.raw()[0] == '-') out.push_back("size as a whole number 0 or more");
  if (const FieldView& v = row[Field::reason]; v.present()) {
    if (among({RowKind::correction, RowKind::pause, RowKind::synced, RowKind::removed}) && !v.is_text())
      out.push_back("reason as text");
    // A resume is looser than the kinds above: true or 7 passes as a reason, and so does an empty
    // text, while 0 or null is reported.
    if (kind == RowKind::resume && !v.is_text() && !v.truthy())
      out.push_back("reason as text, or another value that is not empty, false, zero, or null");
  }
  if (const FieldView& v = row[Field::corrects];
      v.present() && among({RowKind::correction, RowKind::synced, RowKind::removed}))
    if (!v.is_text() && v.type() != ValueType::null) out.push_back("corrects as text or null");
  if (const FieldView& v = row[Field::unsealed];
      v.present() && among({RowKind::write, RowKind::correction, RowKind::adopted, RowKind::synced, RowKind::removed}))
    if (!v.is_true()) out.push_back("unsealed as true");
  return out;
}

LineRead parse_line_body(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  LineRead out;
  if (line.size() > MAX_ROW_BYTES) {
    // No row the store writes is this long: its start alone stands for it, so every reader,
    // however it came by the line and however far it read, sees the same line.
    out.unreadable = UnreadableLine::of(line.substr(0, MAX_ROW_BYTES));
    out.row = out.unreadable->stand_in();
    // Set without comparing any text, so fixed says something about the line's form only when
    // unreadable is empty.
    out.fixed = true;
    return out;
  }
  Row row;
  // Nesting is tested before the parse, so the parser is not given a line deeper than
  // MAX_ROW_DEPTH: 64 levels pass, 65 do not.
  bool ok = !line.empty() && !nested_deeper_than(line, MAX_ROW_DEPTH);
  if (ok) {
    // With exceptions off, bad JSON comes back as a discarded value, which is no object and so
    // fails the next test.
    row = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    ok = row.is_object();
  }
  if (ok) {
    try {
      auto [whole_text, without] = row_texts(row);
      // A line that differs from the store text form is still read as a row, only with fixed
      // false.
      out.fixed = whole_text == line;
      out.text_without_chain = std::move(without);
      out.row = std::move(row);
      return out;
    } catch (const std::invalid_argument&) {
      ok = false;  // a number or text the store text form cannot hold
    }
  }
  out.unreadable = UnreadableLine::of(line);
  out.row = out.unreadable->stand_in();
  out.fixed = true;
  return out;
}

std::string Window::text() const {
  std::string r;
  try {
    detail::append_text(r, reason);
  } catch (const std::invalid_argument&) {
    // append_text may have written part of the reason before it threw; without the clear that part
    // would stand before the replaced text.
    r.clear();
    detail::append_text(r, utf8_replacing(reason));
  }
  return "unsealed window: row " + std::to_string(start) + " to " +
         (end ? "row " + std::to_string(*end) : "still open") + ", " + plural(writes, "write") +
         " inside, reason: " + r;
}

std::pair<Row, bool> parse_line(std::string_view line) {
  LineRead r = parse_line_body(line);
  return {std::move(r.row), r.fixed};
}

}  // namespace seal
