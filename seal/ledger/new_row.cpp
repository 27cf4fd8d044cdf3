#include "seal/ledger/new_row.h"

#include <limits>
#include <stdexcept>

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
  extra_.erase(key);
  if (key == "kind") {
    // "write" is the kind of a row without one; a row handed in that spells it keeps it.
    std::optional<RowKind> k = value.is_string() ? kind_named(value.get_ref<const std::string&>()) : std::nullopt;
    kind_ = k.value_or(RowKind::other);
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

const NewRow& fits(const NewRow& row) {
  fits(row.json());
  return row;
}

}  // namespace seal
