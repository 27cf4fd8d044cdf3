// The Backup page's bridge operations: the page and its suggested folder, back up now, the
// folder from the system's own dialog (never a path from the page) and the size limit in GB, and
// restore and rollback, each passed the owner's confirmation only after the person said yes in
// the system's own dialog.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

constexpr double BYTES_PER_GB = 1073741824.0;
constexpr std::string_view NOT_A_NUMBER = "The size limit must be a number of GB, such as 5.";
constexpr std::string_view NOT_ABOVE_ZERO = "The size limit must be above zero.";
constexpr std::string_view NOT_PICKED = "No folder was picked, so nothing changed.";

// JSON's own idea of a value that says yes: true, a number other than zero, or a text, list or
// object that is not empty.
bool any_true(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
  return false;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between them, as a person may group them ("1_000"), from at;
// answers the digits alone, or none when there are none or an underscore stands out of place.
std::optional<std::string> digits_at(std::string_view text, std::size_t& at) {
  std::string out;
  while (at < text.size()) {
    if (digit(text[at])) {
      out.push_back(text[at++]);
    } else if (text[at] == '_' && !out.empty() && at + 1 < text.size() && digit(text[at + 1])) {
      ++at;
    } else {
      break;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A decimal number written as text, with blanks around it allowed; none for anything else (a
// hexadecimal or an empty text among them). Infinity and not-a-number read as themselves.
std::optional<double> number_in_text(std::string_view text) {
  constexpr std::string_view BLANKS = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string lower;
  for (const char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
  if (lower == "nan") return NAN;
  std::size_t at = 0;
  std::string plain;
  const std::optional<std::string> whole = digits_at(text, at);
  if (whole) plain = *whole;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::optional<std::string> part = digits_at(text, at);
    if (!whole && !part) return std::nullopt;
    plain += "." + part.value_or("");
  } else if (!whole) {
    return std::nullopt;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    std::string sign;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) sign = text[at++];
    const std::optional<std::string> power = digits_at(text, at);
    if (!power) return std::nullopt;
    plain += "e" + sign + *power;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (end != plain.data() + plain.size()) return std::nullopt;
  // Past what a double holds: a power below zero gives a value too small, zero, and any other
  // one too large, infinity.
  if (error == std::errc::result_out_of_range) value = plain.find("e-") == std::string::npos ? INFINITY : 0.0;
  return negative ? -value : value;
}

std::optional<double> as_number(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return number_in_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

Answer backup_info(Api& api, const Args&) { return api.controller().backup_info(); }
Answer back_up_now(Api& api, const Args&) { return api.controller().back_up_now(); }
Answer suggested_backup_folder(Api& api, const Args&) { return api.controller().suggested_backup_folder(); }
Answer restore_preview(Api& api, const Args& args) {
  return api.controller().restore_preview(text_or_empty(args.at(0)));
}
Answer rollback_versions(Api& api, const Args&) { return api.controller().rollback_versions(); }

Answer set_backup_limit(Api& api, const Args& args) {
  const std::optional<double> gigabytes = as_number(args.at(0));
  if (!gigabytes || !std::isfinite(*gigabytes)) return refusal(std::string(NOT_A_NUMBER));
  const double product = *gigabytes * BYTES_PER_GB;
  if (!std::isfinite(product)) return refusal(std::string(NOT_A_NUMBER));
  // To the nearest byte, a half to the even one.
  const double bytes = std::nearbyint(product);
  if (bytes < 1.0) return refusal(std::string(NOT_ABOVE_ZERO));
  // A limit past what the settings can hold goes to them as it is, for their own refusal.
  const nlohmann::json limit =
      bytes < 18446744073709551616.0 ? nlohmann::json(static_cast<std::uint64_t>(bytes)) : nlohmann::json(bytes);
  return api.controller().set_backup(std::nullopt, limit);
}

Answer pick_folder(Api& api, const Args&) {
  WebWindow* window = api.window();
  if (window == nullptr) return refusal("The window is not ready.");
  Picked picked;
  try {
    picked = window->pick_folder();
  } catch (const WindowFailure& e) {
    return refusal(std::string("The folder picker failed: ") + e.what());
  }
  if (picked.empty()) {
    const Answer suggested = api.controller().suggested_backup_folder();
    Answer answer = refusal(std::string(NOT_PICKED) +
                            " If no folder window opened, type the folder's full path in the box instead.");
    answer["cancelled"] = true;
    answer["suggested"] = suggested.value("ok", false) ? text_or_empty(suggested.value("folder", Answer())) : "";
    return answer;
  }
  Answer answer{{"ok", true}};
  answer["folder"] = picked.front().string();
  return answer;
}

Answer set_backup_folder(Api& api, const Args& args) {
  Controller& controller = api.controller();
  if (any_true(args.at(0, false))) return controller.use_suggested_backup_folder();
  Answer picked = pick_folder(api, args);
  if (picked.value("ok", false)) return controller.set_backup(picked["folder"].get<std::string>(), std::nullopt);
  if (!picked.value("cancelled", false)) return picked;
  const std::string suggested = text_or_empty(picked.value("suggested", Answer()));
  if (controller.backup_info().value("chosen", false)) {
    picked["error"] = std::string(NOT_PICKED) + " The backup folder stays as it is.";
  } else if (!suggested.empty()) {
    picked["error"] = std::string(NOT_PICKED) + " Press Use this folder to keep the backup copy in " + suggested + ".";
  } else {
    picked["error"] = std::string(NOT_PICKED);
  }
  return picked;
}

// The system's own yes or no; the page cannot give it. none: the person said yes; otherwise the
// answer to give instead.
std::optional<Answer> asked(Api& api, std::string_view nothing, const std::string& title, const std::string& text) {
  WebWindow* window = api.window();
  if (window == nullptr) return refusal(std::string(nothing) + ": the window cannot ask you to confirm.");
  bool yes = false;
  try {
    yes = window->confirm(title, text);
  } catch (const WindowFailure& e) {
    return refusal(std::string(nothing) + ": the confirmation failed: " + e.what());
  }
  if (yes) return std::nullopt;
  Answer answer = refusal(std::string(nothing) + ".");
  answer["cancelled"] = true;
  return answer;
}

Answer restore(Api& api, const Args& args) {
  const std::string name = text_or_empty(args.at(0));
  if (std::optional<Answer> no = asked(api, "Nothing was restored", "Restore this point?",
                                       "Your engine files will be put back as they were at this point. Every change "
                                       "is sealed as yours, and the restore itself is recorded."))
    return *no;
  return api.controller().restore(name, true);
}

Answer rollback(Api& api, const Args& args) {
  const std::string name = text_or_empty(args.at(0));
  const nlohmann::json reason = args.at(1);
  if (std::optional<Answer> no =
          asked(api, "Nothing was rolled back", "Roll back to this version?",
                "Your record will be put back as it was at this version. What is there now is kept aside in the "
                "backup folder as evidence, and the rollback itself is recorded with your reason."))
    return *no;
  return api.controller().rollback(name, reason, true);
}

}  // namespace

void add_backup_operations(OperationTable& table) {
  table.add("backup_info", backup_info);
  table.add("back_up_now", back_up_now);
  table.add("suggested_backup_folder", suggested_backup_folder);
  table.add("set_backup_limit", set_backup_limit);
  table.add("pick_folder", pick_folder);
  table.add("set_backup_folder", set_backup_folder);
  table.add("restore_preview", restore_preview);
  table.add("restore", restore);
  table.add("rollback_versions", rollback_versions);
  table.add("rollback", rollback);
}

}  // namespace desktop::window
