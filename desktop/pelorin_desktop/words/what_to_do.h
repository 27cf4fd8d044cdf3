#pragma once
// What the person should do about a red or an amber: the first row of one ordered table whose
// start matches the start of one of the reason's parts, or a line that always holds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::words {

inline constexpr std::string_view FALLBACK =
    "Read the reason above. Do not approve anything you did not do, and ask whoever set up Pelorin on this computer "
    "for help.";

struct TodoRow {
  bool red = false;
  bool amber = false;
  // The start of a reason part; each "{...}" stands for one or more characters other than a
  // line feed.
  std::string start;
  std::string_view line;
  // Tried only when the whole red is a program update.
  bool program_update = false;
};

// The table, in the order its rows are tried.
const std::vector<TodoRow>& todo_rows();

// Whether the part starts with the row's start.
bool starts_with_row(std::string_view part, const TodoRow& row);

// The index of the row that decides, or none.
std::optional<std::size_t> todo_row(const Status& status);

// Empty for green and grey; the deciding row's line, or FALLBACK.
std::string what_to_do(const Status& status);

}  // namespace desktop::words
