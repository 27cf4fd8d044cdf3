#include "mcp_door/seal_door/tools/note_rows.h"

#include <charconv>

namespace door {
namespace {

// The whole number whose digits start at the front of text, when it ends there or before a
// character that is not a digit; none past the range of a row number.
std::optional<std::int64_t> number_at(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> leading_row(std::string_view line) {
  constexpr std::string_view ROW = "row ";
  if (!line.starts_with(ROW)) return std::nullopt;
  line.remove_prefix(ROW.size());
  if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
  return number_at(line);
}

std::optional<std::int64_t> replaced_row(std::string_view line) {
  constexpr std::string_view REPLACES = "replaces row ";
  const std::size_t at = line.find(REPLACES);
  if (at == std::string_view::npos) return std::nullopt;
  line.remove_prefix(at + REPLACES.size());
  if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
  return number_at(line);
}

std::vector<NoteRow> note_rows(seal::Store& store, const std::string& note) {
  std::vector<NoteRow> rows;
  for (std::string& line : store.history(note)) {
    const auto id = leading_row(line);
    rows.push_back(NoteRow{id, std::move(line)});
  }
  return rows;
}

}  // namespace door
