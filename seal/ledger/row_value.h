#pragma once
// One ledger row held as a value: the bytes of its line, read once, its kind decided once,
// and a view of every field the store knows by name. A line in the fixed form is kept as it
// is; any other line is read by the general reader and kept in the text form of what it read
// (the stand-in of an unreadable line included), so the views mean the same either way.
// The as-found JSON is made only when asked for.
#include <optional>
#include <string>
#include <string_view>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_view.h"

namespace seal {

class RowValue {
 public:
  // One line of the ledger; its CR and LF bytes at the end are taken off first.
  static RowValue read(std::string_view line);
  // The line (without its line ending) kept as it is when it is a row in the fixed form,
  // read in one pass; none for any other line, which the caller hands to the general reader.
  static std::optional<RowValue> read_fixed(std::string_view line);
  // The same, taking line's bytes when it is such a row (line is then left empty) and
  // leaving them as they were when it is not.
  static std::optional<RowValue> take_fixed(std::string& line);
  // A row read before as JSON; it is a row whatever its fields are called. fixed says
  // whether the line it came from was its text form exactly.
  static RowValue of(const Json& row, bool fixed = true);

  RowValue(const RowValue& other);
  RowValue(RowValue&& other) noexcept;
  RowValue& operator=(const RowValue& other);
  RowValue& operator=(RowValue&& other) noexcept;

  const RowView& view() const { return view_; }
  RowKind kind() const { return view_.kind(); }
  const FieldView& operator[](Field f) const { return view_[f]; }
  bool has(Field f) const { return view_.has(f); }
  // The line was not a row: the value holds its stand-in.
  bool placeholder() const { return unreadable_; }
  // The line was the row's text form exactly (always so for a row made of JSON).
  bool fixed() const { return fixed_; }
  // The row's text form.
  const std::string& text() const { return text_; }
  // The whole row as found, read by the JSON library.
  Json json() const { return view_.json(); }

 private:
  RowValue(std::string text, bool fixed, bool unreadable)
      : text_(std::move(text)), fixed_(fixed), unreadable_(unreadable) {}
  RowValue(std::string text, bool fixed, NumberRule numbers, bool unreadable = false);
  void remake(NumberRule numbers);
  // Takes other's text; the view is kept when the bytes stayed where they were.
  void take(RowValue&& other) noexcept;
  std::string text_;
  RowView view_;
  bool fixed_ = true;
  bool unreadable_ = false;
};

// Whether a tip (or none, for an empty ledger) means sealing is paused.
inline bool paused_at(const RowValue* tip) { return tip != nullptr && paused_at(tip->view()); }

// The "chain" of the row when it is text, else null: what a row correcting it names.
Json chain_or_null(const RowValue& row);

}  // namespace seal
