/*
 * Checks names against the namespace rule byte by byte, and turns a folder's name into one that
 * passes. folder_namespace maps the name one UTF-8 character at a time, trims it and puts the
 * result through is_namespace again, so what it returns always keeps the rule.
 */
#include "seal/ledger/namespace_rule.h"

#include <utf8proc.h>

namespace seal {
namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool allowed(char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; }

}  // namespace

bool is_namespace(std::string_view text) {
  if (text.empty() || text.size() > 64 || !alnum(text[0])) return false;
  for (char c : text)
    if (!allowed(c)) return false;
  return true;
}

bool is_namespace(const nlohmann::json& value) {
  return value.is_string() && is_namespace(std::string_view(value.get_ref<const std::string&>()));
}

std::string folder_namespace(const std::filesystem::path& store_folder) {
  std::filesystem::path absolute = std::filesystem::absolute(store_folder).lexically_normal();
  std::string name = absolute.filename().string();
  if (name.empty()) name = absolute.parent_path().filename().string();  // a trailing separator
  // Lower-case by character, then every character outside the rule becomes one hyphen.
  std::string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // A byte that is not valid UTF-8 is stepped over alone and becomes one hyphen; without n = 1
    // the loop would not move forward.
    if (n <= 0) n = 1, cp = -1;
    utf8proc_int32_t lower = cp < 0 ? cp : utf8proc_tolower(cp);
    out.push_back(lower >= 0 && lower < 0x80 && allowed(static_cast<char>(lower)) ? static_cast<char>(lower) : '-');
    p += n;
    left -= n;
  }
  std::size_t first = 0;
  while (first < out.size() && !alnum(out[first])) ++first;
  // "_My Notes" gives "my-notes". With no letter or digit at all, first equals out.size(), substr
  // gives an empty string and "store" is returned.
  out = out.substr(first, 64);
  return is_namespace(std::string_view(out)) ? out : "store";
}

}  // namespace seal
