/*
 * Turns the purchases in an account answer into sentences for the page. purchase_lines walks the
 * array and hands each entry to purchase_line, which knows two shapes of "added", credits and a
 * daily plan; an entry of another shape is counted, not dropped in silence.
 */
#include "desktop/pelorin_desktop/pins_list/purchase_lines.h"

#include "desktop/pelorin_desktop/pins_list/pin_rows.h"

namespace desktop::pins_list {

namespace {

// A whole number here: an integer of 0 or more, never a boolean.
bool whole(const nlohmann::json& value) {
  // The unsigned test comes first because a value such as 9223372036854775808 would turn negative
  // in the signed read.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// dump writes the digits straight from the stored number, so large values keep their full range.
std::string whole_text(const nlohmann::json& value) { return value.dump(); }

// The purchase's line, or none when it does not read.
std::optional<std::string> purchase_line(const nlohmann::json& purchase, const ZoneOffset& zone) {
  if (!purchase.is_object()) return std::nullopt;
  const auto added = purchase.find("added");
  if (added == purchase.end() || !added->is_object()) return std::nullopt;
  const auto at = purchase.find("at");
  const std::string when =
      at != purchase.end() && at->is_string() ? ", bought " + service_local_time(at->get<std::string>(), zone) : "";
  const auto pack = purchase.find("pack");
  const bool text_pack = pack != purchase.end() && pack->is_string();
  const bool no_pack = pack == purchase.end() || pack->is_null();
  const auto kind = purchase.find("kind");
  const bool recorded = kind != purchase.end() && kind->is_string() && *kind == "recorded";

  // The exact size means an entry with an extra member is left unread instead of being half
  // described. With credits 500 and pack "small" the line starts "Pack small: 500 credits".
  if (added->size() == 1 && added->contains("credits") && whole((*added)["credits"])) {
    const std::string credits = whole_text((*added)["credits"]);
    if (recorded) {
      // A recorded purchase needs its pack name, while an unrecorded one may lack it; a pack that
      // is neither text nor null makes either unreadable.
      if (!text_pack) return std::nullopt;
      return "Pack " + pack->get<std::string>() + ": " + credits + " credits, on your key at the witness" + when;
    }
    if (no_pack) return credits + " credits for your account" + when;
    if (text_pack) return "Pack " + pack->get<std::string>() + ": " + credits + " credits" + when;
    return std::nullopt;
  }
  if (added->size() == 2 && added->contains("pins_per_day") && added->contains("until") &&
      whole((*added)["pins_per_day"]) && (*added)["until"].is_string()) {
    return "A plan of " + whole_text((*added)["pins_per_day"]) + " pins a day until " +
           service_local_time((*added)["until"].get<std::string>(), zone) + when;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> purchase_lines(const nlohmann::json& account_answer, const ZoneOffset& zone) {
  if (!account_answer.is_object()) return std::nullopt;
  const auto purchases = account_answer.find("purchases");
  if (purchases == account_answer.end()) return std::nullopt;
  // An unreadable list and an empty one each get a sentence, so neither is mistaken for a missing
  // "purchases".
  if (!purchases->is_array()) return std::vector<std::string>{std::string(PURCHASES_UNREADABLE)};
  if (purchases->empty()) return std::vector<std::string>{std::string(NOTHING_BOUGHT)};
  std::vector<std::string> lines;
  std::size_t unread = 0;
  for (const nlohmann::json& purchase : *purchases) {
    if (auto line = purchase_line(purchase, zone)) {
      lines.push_back(std::move(*line));
    } else {
      ++unread;
    }
  }
  if (unread == 1) lines.push_back("1 purchase was in a form this app cannot read.");
  if (unread > 1) lines.push_back(std::to_string(unread) + " purchases were in a form this app cannot read.");
  return lines;
}

}  // namespace desktop::pins_list
