/*
 * Builds the small JSON theme file and decides whether a file on disk still has that form, taking
 * any failure on the way as a no.
 */
#include "desktop/pelorin_desktop/layout/theme_file.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/link_test.h"
#include "seal/platform/plain_file.h"

namespace desktop {
namespace {

// The own form is a few dozen bytes: anything much longer is not it.
constexpr std::size_t READ_AT_MOST = 4096;

}  // namespace

std::string theme_file_text(std::string_view theme) {
  // The theme goes in unchecked and unescaped, so callers must pass a word that is_theme_choice
  // accepts; otherwise is_own will not recognise the result.
  return "{\"v\": 1, \"theme\": \"" + std::string(theme) + "\"}\n";
}

bool is_theme_choice(std::string_view theme) { return theme == "light" || theme == "dark" || theme == "auto"; }

bool is_own(const std::filesystem::path& path) {
  try {
    if (seal::is_link(path)) return false;
    // One byte past the limit is asked for, so that 4097 bytes show the file is too long without
    // reading the rest.
    const std::string bytes = seal::read_plain_file(path, READ_AT_MOST + 1);
    if (bytes.size() > READ_AT_MOST) return false;
    const nlohmann::json value = strict_json(bytes);
    if (!value.is_object() || value.size() != 2 || !value.contains("v") || !value.contains("theme")) return false;
    const nlohmann::json& v = value.at("v");
    const nlohmann::json& theme = value.at("theme");
    return v.is_number_integer() && v.get<std::int64_t>() == 1 && theme.is_string() &&
           is_theme_choice(theme.get_ref<const std::string&>());
  } catch (...) {
    caught_expected();
    return false;
  }
}

}  // namespace desktop
