/*
 * Turns the seal library's problems into the door's own form, sorts them by code class and writes
 * them as JSON. The row number exists only in the message, so door_problem reads it out with
 * row_named. The class tests share one table lookup, and blocking_of builds on them to drop benign
 * problems and put record problems ahead of file ones.
 */
#include "mcp_door/seal_door/core/problems.h"

#include <algorithm>
#include <array>
#include <limits>

namespace door {
namespace {

constexpr std::array<std::string_view, 2> BENIGN = {"UNSEALED_TIP", "NO_NOTE"};
constexpr std::array<std::string_view, 5> FILE_CODES = {"NO_ROW", "BAD_PATH", "FILE_CHANGED", "FILE_MISSING",
                                                        "FILE_NOT_REMOVED"};
constexpr std::array<std::string_view, 8> PIN_CODES = {"NO_PINS",        "PINS_STALE",       "PIN_POINTER",
                                                       "PIN_MISDATED",   "PIN_VANISHED",     "PIN_DISAGREES",
                                                       "PIN_UNREADABLE", "PINS_OUT_OF_ORDER"};

template <std::size_t N>
bool among(const std::optional<std::string>& code, const std::array<std::string_view, N>& codes) {
  // A missing code belongs to no class, so such a problem counts as blocking and as a record
  // problem.
  return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DoorProblem door_problem(const seal::Problem& found) {
  return DoorProblem{.code = found.code, .row = row_named(found.message), .path = found.path, .text = found.message};
}

DoorProblems door_problems(const seal::Problems& found) {
  DoorProblems out;
  out.reserve(found.size());
  for (const seal::Problem& p : found) out.push_back(door_problem(p));
  return out;
}

std::optional<std::int64_t> row_named(std::string_view sentence) {
  // The letters need not be a word of their own: "tomorrow 5" gives 5, while "rows 12" fails at
  // the s and the search moves on.
  for (std::size_t at = sentence.find("row"); at != std::string_view::npos; at = sentence.find("row", at + 1)) {
    std::size_t i = at + 3;
    while (i < sentence.size() && blank(sentence[i])) ++i;
    if (i < sentence.size() && sentence[i] == '(') ++i;
    if (i >= sentence.size() || !digit(sentence[i])) continue;
    std::int64_t value = 0;
    for (; i < sentence.size() && digit(sentence[i]); ++i) {
      const int d = sentence[i] - '0';
      // Tested before multiplying, so the value cannot overflow: after 922337203685477580 a 7
      // still fits and an 8 gives none. That ends the search, even if a later place names a
      // smaller row.
      if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
      value = value * 10 + d;
    }
    return value;
  }
  return std::nullopt;
}

bool is_benign_code(const std::optional<std::string>& code) { return among(code, BENIGN); }
bool is_file_code(const std::optional<std::string>& code) { return among(code, FILE_CODES); }
bool is_pin_code(const std::optional<std::string>& code) { return among(code, PIN_CODES); }

DoorProblems records_first(DoorProblems problems) {
  // The partition has to be stable, or problems within a group would lose the order they were
  // found in.
  std::stable_partition(problems.begin(), problems.end(), is_record_problem);
  return problems;
}

void add_new(DoorProblems& to, const DoorProblems& more) {
  // Equality covers all four fields, so the same code with another text is kept. Because to grows
  // during the loop, repeats within more are dropped too.
  for (const DoorProblem& p : more)
    if (std::find(to.begin(), to.end(), p) == to.end()) to.push_back(p);
}

DoorProblems blocking_of(const DoorProblems& problems) {
  DoorProblems out;
  std::copy_if(problems.begin(), problems.end(), std::back_inserter(out), is_blocking);
  return records_first(std::move(out));
}

nlohmann::ordered_json problem_json(const DoorProblem& p) {
  // The ordered type keeps the fields in the order they are set; plain nlohmann::json would sort
  // the keys.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = p.code ? nlohmann::ordered_json(*p.code) : nullptr;
  out["row"] = p.row ? nlohmann::ordered_json(*p.row) : nullptr;
  out["path"] = p.path ? nlohmann::ordered_json(*p.path) : nullptr;
  out["text"] = p.text;
  return out;
}

nlohmann::ordered_json problems_json(const DoorProblems& problems) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const DoorProblem& p : problems) out.push_back(problem_json(p));
  return out;
}

}  // namespace door
