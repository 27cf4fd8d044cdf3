#pragma once
// What an agent is told when the verdict does not hold: one plain line, red_line, that says
// what is wrong and whose step is next, and, when a person must act, the steps they can take
// with the seal command lines for this store.
#include <optional>
#include <string>

#include "mcp_door/seal_door/core/problems.h"
#include "mcp_door/seal_door/frame/door.h"
#include "mcp_door/seal_door/verdict/verdict.h"
#include "seal/public/seal.h"

namespace door {

struct Guidance {
  std::string red_line;
  std::optional<std::string> person_steps;  // when a person decides
};

// The note's problems from the library's check without the benign ones, record problems
// first; none when the check itself cannot run.
std::optional<DoorProblems> red_problems(seal::Store& store, const std::string& note);

// The guidance for a note (or none), over the problems, with the verdict word and the verdict
// when the caller has them.
Guidance red_guidance(const Door& door, seal::Store& store, const std::optional<std::string>& note,
                      DoorProblems problems, const std::optional<std::string>& verdict_word = std::nullopt,
                      const Verdict* verdict = nullptr);

// What a person at this computer does for the note (or "") and the problem code (or none),
// with the seal command lines for this store.
std::string person_steps(const Door& door, seal::Store& store, const std::string& note,
                         const std::optional<std::string>& code);

// What makes a fresh pin for this store.
std::string fresh_pin_line(const Door& door);

// " docs/ERRORS.md, <code>, says more." for a problem with a code, else "".
std::string errors_pointer(const std::optional<std::string>& code, const char* ending = "says more.");

}  // namespace door
