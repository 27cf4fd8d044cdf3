#include "seal/store/note_path.h"

#include <utf8proc.h>

#include <stdexcept>
#include <vector>

#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/core/utf8.h"
#include "seal/ledger/plain_row.h"

namespace seal {
namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t at = path.find('/', from);
    parts.push_back(path.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return parts;
}

// Upper-cases one name by code point (the simple mapping, which also folds the dotless i
// and the long s onto their ASCII capitals, as a system that ignores case would).
std::string upper(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const std::int32_t cp = next_code_point(text, i);
    if (cp < 0)
      out.push_back(text[at]);  // a byte that is not UTF-8 stays as it is
    else
      append_utf8(out, static_cast<std::uint32_t>(utf8proc_toupper(cp)));
  }
  return out;
}

bool reserved_device(std::string_view stem) {
  std::string u = upper(stem);
  for (const char* name : RESERVED_NAMES)
    if (u == name) return true;
  for (const char* base : {"COM", "LPT"}) {
    if (u.size() < 4 || u.compare(0, 3, base) != 0) continue;
    std::string_view rest = std::string_view(u).substr(3);
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') return true;
    for (const char* sup : SUPERSCRIPT_DIGITS)
      if (rest == sup) return true;
  }
  return false;
}

}  // namespace

std::string clean_path(std::string_view path) {
  if (already_clean(path)) return std::string(path);
  // Read it as a "/" path: empty and "." parts and a trailing "/" drop out.
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> kept;
  bool parent = false;
  for (auto p : split(path)) {
    if (p.empty() || p == ".") continue;
    if (p == "..") parent = true;
    kept.push_back(p);
  }
  if (absolute || kept.empty() || parent)
    throw Refused("note path must be relative and stay inside notes/: " + quoted(path));
  if (kept[0].find(':') != std::string_view::npos) throw Refused("note path must not name a drive: " + quoted(path));
  std::string out;
  for (auto p : kept) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

std::string note_path(std::string_view path) {
  std::string clean = clean_path(path);
  std::string_view suffix = TMP_SUFFIX;
  if (clean.size() >= suffix.size() && clean.compare(clean.size() - suffix.size(), suffix.size(), suffix) == 0)
    throw Refused("note path must not end with .sealtmp: " + quoted(path));
  return clean;
}

std::optional<std::string> row_path_problem(const nlohmann::json& value) {
  if (!value.is_string()) return "path is not text";
  return path_text_problem(value.get_ref<const std::string&>());
}

std::optional<std::string> path_text_problem(std::string_view text) {
  if (already_clean(text)) {
    if (text.find('\\') == std::string_view::npos) return std::nullopt;
    return "path is not in clean form";
  }
  std::string clean;
  try {
    clean = clean_path(text);
  } catch (const std::invalid_argument&) {
    return "path leaves notes/";
  }
  if (clean != text || text.find('\\') != std::string_view::npos) return "path is not in clean form";
  return std::nullopt;
}

std::optional<std::string> name_part_problem(std::string_view part) {
  if (part.find(':') != std::string_view::npos)
    return "the part " + quoted(part) + " holds a colon, which names a drive or a stream on some systems";
  for (char c : part) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || RESERVED_CHARACTERS.find(c) != std::string_view::npos)
      return "the part " + quoted(part) + " holds " + quoted(std::string_view(&c, 1)) +
             ", a character some systems never allow in a name";
  }
  if (!part.empty() && (part.back() == '.' || part.back() == ' '))
    return "the part " + quoted(part) + " ends in a dot or a space, which some systems drop";
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (reserved_device(stem)) return "the part " + quoted(part) + " is a name some systems keep for a device";
  return std::nullopt;
}

std::optional<std::string> portable_problem(std::string_view clean) {
  for (auto part : split(clean))
    if (auto why = name_part_problem(part)) return why;
  return std::nullopt;
}

}  // namespace seal
