#pragma once
// A store's ledger read as the library reads it, for a program that walks its rows often: each
// line a view borrowed from the bytes it was read from (no copy of the row, no JSON tree), with
// the few fields the program asks of every row found as the line is read, and any other field
// looked up in the line when it is asked for. A line in the store text form (every row the
// store writes) is read by the library's own one-pass row reader; any other line by the JSON
// library's reader. Either way every answer is the one the JSON library gives for the line:
// whether it is an object, each field's text (escapes decoded; of a name given twice, the
// last), and the whole row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace seal {

// The names of the fields a reader asks of every row, at most eight, each then named by its
// place in the list. The names are kept as views: they outlive the reader (literals, say).
class RowFields {
 public:
  static constexpr std::size_t MAX = 8;
  // More than MAX names is a bug of the caller: std::logic_error.
  constexpr RowFields(std::initializer_list<std::string_view> names) {
    if (names.size() > MAX) throw std::logic_error("a row reader asks at most eight fields of every row");
    for (const std::string_view name : names) names_[size_++] = name;
  }
  std::size_t size() const { return size_; }
  std::string_view operator[](std::size_t i) const { return names_[i]; }

 private:
  std::array<std::string_view, MAX> names_{};
  std::size_t size_ = 0;
};

// One line of a ledger, borrowed: valid while the bytes it was read from, and the texts its
// reader decoded (the arena), are held.
class RowLine {
 public:
  // The line reads as one JSON object.
  bool is_object() const { return object_; }
  // The line as it stands in the ledger, without its line feed.
  std::string_view line() const { return {line_, size_}; }

  // The text of the field at that place of the reader's RowFields; none when the line is no
  // object, the field is missing or its value is not text.
  std::optional<std::string_view> text(std::size_t field) const;
  // Whether the field is there, whatever its value.
  bool has(std::size_t field) const { return kinds_[field] != Kind::none; }
  // Whether the field's text starts with prefix. The first field's first bytes are kept in
  // the row: they turn most rows away without a look at the line.
  bool text_starts_with(std::size_t field, std::string_view prefix) const;

  // Any field by its name, looked up in the line when asked for (for the rare rows a caller
  // picked out): whether it is there, its text, and its value when that is true or false.
  bool has(std::string_view name) const;
  std::optional<std::string> text(std::string_view name) const;
  std::optional<bool> boolean(std::string_view name) const;
  // The whole row as the JSON library reads the line; null for a line that is no object.
  nlohmann::json json() const;

  // The same row over a copy of the bytes it was read from (from: the first of those bytes,
  // to: the first of the copy's) and over a copy of its arena.
  void move_to(const char* from, const char* to, const std::string& arena);

 private:
  friend class RowLineReader;
  struct Found;
  Found find(std::string_view name) const;
  enum class Kind : std::uint8_t { none, text, decoded, other };
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  const char* line_ = nullptr;
  const std::string* arena_ = nullptr;
  std::size_t size_ = 0;
  bool object_ = false;
  // Read by the library's own row reader, in the store text form.
  bool fixed_ = false;
  // The first field's first bytes (as many as its text has, up to four).
  std::array<char, 4> head_{};
  std::array<Kind, RowFields::MAX> kinds_{};
  // Where each field's text stands: in the line, or, decoded, in the arena.
  std::array<Span, RowFields::MAX> spans_{};
};

// Reads ledger lines into rows, finding the fields named as each line is read. Holds no state
// of a read: one reader serves any number of lines, on any thread.
class RowLineReader {
 public:
  explicit RowLineReader(const RowFields& fields);
  // One line (without its line feed). Texts with escapes are decoded into arena, which the row
  // points to: it may grow, but stays where it is while the row is used.
  RowLine read(std::string_view line, std::string& arena) const;

 private:
  RowFields fields_;
  // For each field, the store's own number for it when the store knows it by name, else -1.
  std::array<int, RowFields::MAX> known_{};
};

}  // namespace seal
