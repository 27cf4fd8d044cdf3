#pragma once
// A problem as the door passes it to an agent, {code, row, path, text}, and the classes the
// door sorts problem codes into: benign ones never block, file ones are a note's file at fault,
// pin ones are a pin and the store at odds. Every problem whose code is not a file code is a
// record problem; wherever the door picks "the first" problem, record problems come first.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/public/values/problem.h"

namespace door {

struct DoorProblem {
  std::optional<std::string> code;  // none for a problem the door made up without a code
  std::optional<std::int64_t> row;  // the row the sentence names, read from the sentence
  std::optional<std::string> path;  // the note the problem names
  std::string text;
  bool operator==(const DoorProblem&) const = default;
};
using DoorProblems = std::vector<DoorProblem>;

// The problem the seal library reported, with its row read from its sentence.
DoorProblem door_problem(const seal::Problem& found);
DoorProblems door_problems(const seal::Problems& found);

// The number at the first place where the letters "row" are followed by optional white space,
// an optional "(" and digits ("row 12", "row (12)", "row(12)"); none when there is no such
// place or the number is too large to be a row.
std::optional<std::int64_t> row_named(std::string_view sentence);

// The code classes. A problem with no code is never benign and never a file problem.
bool is_benign_code(const std::optional<std::string>& code);
bool is_file_code(const std::optional<std::string>& code);
bool is_pin_code(const std::optional<std::string>& code);
inline bool is_record_problem(const DoorProblem& p) { return !is_file_code(p.code); }
inline bool is_blocking(const DoorProblem& p) { return !is_benign_code(p.code); }

// The same problems, record problems first, each group in the order found.
DoorProblems records_first(DoorProblems problems);
// Appends each of more not already in to, in order.
void add_new(DoorProblems& to, const DoorProblems& more);
// The problems without the benign ones, record problems first.
DoorProblems blocking_of(const DoorProblems& problems);

// {code, row, path, text}, in that order, with null for what is missing.
nlohmann::ordered_json problem_json(const DoorProblem& p);
nlohmann::ordered_json problems_json(const DoorProblems& problems);

}  // namespace door
