/*
 * Reads the named values from the user's Environment key and turns each into UTF-8 text. For each
 * name the reader widens it, asks for the size, fetches the bytes and hands them with their type
 * to one formatter. Names that are not set are left out of the map, while any other registry error
 * closes the key and raises.
 */
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/user_environment.h"

namespace desktop {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  // The first conversion only counts the units needed; the second fills a string of that size.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string shown(DWORD type, const std::vector<BYTE>& data) {
  const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
  std::size_t count = data.size() / sizeof(wchar_t);
  // Registry text may or may not be stored with its ending zero, so zeros at the end are stripped
  // by count.
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    while (count > 0 && chars[count - 1] == L'\0') --count;
    return narrow(chars, count);
  }
  // A number of the wrong size falls through to the hex form below.
  if (type == REG_DWORD && data.size() == 4) {
    std::uint32_t n = 0;
    std::memcpy(&n, data.data(), 4);
    return "dword:" + std::to_string(n);
  }
  if (type == REG_QWORD && data.size() == 8) {
    std::uint64_t n = 0;
    std::memcpy(&n, data.data(), 8);
    return "qword:" + std::to_string(n);
  }
  if (type == REG_MULTI_SZ) {
    std::string list = "multi:[";
    std::size_t at = 0;
    bool first = true;
    // An empty text ends the list: a, zero, b, zero, zero gives multi:["a","b"].
    while (at < count && chars[at] != L'\0') {
      std::size_t end = at;
      while (end < count && chars[end] != L'\0') ++end;
      if (!first) list += ",";
      list += json_text(narrow(chars + at, end - at));
      first = false;
      at = end + 1;
    }
    return list + "]";
  }
  static constexpr char HEX[] = "0123456789abcdef";
  // Two REG_BINARY bytes, 10 and 255, give "type 3:0aff".
  std::string out = "type " + std::to_string(type) + ":";
  for (const BYTE b : data) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> read_user_environment(const std::vector<std::string>& names) {
  std::map<std::string, std::string> values;
  HKEY key = nullptr;
  const LONG opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_READ, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return values;
  if (opened != ERROR_SUCCESS)
    system_failure("HKCU\\Environment cannot be opened (error " + std::to_string(opened) + ")");
  for (const std::string& name : names) {
    const std::wstring w = wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, this call reports only the type and the size.
    LONG got = ::RegQueryValueExW(key, w.c_str(), nullptr, &type, nullptr, &size);
    if (got == ERROR_FILE_NOT_FOUND) continue;
    std::vector<BYTE> data(size);
    if (got == ERROR_SUCCESS) got = ::RegQueryValueExW(key, w.c_str(), nullptr, &type, data.data(), &size);
    // The key is a raw handle, so it is closed by hand before the raise.
    if (got != ERROR_SUCCESS) {
      ::RegCloseKey(key);
      system_failure("HKCU\\Environment cannot be read (error " + std::to_string(got) + ")");
    }
    // The second call writes back the count it really stored, which can be smaller than first
    // reported.
    data.resize(size);
    values[name] = shown(type, data);
  }
  ::RegCloseKey(key);
  return values;
}

}  // namespace desktop
