#pragma once
// The ring around Home's light with its two small cards (the check and the witness), the words
// beside the light, and the one-line label Home reads out and the tray shows as its tip.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/words/status_words.h"

namespace desktop::words {

inline constexpr std::size_t TIP_CAP = 127;
inline constexpr std::chrono::hours PIN_FRESH{24};
inline constexpr std::string_view STILL_HERE = "Still here";
inline constexpr std::string_view STILL_HERE_UNLISTED = "Still here, pinned to a witness you set up";

// The words beside the light: empty for any status but green.
std::string presence(const Status& status, bool witness, const std::optional<TimePoint>& pinned, TimePoint now,
                     bool listed = true);

struct WitnessWords {
  std::string word;
  std::string sub;
  bool fresh = false;
};
WitnessWords witness_words(bool witness, const std::optional<TimePoint>& pinned, TimePoint now, bool listed = true);

struct Need {
  std::string headline;
  std::string detail;
  Button main;
};

struct Ring {
  bool inner = false;
  std::string check_word;
  std::string check_sub;
  std::string witness_word;
  std::string witness_sub;
  std::optional<Need> need{};
  std::string state;
  std::string title;
  std::string sub;
  std::string label;
  nlohmann::ordered_json json() const;
};

Ring ring(const Status& status, bool witness, const std::optional<TimePoint>& pinned, TimePoint now,
          std::string_view headline = "", bool listed = true);

// At most cap characters, cut at a whole word with "..." when longer.
std::string cut(std::string_view text, std::size_t cap = TIP_CAP);
// "{title}, {sub}", or the title alone, cut to TIP_CAP.
std::string light_label(std::string_view title, std::string_view sub);
// The tray's tip: the light's label for the status and the words beside it.
std::string light_words(const Status& status, std::string_view here = "");

}  // namespace desktop::words
