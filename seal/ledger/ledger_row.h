#pragma once
// One ledger row: its kinds and fields, the chain that ties it to the row before, and how
// one line of the ledger file is read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/ledger/row_view.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/unreadable_line.h"
#include "seal/public/values/bundle_answer.h"
#include "seal/public/values/rows.h"

namespace seal {

using Row = Json;

// Version of the row and file formats and the formats a reader accepts; the file name, the
// first row's "prev", the row cap, the library's version and the kind words are public
// (seal/public/values/rows.h).
inline constexpr const char* SPEC_VERSION = "6";
inline constexpr std::array<const char*, 6> KNOWN_SPEC_VERSIONS = {"1", "2", "3", "4", "5", "6"};

inline constexpr const char* SILENCE_KEY = "silence";
inline constexpr const char* SILENCE_BY_HEARTBEATS = "heartbeats";
inline constexpr std::array<const char*, 6> HEARTBEAT_FIELDS = {"ts", "kind", "prev", "chain", "seq", "silence"};

// The fields each kind requires, in the order the table of kinds gives them.
const std::vector<std::string>& required_fields(std::string_view kind);
bool is_kind(std::string_view word);

// The kind word of a row: its "kind", or "write" when it has none.
std::string kind_of(const Row& row);
// A row of a note kind whose "path" is text.
bool is_note_row(const Row& row);

// First 32 hex characters of SHA-256(prev + text of the row without "chain").
// Throws std::invalid_argument when "prev" is missing or not text.
std::string chain_of(const Row& row);
// The same from the parts already at hand.
std::string chain_from(std::string_view prev, std::string_view text_without_chain);

// Failures of the type rules, each "<field> as <wording>", in the order sha256, size,
// reason, corrects, unsealed. kind must be one of the eight.
std::vector<std::string> type_problems(std::string_view kind, const Row& row);
std::vector<std::string> type_problems(RowKind kind, const RowView& row);

// Text holding a character other than white space.
bool has_reason(const Json& value);
bool has_reason(const FieldView& value);
bool has_reason_text(std::string_view text);
// A whole number that is not true or false.
bool whole(const Json& value);
// Any value other than false, null, zero or an empty text, list or object.
bool truthy(const Json& value);
// A pause whose reason has something in it; only such a pause exempts its time from the
// silence check.
bool exempting_pause(const RowView& row);
// Whether a tip means sealing is paused.
bool paused_at(const RowView& tip);

// One line of the ledger as read.
struct LineRead {
  Row row;                                        // the row; for an unreadable line, its stand-in
  bool fixed = false;                             // its text form is exactly the line's bytes
  std::optional<std::string> text_without_chain;  // none for an unreadable line
  std::optional<UnreadableLine> unreadable;       // the line, when it is not a row
  bool placeholder() const { return unreadable.has_value(); }
};

// Whether the JSON text opens more than limit lists and objects inside one another
// (brackets inside text are not counted).
bool nested_deeper_than(std::string_view s, int limit);

// Reads one line (its CR and LF bytes at the end are stripped first).
LineRead parse_line_body(std::string_view line);
std::pair<Row, bool> parse_line(std::string_view line);

// Window, one unsealed window, is a public value type (seal/public/values/bundle_answer.h).

}  // namespace seal
