#pragma once
// The two commands an agent runs to write what it learned: memory add|update|retire and
// mistake add. Each prints exactly one line: "OK: ..." or "PENDING: ..." (exit 0), "REFUSED: "
// and the sentence (exit 1), or, when no attempt could be made, the reader's own message or
// "REFUSED: could not find the engine folder" (exit 2).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// The fields of a new mistakes-log entry as the command gives them.
struct MistakeGiven {
  std::optional<std::string> date;
  std::string what;
  std::string cause;
  std::string rule;
  std::string enforced_by;
};
// Adds the entry to MISTAKES.md and gives its number (n of "M{n}"); refuses as the memory
// module does.
using AddMistake = std::function<long long(Engine& engine, const MistakeGiven& given)>;

// The most bytes a --file may hold: four times a fact body's character limit.
inline constexpr std::size_t FACT_FILE_MAX = 80000;

int memory_main(const std::vector<std::string>& words, Engine* engine);
int mistake_main(const std::vector<std::string>& words, Engine* engine, const AddMistake& add_mistake);

}  // namespace desktop
