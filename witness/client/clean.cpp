#include "witness/client/clean.h"

#include <utf8proc.h>

#include "witness/lib/core/utf8.h"

namespace witness::client {

std::string clean(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), CLEAN_MAX_CHARS * 4));
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && chars < CLEAN_MAX_CHARS) {
    utf8proc_int32_t cp = -1;
    auto rest = static_cast<utf8proc_ssize_t>(text.size() - i);
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i), rest, &cp);
    if (len <= 0 || cp < 0) {
      out += '?';
      i += 1;
    } else {
      if (witness::detail::is_printable(static_cast<char32_t>(cp))) {
        out.append(text.substr(i, static_cast<std::size_t>(len)));
      } else {
        out += '?';
      }
      i += static_cast<std::size_t>(len);
    }
    ++chars;
  }
  return out;
}

std::string clean_value(const nlohmann::json& value) {
  if (value.is_string()) return clean(value.get_ref<const std::string&>());
  return clean(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace witness::client
