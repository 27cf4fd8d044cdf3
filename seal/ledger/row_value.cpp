#include "seal/ledger/row_value.h"

#include <stdexcept>
#include <utility>

namespace seal {

RowValue::RowValue(std::string text, bool fixed, NumberRule numbers, bool unreadable)
    : text_(std::move(text)), fixed_(fixed), unreadable_(unreadable) {
  remake(numbers);
}

void RowValue::remake(NumberRule numbers) {
  std::optional<RowView> v = read_fixed_row(text_, numbers);
  if (!v && numbers == NumberRule::whole_only) v = read_fixed_row(text_, NumberRule::any);
  if (!v) throw std::logic_error("the text form of a row does not read back as one");
  view_ = *v;
}

RowValue RowValue::read(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (read_fixed_row(line)) return RowValue(std::string(line), true, NumberRule::whole_only);
  LineRead general = parse_line_body(line);
  return RowValue(canonical(general.row), general.fixed, NumberRule::any, general.placeholder());
}

RowValue RowValue::of(const Json& row) {
  return RowValue(row.is_object() ? canonical(row) : std::string("{}"), true, NumberRule::any);
}

// The view points into text_, so a copy or a move reads its own text again; a string's move
// may keep the buffer, but a short one lives inside the string object itself.
RowValue::RowValue(const RowValue& other) : text_(other.text_), fixed_(other.fixed_), unreadable_(other.unreadable_) {
  remake(NumberRule::any);
}
RowValue::RowValue(RowValue&& other) noexcept
    : text_(std::move(other.text_)), fixed_(other.fixed_), unreadable_(other.unreadable_) {
  remake(NumberRule::any);
}
RowValue& RowValue::operator=(const RowValue& other) {
  if (this != &other) {
    text_ = other.text_;
    fixed_ = other.fixed_;
    unreadable_ = other.unreadable_;
    remake(NumberRule::any);
  }
  return *this;
}
RowValue& RowValue::operator=(RowValue&& other) noexcept {
  if (this != &other) {
    text_ = std::move(other.text_);
    fixed_ = other.fixed_;
    unreadable_ = other.unreadable_;
    remake(NumberRule::any);
  }
  return *this;
}

Json chain_or_null(const RowValue& row) {
  const FieldView& chain = row[Field::chain];
  return chain.is_text() ? Json(chain.text()) : Json(nullptr);
}

}  // namespace seal
