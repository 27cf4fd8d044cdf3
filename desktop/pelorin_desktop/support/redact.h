#pragma once
// Hiding what the system's own texts may carry of the person: the engine folder's path in every
// way it may be written, a private key, memory file names, user folders and names, and secret
// values. Each step reads the text once, front to back, with no pattern that can backtrack, so
// the time stays in proportion to the text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::support {

struct RedactFrom {
  // The engine folder, when it is known.
  std::optional<std::filesystem::path> engine;
  // The home folder the program was given.
  std::optional<std::filesystem::path> home;
  // The other names of the person: the system's home folder's name for this account and the
  // login name (either may be empty).
  std::vector<std::string> names;
};

std::string redact(std::string_view text, const RedactFrom& from);

}  // namespace desktop::support
