/*
 * Judges names by spelling alone, without looking at the disk. is_program_own joins the skip list
 * with the backup temporary form, while the theme and seal-temporary tests stay separate
 * questions.
 */
#include "desktop/pelorin_desktop/layout/engine_names.h"

#include <algorithm>

namespace desktop {

bool in_skip(std::string_view top_level_name) {
  return std::find(std::begin(SKIP), std::end(SKIP), top_level_name) != std::end(SKIP);
}

bool is_app_temp(std::string_view name) {
  constexpr std::string_view head = "backup_state.json.";
  constexpr std::string_view tail = ".pelorin-writing";
  // The exact length, 18 + 16 + 16 = 50 characters, is checked first, so the substr below stays in
  // range.
  if (name.size() != head.size() + 16 + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
  const std::string_view digits = name.substr(head.size(), 16);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_app_theme_name(std::string_view name) {
  return std::find(APP_THEME.begin(), APP_THEME.end(), name) != APP_THEME.end();
}

bool is_seal_tmp(std::string_view name) { return name.ends_with(SEAL_TMP); }

bool is_program_own(std::string_view relative_path) {
  const std::string_view top = relative_path.substr(0, relative_path.find('/'));
  if (in_skip(top)) return true;
  // Equal sizes mean the path has no slash, so a file inside a folder with such a name does not
  // match.
  return top.size() == relative_path.size() && is_app_temp(top);
}

}  // namespace desktop
