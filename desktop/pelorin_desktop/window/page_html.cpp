#include "desktop/pelorin_desktop/window/page_html.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/theme/font_rules.h"
#include "desktop/pelorin_desktop/theme/theme_tokens.h"
#include "seal/platform/plain_file.h"
#include "seal/public/helpers.h"

namespace desktop::window {
namespace {

// A page larger than this is not the program's page.
constexpr std::size_t PAGE_LIMIT = std::size_t{16} << 20;

std::string read_page(const std::filesystem::path& file) {
  std::string text;
  try {
    text = seal::read_plain_file(file, PAGE_LIMIT + 1);
  } catch (const seal::FileReadError& e) {
    system_failure("the page " + file.string() + " could not be read: " + e.what());
  }
  if (text.size() > PAGE_LIMIT) refuse("the page " + file.string() + " is too large");
  if (!seal::is_strict_utf8(text)) refuse("the page " + file.string() + " is not UTF-8");
  return text;
}

}  // namespace

std::string page_html(const std::filesystem::path& web_folder, bool fonts) {
  std::string text = read_page(web_folder / PAGE);
  const std::size_t at = text.find(THEME_MARK);
  if (at == std::string::npos) return text;
  std::string rules = css();
  if (fonts) rules += font_css(web_folder / FONTS_FOLDER);
  text.replace(at, THEME_MARK.size(), rules);
  return text;
}

}  // namespace desktop::window
