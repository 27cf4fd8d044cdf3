/*
 * Holds a row while it is built and writes it as text with its members sorted by key. set sends
 * each value either to a typed member or to extra_, and a key's value is written from only one of
 * the two, which lets unchained merge them without repeating a key. The text is first made without
 * "chain"; chained_text derives the chain from those bytes and with_chain puts it in where it
 * sorts, so "prev" and the other fields must be set before that call. fits tries a copy filled
 * with large added values against the size limit.
 */
#include "seal/ledger/new_row.h"

#include <limits>
#include <stdexcept>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"

namespace seal {
namespace {

constexpr RowKind KNOWN_KINDS[] = {RowKind::write,     RowKind::correction, RowKind::pause,  RowKind::resume,
                                   RowKind::heartbeat, RowKind::adopted,    RowKind::synced, RowKind::removed};

std::optional<RowKind> kind_named(std::string_view word) {
  for (RowKind k : KNOWN_KINDS)
    if (kind_word(k) == word) return k;
  return std::nullopt;
}

bool is_typed(std::string_view key) {
  return key == "kind" || key == "ts" || key == "path" || key == "sha256" || key == "size";
}

}  // namespace

NewRow::NewRow(RowKind kind, std::string ts) : kind_(kind), ts_(std::move(ts)) {
  if (kind == RowKind::other) throw std::invalid_argument("a new row needs one of the eight kinds");
}

NewRow NewRow::from_json(const Json& object) {
  if (!object.is_object()) throw std::invalid_argument("a row is a JSON object");
  NewRow row;
  for (const auto& [key, value] : object.items()) row.set(key, value);
  return row;
}

NewRow& NewRow::set(const std::string& key, Json value) {
  if (!is_typed(key)) {
    extra_[key] = std::move(value);
    return *this;
  }
  // Drops an earlier value of another type: otherwise setting "path" to 5 and then to "a.md" would
  // leave both, and the key would be written twice.
  extra_.erase(key);
  if (key == "kind") {
    // "write" is the kind of a row without one; a row handed in that spells it keeps it.
    std::optional<RowKind> k = value.is_string() ? kind_named(value.get_ref<const std::string&>()) : std::nullopt;
    kind_ = k.value_or(RowKind::other);
    // These two kinds are not written from kind_, so the value has to stay in extra_ to reach the
    // text.
    if (kind_ == RowKind::write || kind_ == RowKind::other) extra_[key] = std::move(value);
    return *this;
  }
  std::optional<std::string>* text = key == "ts" ? &ts_ : key == "path" ? &path_ : key == "sha256" ? &sha256_ : nullptr;
  if (text != nullptr) {
    if (value.is_string()) {
      *text = value.get<std::string>();
    } else {
      text->reset();
      extra_[key] = std::move(value);
    }
    return *this;
  }
  // "size"
  if (value.is_number_integer() &&
      (!value.is_number_unsigned() ||
       value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    size_ = value.get<std::int64_t>();
  } else {
    // Fractions, text and unsigned values past the int64_t maximum, such as 9223372036854775808,
    // stay as given rather than being rounded or wrapped.
    size_.reset();
    extra_[key] = std::move(value);
  }
  return *this;
}

NewRow& NewRow::set_ts(std::string ts) {
  extra_.erase("ts");
  ts_ = std::move(ts);
  return *this;
}

bool NewRow::has(std::string_view key) const {
  if (key == "ts" && ts_) return true;
  // A write row has "kind" only when it was handed in spelled out, which the look into extra_ at
  // the end finds.
  if (key == "kind" && kind_ != RowKind::write && kind_ != RowKind::other) return true;
  if (key == "path" && path_) return true;
  if (key == "sha256" && sha256_) return true;
  if (key == "size" && size_) return true;
  return extra(key) != nullptr;
}

const Json* NewRow::extra(std::string_view key) const {
  auto it = extra_.find(key);
  return it == extra_.end() ? nullptr : &*it;
}

void NewRow::erase(std::string_view key) {
  if (key == "ts") ts_.reset();
  if (key == "kind") kind_ = RowKind::write;
  if (key == "path") path_.reset();
  if (key == "sha256") sha256_.reset();
  if (key == "size") size_.reset();
  auto it = extra_.find(key);
  if (it != extra_.end()) extra_.erase(it);
}

Row NewRow::json() const {
  Row out = extra_;
  if (ts_) out["ts"] = *ts_;
  if (kind_ != RowKind::write && kind_ != RowKind::other) out["kind"] = std::string(kind_word(kind_));
  if (path_) out["path"] = *path_;
  if (sha256_) out["sha256"] = *sha256_;
  if (size_) out["size"] = *size_;
  return out;
}

// The typed fields and the rest are merged in code point order of their keys, as the text
// form orders members; a typed field that holds a value of another type is among the rest.
NewRow::Unchained NewRow::unchained() const {
  struct Typed {
    std::string_view key;
    const std::string* text;
    const std::int64_t* number;
  };
  const std::string kind_text(kind_ != RowKind::write && kind_ != RowKind::other ? kind_word(kind_) : "");
  // Already in code point order: "kind" < "path" < "sha256" < "size" < "ts".
  const Typed typed[] = {{"kind", kind_text.empty() ? nullptr : &kind_text, nullptr},
                         {"path", path_ ? &*path_ : nullptr, nullptr},
                         {"sha256", sha256_ ? &*sha256_ : nullptr, nullptr},
                         {"size", nullptr, size_ ? &*size_ : nullptr},
                         {"ts", ts_ ? &*ts_ : nullptr, nullptr}};
  Unchained out;
  std::string& text = out.text;
  text.reserve(256);
  text.push_back('{');
  bool placed = false;
  auto member = [&](std::string_view key, auto&& write_value) {
    // The first key that sorts after "chain" marks its place, taken before that member's comma is
    // added. With only "backdated" set to true ahead of it, chain_at is 17, the length of
    // {"backdated":true.
    if (!placed && key.compare("chain") > 0) {
      out.chain_at = text.size();
      out.members_after = true;
      placed = true;
    }
    if (text.size() > 1) text.push_back(',');
    detail::append_text(text, key);
    text.push_back(':');
    write_value();
  };
  auto write_typed = [&](const Typed& t) {
    if (t.text == nullptr && t.number == nullptr) return;
    member(t.key, [&] {
      if (t.text != nullptr)
        detail::append_text(text, *t.text);
      else
        text += std::to_string(*t.number);
    });
  };
  // Both lists must be in the same order for this merge: extras "prev" and "seq" with typed "path"
  // and "ts" come out as path, prev, seq, ts.
  std::size_t next = 0;
  for (const auto& item : extra_.items()) {
    // Named apart rather than bound: clang does not let a lambda capture a structured binding.
    const std::string& key = item.key();
    const nlohmann::json& value = item.value();
    if (key == "chain") continue;
    while (next < std::size(typed) && typed[next].key.compare(key) < 0) write_typed(typed[next++]);
    member(key, [&] { detail::append_json(text, value); });
  }
  while (next < std::size(typed)) write_typed(typed[next++]);
  // Nothing sorts after "chain", so it goes just before the closing brace.
  if (!placed) out.chain_at = text.size();
  text.push_back('}');
  return out;
}

namespace {
// Puts the "chain" member into the text without it, with the comma its place needs.
std::string with_chain(std::string text, std::size_t at, bool members_after, const Json& chain) {
  // As the first of several members it needs a comma behind it, after others a comma in front, and
  // in an empty object none: {"ts":"x"} becomes {"chain":"c","ts":"x"}.
  std::string member;
  if (at > 1) member.push_back(',');
  member += "\"chain\":";
  detail::append_json(member, chain);
  if (at == 1 && members_after) member.push_back(',');
  text.insert(at, member);
  return text;
}
}  // namespace

std::string NewRow::text() const {
  Unchained u = unchained();
  const Json* chain = extra("chain");
  if (chain == nullptr) return std::move(u.text);
  return with_chain(std::move(u.text), u.chain_at, u.members_after, *chain);
}

// The chain covers the whole text without itself, so a field changed afterwards no longer matches
// it until this is called again.
std::string NewRow::chained_text() {
  erase("chain");
  const Json* prev = extra("prev");
  if (prev == nullptr || !prev->is_string()) throw std::logic_error("a row is chained only after its prev is set");
  Unchained u = unchained();
  const std::string chain = chain_from(prev->get_ref<const std::string&>(), u.text);
  set("chain", chain);
  return with_chain(std::move(u.text), u.chain_at, u.members_after, Json(chain));
}

// Only lengths matter in the values set here: seq has nineteen digits, as many as the int64_t
// maximum, and the namespace has the 64 characters is_namespace allows at most. A text of exactly
// MAX_ROW_BYTES passes. The result refers to the argument, not the copy, so it lasts no longer
// than row does.
const NewRow& fits(const NewRow& row) {
  NewRow largest = row;
  largest.set("seq", 1000000000000000000LL);
  largest.set("prev", std::string(32, '0'));
  largest.set("chain", std::string(32, '0'));
  largest.set("unsealed", true);
  largest.set("claimed_ts", "2026-10-17T09:00:00.000000Z");
  largest.set("backdated", true);
  if (!row.has("namespace")) {
    largest.set("namespace", std::string(64, 'a'));
    largest.set("namespace_by", "folder");  // the longest of "given", "found" and "folder"
  }
  if (largest.text().size() > MAX_ROW_BYTES)
    throw Refused("the row would be longer than 1048576 bytes, the most the store writes");
  return row;
}

}  // namespace seal
