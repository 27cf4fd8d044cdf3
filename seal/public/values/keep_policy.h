#pragma once
// The keep rule for old versions, as a program chooses it: how many of each note's old
// versions are always kept and for how many days every one is, or every one forever.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace seal {

inline constexpr std::int64_t DEFAULT_KEEP = 3;
inline constexpr std::int64_t DEFAULT_WINDOW_DAYS = 60;
inline constexpr std::int64_t WINDOW_MAX_DAYS = 36500;
inline constexpr const char* FOREVER_LINE =
    "With this on, no old version is ever trimmed. The folder of old versions grows with every change and never "
    "shrinks on its own, so over months it can take a lot of disk space.";

class Policy {
 public:
  // Refused (std::invalid_argument) for a keep below 1 or a window outside 0 to 36500 days.
  explicit Policy(std::int64_t keep = DEFAULT_KEEP, std::int64_t window_days = DEFAULT_WINDOW_DAYS,
                  bool forever = false);
  std::int64_t keep() const { return keep_; }
  std::int64_t window_days() const { return window_days_; }
  bool forever() const { return forever_; }
  // The plain wording of the rule.
  std::string name() const;

 private:
  std::int64_t keep_;
  std::int64_t window_days_;
  bool forever_;
};

// The desktop program's policy: the defaults, keeping everything only when the value given
// is exactly true, so a bad setting never keeps everything and never stops expiry.
Policy policy(const std::optional<nlohmann::json>& forever);

}  // namespace seal
