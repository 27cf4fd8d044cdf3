#pragma once
// JSON written in exact, fixed bytes: every layout the desktop's files and digests use is one
// of the forms python3's json.dumps writes, chosen by a JsonLayout. Numbers are written as
// python writes them: whole numbers as they are, other numbers in their shortest form that
// reads back the same (1.0, 1000.0, 1e+16, 1e-05).
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace desktop {

struct JsonLayout {
  // Keys in code point order; otherwise in the object's own order.
  bool sort_keys = false;
  // Spaces per level, each member on a line of its own; below 0, all on one line.
  int indent = -1;
  // Every character outside ASCII (and DEL) as a \u escape; otherwise written as it is.
  bool ensure_ascii = true;
  // Between members (with an indent, the line break follows it) and after a key.
  std::string_view item_separator = ", ";
  std::string_view key_separator = ": ";
};

// Keys sorted, one line, ", " and ": ", non-ASCII escaped: the guard's trace lines and the
// kit's wake point (the memory logs and jobs/held.json keep non-ASCII as it is).
inline constexpr JsonLayout SORTED_LINE{.sort_keys = true};
// Keys in the order given, one line, non-ASCII escaped: the block log.
inline constexpr JsonLayout ORDERED_LINE{};
// Keys in the order given, one line, non-ASCII written raw: the job status files.
inline constexpr JsonLayout ORDERED_LINE_RAW{.ensure_ascii = false};
// Two-space indent, keys in the order given, non-ASCII raw (engine.json, agent tools' settings)
// or escaped; with sort_keys set, sorted (guard records, kit.json, outside_read.json).
inline constexpr JsonLayout INDENTED_RAW{.indent = 2, .ensure_ascii = false, .item_separator = ","};
inline constexpr JsonLayout INDENTED_ESCAPED{.indent = 2, .item_separator = ","};
inline constexpr JsonLayout INDENTED_SORTED_RAW{
    .sort_keys = true, .indent = 2, .ensure_ascii = false, .item_separator = ","};
inline constexpr JsonLayout INDENTED_SORTED_ESCAPED{.sort_keys = true, .indent = 2, .item_separator = ","};
// No blanks at all, keys sorted: the ring's rows.
inline constexpr JsonLayout COMPACT_SORTED{.sort_keys = true, .item_separator = ",", .key_separator = ":"};
// No blanks at all, non-ASCII escaped, keys in the order given: the guard's digest arrays.
inline constexpr JsonLayout COMPACT_ESCAPED{.item_separator = ",", .key_separator = ":"};

// The value's bytes in the layout. A text that is not UTF-8 is refused (desktop::Error,
// refused); a number that is not finite is a fault of the caller (std::logic_error).
std::string dump_json(const nlohmann::json& value, const JsonLayout& layout);
std::string dump_json(const nlohmann::ordered_json& value, const JsonLayout& layout);

// A floating-point number as python's repr writes it.
std::string python_float_text(double value);

// How the order-keeping reader keeps a whole number too large for 64 bits: as its digits, in
// a binary value of this subtype, which the writers put back as it was read.
inline constexpr std::uint64_t KEPT_NUMBER_SUBTYPE = 0x4e;

}  // namespace desktop
