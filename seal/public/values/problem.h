#pragma once
// One finding of a check: a stable code, a sentence, and the row and path it concerns.
// Checks never throw for what they find: they return these.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace seal {

struct Problem {
  std::string message;
  std::optional<std::int64_t> index;
  std::optional<std::string> path;
  std::string code = "UNNAMED";

  // The line a command prints: "<code>: <message>".
  std::string line() const { return code + ": " + message; }
  bool operator==(const Problem&) const = default;
};

using Problems = std::vector<Problem>;

}  // namespace seal
