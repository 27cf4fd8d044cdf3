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

// The full sha256 (64 lower-case hex) and the size on the note's newest note row for exactly
// its clean path, each only when it reads as one; nothing when the ledger cannot be read.
struct LastSealed {
  std::optional<std::string> sha256;
  std::optional<std::int64_t> size;
};
LastSealed last_sealed(seal::Store& store, const std::string& note);

// What makes a fresh pin for this store.
std::string fresh_pin_line(const Door& door);

// The note whose write left path behind, when the problem is that path's NO_ROW and path is a
// note's temporary file (the note's name with ".sealtmp"); else none.
std::optional<std::string> leftover_of(const std::optional<std::string>& code, const std::string& path);

// " docs/ERRORS.md, <code>, says more." for a problem with a code, else "".
std::string errors_pointer(const std::optional<std::string>& code, const char* ending = "says more.");

}  // namespace door
