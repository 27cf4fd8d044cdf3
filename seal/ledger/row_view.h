#pragma once
// A ledger row as a value over the bytes of its line: its kind decided once, and a view of
// every field the store knows, read in one pass by a reader that accepts only the store text
// form. Nothing is copied: a RowView is valid while the bytes it was read from are.
//
// The reader is strict on purpose. A line it does not accept (white space, keys out of
// order or given twice, an escape the form does not write, a number that is not a plain
// whole number, bytes that are not UTF-8, nesting deeper than the store writes) is not
// judged here: it goes to the general JSON reader (parse_line_body), which decides whether
// it is a row and whether it is in the fixed form. So the fast reader is never looser than
// the general one, and whatever it accepts reads as the same values there.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"

namespace seal {

enum class RowKind : std::uint8_t {
  write,  // no "kind"
  correction,
  pause,
  resume,
  heartbeat,
  adopted,
  synced,
  removed,
  other,  // a "kind" that is not text or names none of the eight
};

// The kind word of a known kind ("write" for RowKind::write); empty for RowKind::other.
std::string_view kind_word(RowKind kind);
bool is_note_kind(RowKind kind);

// The JSON type of a value as it stands in a line.
enum class ValueType : std::uint8_t { absent, text, number, boolean, null, object, list };

// One value as it stands in a line in the store text form.
class FieldView {
 public:
  FieldView() = default;
  FieldView(std::string_view raw, ValueType type, bool escaped) : raw_(raw), type_(type), escaped_(escaped) {}

  ValueType type() const { return type_; }
  bool present() const { return type_ != ValueType::absent; }
  bool is_text() const { return type_ == ValueType::text; }
  // The value's bytes as in the line (a text with its quotes).
  std::string_view raw() const { return raw_; }
  // A text holding no escape: its bytes between the quotes stand for themselves.
  bool plain_text() const { return type_ == ValueType::text && !escaped_; }
  // The text's bytes between its quotes (escapes as written).
  std::string_view inner() const { return std::string_view(raw_.data() + 1, raw_.size() - 2); }
  // The text with its escapes undone; the value must be text.
  std::string text() const;
  // Whether the value is text equal to s; allocates nothing for a text without escapes.
  bool text_is(std::string_view s) const;
  bool is_true() const { return type_ == ValueType::boolean && raw_ == "true"; }
  // A number without fraction or exponent, as the JSON library counts a whole number.
  bool whole() const;
  // The whole number, when it fits in 64 signed bits.
  std::optional<std::int64_t> as_int64() const;
  // Any value other than false, null, zero or an empty text, list or object.
  bool truthy() const;
  // The value as found, read by the JSON library; null when absent.
  Json json() const;

 private:
  std::string_view raw_;
  ValueType type_ = ValueType::absent;
  bool escaped_ = false;
};

// The fields of a row the store knows by name; every other field is passed over by the
// reader and read from the row's text when a sentence needs it.
enum class Field : std::uint8_t {
  backdated,
  chain,
  claimed_ts,
  corrects,
  kind,
  name_space,  // "namespace"
  path,
  prev,
  reason,
  seq,
  sha256,
  silence,
  size,
  ts,
  unsealed,
  witnesses,
  count_,
};

// The field's key as it stands in a row.
std::string_view field_key(Field field);

class RowView {
 public:
  // The row's text: a JSON object in the store text form.
  std::string_view text() const { return text_; }
  RowKind kind() const { return kind_; }
  const FieldView& operator[](Field f) const { return fields_[static_cast<std::size_t>(f)]; }
  bool has(Field f) const { return (*this)[f].present(); }
  // Members of the row, known or not.
  std::size_t members() const { return members_; }
  // The text without its "chain" member is these two pieces one after the other. (Views are
  // cut without substr's bounds check: the reader keeps every span inside the line.)
  std::string_view before_chain() const { return std::string_view(text_.data(), chain_from_); }
  std::string_view after_chain() const { return std::string_view(text_.data() + chain_to_, text_.size() - chain_to_); }
  std::string text_without_chain() const;
  // The moment "ts" names when it is a valid store timestamp, read once with the row.
  const std::optional<Moment>& ts_moment() const { return when_; }
  // A row of a note kind whose "path" is text.
  bool note() const { return is_note_kind(kind_) && (*this)[Field::path].is_text(); }
  // The whole row read by the JSON library, for the few sentences that need a field the
  // store does not know by name.
  Json json() const;

 private:
  friend class RowReaderCore;
  // As a view made anew, in place: a view is read into for every line, and a whole new one
  // copied in costs more than the reading.
  void clear() {
    text_ = {};
    kind_ = RowKind::write;
    for (FieldView& f : fields_) f = FieldView();
    members_ = 0;
    chain_from_ = 0;
    chain_to_ = 0;
    when_.reset();
  }
  std::string_view text_;
  RowKind kind_ = RowKind::write;
  std::array<FieldView, static_cast<std::size_t>(Field::count_)> fields_{};
  std::size_t members_ = 0;
  std::size_t chain_from_ = 0;
  std::size_t chain_to_ = 0;
  std::optional<Moment> when_;
};

// What the reader accepts: a line, only in the fixed form with plain whole numbers and keys
// without escapes; or the text form the store itself writes of a row the general reader read
// (any JSON number, as the JSON library prints a fraction, and keys with escapes, whose order
// the writer has already made).
enum class NumberRule : std::uint8_t { whole_only, any };

// A reader that also wants the members of a row the store does not know by name: handed each
// of them, key and value, in the order of the line, as the line is read (also when the line
// turns out not to be in the form after all).
class OtherMembers {
 public:
  virtual void member(std::string_view key, const FieldView& value) = 0;

 protected:
  ~OtherMembers() = default;
};

// The row, when line (without its LF) is exactly one JSON object in the store text form;
// none for anything else, which the caller hands to the general reader.
std::optional<RowView> read_fixed_row(std::string_view line, NumberRule numbers = NumberRule::whole_only);
// The same, read into view in place (no copy of the view); false for a line not in the form,
// and view then holds nothing of use. Members the store does not know go to others when given.
bool read_fixed_row_into(std::string_view line, RowView& view, NumberRule numbers = NumberRule::whole_only,
                         OtherMembers* others = nullptr);

// A row read by the general JSON reader, made into a view over its own text form; the
// stand-in of an unreadable line included. Holds the text the view points into.
class OwnedRow {
 public:
  explicit OwnedRow(const Json& row);
  OwnedRow(const OwnedRow& other) : text_(other.text_), view_(remake()) {}
  OwnedRow& operator=(const OwnedRow&) = delete;
  const RowView& view() const { return view_; }
  const std::string& text() const { return text_; }

 private:
  RowView remake() const;
  std::string text_;
  RowView view_;
};

}  // namespace seal
