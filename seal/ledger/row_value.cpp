#include "seal/ledger/row_value.h"

#include <stdexcept>
#include <utility>

namespace seal {

RowValue::RowValue(std::string text, bool fixed, NumberRule numbers, bool unreadable)
    : text_(std::move(text)), fixed_(fixed), unreadable_(unreadable) {
  remake(numbers);
}

void RowValue::remake(NumberRule numbers) {
  if (read_fixed_row_into(text_, view_, numbers)) return;
  if (numbers == NumberRule::whole_only && read_fixed_row_into(text_, view_, NumberRule::any)) return;
  throw std::logic_error("the text form of a row does not read back as one");
}

std::optional<RowValue> RowValue::read_fixed(std::string_view line) {
  if (line.size() > MAX_ROW_BYTES) return std::nullopt;  // never a row, as the general reader says
  RowValue out(std::string(line), true, false);
  if (!read_fixed_row_into(out.text_, out.view_)) return std::nullopt;
  return std::optional<RowValue>(std::move(out));
}

std::optional<RowValue> RowValue::take_fixed(std::string& line) {
  RowView view;
  if (line.size() > MAX_ROW_BYTES || !read_fixed_row_into(line, view)) return std::nullopt;
  const char* was = line.data();
  RowValue out(std::move(line), true, false);
  line.clear();
  // The moved string keeps its buffer unless it was short enough to live inside the object.
  if (out.text_.data() == was)
    out.view_ = view;
  else
    out.remake(NumberRule::whole_only);
  return std::optional<RowValue>(std::move(out));
}

RowValue RowValue::read(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (std::optional<RowValue> fixed = read_fixed(line)) return std::move(*fixed);
  LineRead general = parse_line_body(line);
  return RowValue(canonical(general.row), general.fixed, NumberRule::any, general.placeholder());
}

RowValue RowValue::of(const Json& row, bool fixed) {
  return RowValue(row.is_object() ? canonical(row) : std::string("{}"), fixed, NumberRule::any);
}

// The view points into text_. A moved string usually keeps its buffer, and then the view
// still holds; a short one lives inside the string object itself and is read again. A copy
// always reads its own bytes again.
void RowValue::take(RowValue&& other) noexcept {
  const char* was = other.text_.data();
  text_ = std::move(other.text_);
  fixed_ = other.fixed_;
  unreadable_ = other.unreadable_;
  if (text_.data() == was && !text_.empty())
    view_ = other.view_;
  else
    remake(NumberRule::any);
  other.view_ = RowView();
}

RowValue::RowValue(const RowValue& other) : text_(other.text_), fixed_(other.fixed_), unreadable_(other.unreadable_) {
  remake(NumberRule::any);
}
RowValue::RowValue(RowValue&& other) noexcept { take(std::move(other)); }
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
  if (this != &other) take(std::move(other));
  return *this;
}

Json chain_or_null(const RowValue& row) {
  const FieldView& chain = row[Field::chain];
  return chain.is_text() ? Json(chain.text()) : Json(nullptr);
}

}  // namespace seal
