#pragma once
// Whether a backup point is a good version to roll back to: its own chain verifies when it is
// staged in a private folder outside the engine folder, the live record vouches for it, and,
// when the record was pinned, it grows from the newest head the witness signed.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::rollback {

// A rollback refused (nothing written into the engine folder when raised before the mark) or
// stopped part way: one plain sentence.
class RollbackError : public Error {
 public:
  explicit RollbackError(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

// The pin to judge a version against: none reads it from the kept, signed receipts; a map
// with a whole-number n and a text chain is a head the caller asked the witness for.
using Pin = std::optional<nlohmann::json>;
inline const Pin AUTO_PIN = std::nullopt;

struct Verdict {
  std::string id;
  bool good = false;
  std::string problem;
  // "not pinned", "agrees" or "disagrees" once the pin was looked at; empty before.
  std::string pin;
  std::string sha256;
  std::optional<std::uint64_t> point{};
  std::optional<std::string> made{};
  nlohmann::json head = nullptr;
  // In the list only.
  bool last_good = false;
  std::string verdict;
};

// The backup folder a rollback reads: the settings must read and a folder must have been
// picked, else RollbackError; the old default inside the engine folder is never used.
std::filesystem::path rollback_folder(Engine& engine);

// One version's verdict; RollbackError when the backup folder cannot be had.
Verdict check(Engine& engine, std::string_view name, const Pin& pin = AUTO_PIN);
// Every version's verdict, newest first; the first good one is the last good one.
std::vector<Verdict> versions(Engine& engine, const Pin& pin = AUTO_PIN);

// The newest head the witness signed for a staged version (none), and why the pin cannot be
// confirmed (empty text when it can, or when the version was never pinned). Never raises.
std::pair<std::optional<nlohmann::json>, std::string> witness_pin(Engine& engine, const std::filesystem::path& staged);

}  // namespace desktop::rollback
