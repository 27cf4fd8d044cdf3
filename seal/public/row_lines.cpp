// The row view over a ledger's lines, read by the library's own row reader.
#include "seal/public/row_lines.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "seal/ledger/row_view.h"

namespace seal {
namespace {

// The members of a line the store does not know by name, kept for the names a reader asks.
class AskedMembers final : public OtherMembers {
 public:
  // Holds a reference to the names, not a copy: the RowFields must outlive this object.
  explicit AskedMembers(const RowFields& fields) : fields_(fields) {}
  void member(std::string_view key, const FieldView& value) override {
    // There is no early stop at a match, so a name listed twice in the RowFields is filled at each
    // of its places.
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i] == key) found_[i] = value;
  }
  const FieldView& operator[](std::size_t i) const { return found_[i]; }

 private:
  const RowFields& fields_;
  std::array<FieldView, RowFields::MAX> found_{};
};

}  // namespace

// The answer to one lookup by name. With present set and neither text nor boolean, the value is of
// another kind, such as a number.
struct RowLine::Found {
  bool present = false;
  std::optional<std::string> text;
  std::optional<bool> boolean;
};

// Reads the whole line again on every call, so each lookup by name costs a full read. It picks the
// same reader that RowLineReader::read used, told by fixed_, and copies the text out because the
// parsed values end with the call.
RowLine::Found RowLine::find(std::string_view name) const {
  Found found;
  if (!object_) return found;
  if (fixed_) {
    // Read again by the same reader: a line in the form names each field once.
    const RowFields asked{name};
    AskedMembers others(asked);
    RowView view;
    if (!read_fixed_row_into(line(), view, NumberRule::whole_only, &others))
      throw std::logic_error("a ledger line read in the store text form no longer reads so");
    // Starts from the value kept for a name the store does not know; if the name is one of the
    // store's own fields, the loop points to that field's value instead.
    const FieldView* value = &others[0];
    for (std::size_t f = 0; f < static_cast<std::size_t>(Field::count_); ++f)
      if (field_key(static_cast<Field>(f)) == name) value = &view[static_cast<Field>(f)];
    found.present = value->present();
    if (value->is_text()) found.text = value->text();
    if (value->type() == ValueType::boolean) found.boolean = value->is_true();
    return found;
  }
  // With exceptions off, a line that does not parse gives a discarded value, which is no object,
  // so it ends as not found.
  const nlohmann::json row = nlohmann::json::parse(line(), nullptr, false);
  const auto it = row.is_object() ? row.find(name) : row.end();
  if (it == row.end()) return found;
  found.present = true;
  if (it->is_string()) found.text = it->get<std::string>();
  if (it->is_boolean()) found.boolean = it->get<bool>();
  return found;
}

// Adds the offset to the arena's data at each call, so a row still reads right after the arena has
// grown and moved its bytes. A view handed out before that growth does not.
std::optional<std::string_view> RowLine::text(std::size_t field) const {
  const Span& at = spans_[field];
  switch (kinds_[field]) {
    case Kind::text:
      return std::string_view(line_ + at.at, at.size);
    case Kind::decoded:
      return std::string_view(arena_->data() + at.at, at.size);
    default:
      return std::nullopt;
  }
}

// The size test comes first, so the bytes of head_ compared below were really filled from the
// text. A prefix of two bytes is settled by head_ alone; one of six has its first four compared
// there and, if they match, goes on to the full text.
bool RowLine::text_starts_with(std::size_t field, std::string_view prefix) const {
  if ((kinds_[field] != Kind::text && kinds_[field] != Kind::decoded) || spans_[field].size < prefix.size())
    return false;
  if (field == 0) {
    const std::size_t head = std::min(prefix.size(), head_.size());
    if (std::memcmp(head_.data(), prefix.data(), head) != 0) return false;
    if (prefix.size() <= head) return true;
  }
  return text(field)->starts_with(prefix);
}

bool RowLine::has(std::string_view name) const { return find(name).present; }
std::optional<std::string> RowLine::text(std::string_view name) const { return find(name).text; }
std::optional<bool> RowLine::boolean(std::string_view name) const { return find(name).boolean; }

nlohmann::json RowLine::json() const {
  if (!object_) return nullptr;
  nlohmann::json row = nlohmann::json::parse(line(), nullptr, false);
  return row.is_object() ? row : nlohmann::json();
}

// Only the two pointers change: the spans are offsets and hold over any copy with the same layout.
void RowLine::move_to(const char* from, const char* to, const std::string& arena) {
  line_ = to + (line_ - from);
  arena_ = &arena;
}

// Matches names to the store's fields once, so that read can pick a value by number instead of
// comparing names for every line.
RowLineReader::RowLineReader(const RowFields& fields) : fields_(fields) {
  known_.fill(-1);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    for (std::size_t f = 0; f < static_cast<std::size_t>(Field::count_); ++f)
      if (field_key(static_cast<Field>(f)) == fields_[i]) known_[i] = static_cast<int>(f);
}

RowLine RowLineReader::read(std::string_view line, std::string& arena) const {
  RowLine row;
  row.line_ = line.data();
  row.size_ = line.size();
  row.arena_ = &arena;
  // A line too long for the spans (over 4 GiB) is taken as no row.
  if (line.size() > std::numeric_limits<std::uint32_t>::max()) return row;
  // Only for views into the line itself, since the offset is a difference of pointers; the size
  // check above makes it fit 32 bits.
  const auto in_line = [&](std::string_view text) {
    return RowLine::Span{static_cast<std::uint32_t>(text.data() - line.data()),
                         static_cast<std::uint32_t>(text.size())};
  };
  // The offset is taken before the text is added: with 10 bytes in the arena, a text of 5 gets the
  // span {10, 5}.
  const auto decoded = [&](const std::string& text) {
    const RowLine::Span span{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(text.size())};
    arena += text;
    return span;
  };
  AskedMembers others(fields_);
  RowView view;
  if (read_fixed_row_into(line, view, NumberRule::whole_only, &others)) {
    row.object_ = true;
    row.fixed_ = true;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const FieldView& value = known_[i] >= 0 ? view[static_cast<Field>(known_[i])] : others[i];
      if (!value.present()) continue;
      if (value.plain_text()) {
        row.kinds_[i] = RowLine::Kind::text;
        row.spans_[i] = in_line(value.inner());
      } else if (value.is_text()) {
        row.kinds_[i] = RowLine::Kind::decoded;
        row.spans_[i] = decoded(value.text());
      } else {
        row.kinds_[i] = RowLine::Kind::other;
      }
    }
  } else {
    // Not in the form: the JSON library decides what the line is.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    // Leaves object_ false and every kind at none, so the fields read as missing while line()
    // still gives the bytes.
    if (!parsed.is_object()) return row;
    row.object_ = true;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const auto it = parsed.find(fields_[i]);
      if (it == parsed.end()) continue;
      // Text goes to the arena even when it has no escapes, because the parsed tree ends with this
      // branch.
      if (it->is_string()) {
        row.kinds_[i] = RowLine::Kind::decoded;
        row.spans_[i] = decoded(it->get_ref<const std::string&>());
      } else {
        row.kinds_[i] = RowLine::Kind::other;
      }
    }
  }
  if (fields_.size() > 0) {
    if (const std::optional<std::string_view> first = row.text(0))
      std::memcpy(row.head_.data(), first->data(), std::min(first->size(), row.head_.size()));
  }
  return row;
}

}  // namespace seal
