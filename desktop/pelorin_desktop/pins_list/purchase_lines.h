#pragma once
// The account's purchases in plain words, as the account service's account answer lists them.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::pins_list {

inline constexpr std::string_view NOTHING_BOUGHT = "Nothing bought yet.";
inline constexpr std::string_view PURCHASES_UNREADABLE = "The list of purchases was in a form this app cannot read.";

// One line per purchase that reads, then a line counting those that did not; none when the
// answer has no "purchases" at all (which never says that nothing was bought).
std::optional<std::vector<std::string>> purchase_lines(const nlohmann::json& account_answer,
                                                       const ZoneOffset& zone = local_zone());

}  // namespace desktop::pins_list
