/*
 * Assembles one HTML text from a page file and its separate parts by replacing marks in it. Each
 * file passes the same size and UTF-8 checks, and the places' parts go in before the theme and the
 * links. The script's digest comes last, since it must cover the script as the browser will get
 * it. Marks are searched in the text built so far, so a place file must not hold one itself.
 */
#include "desktop/pelorin_desktop/window/page_html.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/theme/font_rules.h"
#include "desktop/pelorin_desktop/theme/theme_tokens.h"
#include "seal/platform/plain_file.h"
#include "seal/public/helpers.h"

namespace desktop::window {
namespace {

namespace fs = std::filesystem;

// A page larger than this is not the program's page; the same holds for the page assembled.
constexpr std::size_t PAGE_LIMIT = std::size_t{16} << 20;

std::string read_part(const fs::path& file) {
  std::string text;
  try {
    // One byte over the limit is asked for, so the size check can tell a file of exactly
    // 16,777,216 bytes, which passes, from a longer one.
    text = seal::read_plain_file(file, PAGE_LIMIT + 1);
  } catch (const seal::FileReadError& e) {
    system_failure("the page " + file.string() + " could not be read: " + e.what());
  }
  if (text.size() > PAGE_LIMIT) refuse("the page " + file.string() + " is too large");
  if (!seal::is_strict_utf8(text)) refuse("the page " + file.string() + " is not UTF-8");
  return text;
}

struct Places {
  std::string sections;
  std::string styles;
  std::string scripts;
};

Places read_places(const fs::path& folder) {
  Places places;
  std::error_code error;
  // A web folder without places is allowed and gives three empty texts.
  if (!fs::is_directory(folder, error)) return places;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    files.push_back(it->path());
  if (error) system_failure("the page's places in " + folder.string() + " could not be listed: " + error.message());
  // Directory order is unspecified; sorting keeps the text, and with it the script's digest, the
  // same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string kind = file.extension().string();
    if (kind == ".html") {
      places.sections += read_part(file);
    } else if (kind == ".css") {
      places.styles += read_part(file);
    } else if (kind == ".js") {
      // Each place's script in a function of its own: its names stay its own, and the page's
      // helpers around it stay in reach.
      places.scripts += "(function () {\n" + read_part(file) + "})();\n";
    }
  }
  return places;
}

bool put_at(std::string& text, std::string_view mark, const std::string& part) {
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return false;
  text.replace(at, mark.size(), part);
  return true;
}

// The policy wants base64 of the digest's bytes, not of its hex text: 64 hex digits become 32
// bytes here, "0a" turning into the byte 10.
std::string raw_sha256(std::string_view bytes) {
  const std::string hex = seal::sha256_hex(bytes);
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return raw;
}

// The text of the page's one script element.
std::string_view the_script(std::string_view page) {
  constexpr std::string_view OPEN = "<script>";
  constexpr std::string_view CLOSE = "</script>";
  const std::size_t open = page.find(OPEN);
  const std::size_t close = open == std::string_view::npos ? open : page.find(CLOSE, open);
  // With no second opening tag, find gives npos, which is greater than close, so the middle test
  // lets the page through.
  if (close == std::string_view::npos || page.find("<script", open + 1) < close ||
      page.find("<script", close) != std::string_view::npos)
    refuse("the page must hold exactly one script element");
  return page.substr(open + OPEN.size(), close - open - OPEN.size());
}

}  // namespace

std::string page_html(const fs::path& web_folder, bool fonts, bool site_links) {
  std::string text = read_part(web_folder / PAGE);
  const Places places = read_places(web_folder / PLACES_FOLDER);
  // put_at runs even for an empty part, which clears the mark; a missing mark matters only when
  // there is something to place.
  if (!put_at(text, PLACES_MARK, places.sections) && !places.sections.empty())
    refuse("the page has no place for its places' sections");
  if (!put_at(text, PLACES_STYLE_MARK, places.styles) && !places.styles.empty())
    refuse("the page has no place for its places' styles");
  if (!put_at(text, PLACES_SCRIPT_MARK, places.scripts) && !places.scripts.empty())
    refuse("the page has no place for its places' scripts");
  std::string rules = css();
  if (fonts) rules += font_css(web_folder / FONTS_FOLDER);
  put_at(text, THEME_MARK, rules);
  if (site_links) put_at(text, SITE_LINKS_MARK, "id=\"site-links\"");
  // the_script returns a view into text, so the digest is worked out in full before put_at changes
  // that text.
  if (text.find(SCRIPT_HASH_MARK) != std::string::npos)
    put_at(text, SCRIPT_HASH_MARK, "sha256-" + base64(raw_sha256(the_script(text))));
  if (text.size() > PAGE_LIMIT) refuse("the page assembled from " + web_folder.string() + " is too large");
  return text;
}

}  // namespace desktop::window
