#include "witness/client/json_line.h"

#include <utf8proc.h>

#include <cstdio>
#include <map>

namespace witness::client {

namespace {

void put_u(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFFu);
  out += buf;
}

void put_text(std::string& out, const std::string& text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            put_u(out, c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    utf8proc_int32_t cp = -1;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (len <= 0 || cp < 0) {
      put_u(out, 0xFFFD);  // a stray byte stays visible without breaking the line's ASCII
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      unsigned v = static_cast<unsigned>(cp) - 0x10000u;
      put_u(out, 0xD800u + (v >> 10));
      put_u(out, 0xDC00u + (v & 0x3FFu));
    } else {
      put_u(out, static_cast<unsigned>(cp));
    }
    i += static_cast<std::size_t>(len);
  }
  out += '"';
}

void put(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      // Sorted by code point, which for UTF-8 is byte order.
      std::map<std::string, const nlohmann::json*> sorted;
      for (auto it = v.begin(); it != v.end(); ++it) sorted.emplace(it.key(), &it.value());
      out += '{';
      bool first = true;
      for (const auto& [k, item] : sorted) {
        if (!first) out += ", ";
        first = false;
        put_text(out, k);
        out += ": ";
        put(out, *item);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        put(out, item);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      put_text(out, v.get_ref<const std::string&>());
      return;
    default:
      out += v.dump();
  }
}

}  // namespace

std::string json_line(const nlohmann::json& value) {
  std::string out;
  put(out, value);
  return out;
}

nlohmann::json or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace witness::client
