/*
 * Reads, writes and deletes one string value under HKEY_CURRENT_USER, taking UTF-8 from callers
 * and using the wide registry calls. Each operation converts its names with wide(), opens the key
 * with just the access it needs, and leaves the closing to Key. A missing key or value is an
 * ordinary answer when reading or deleting, while other failures go through refused(). Nothing is
 * kept between calls.
 */
#include <windows.h>

#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/user_registry.h"

namespace desktop {
namespace {

// Converts in two calls: the first, given no buffer, returns the length to reserve, and the second
// fills it. The two bytes of a UTF-8 "é" become one wchar_t, so the byte count cannot serve as the
// length.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The size is passed explicitly, so the text needs no terminator and the result holds none beyond
// what the caller counted in.
std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

[[noreturn]] void refused(const char* what, LSTATUS status) {
  system_failure(std::string("the registry ") + what + " failed (error " + std::to_string(status) + ")");
}

// A key handle closed when it goes.
struct Key {
  // Null until an open succeeds, so an early return after a failed open closes nothing.
  HKEY handle = nullptr;
  ~Key() {
    if (handle != nullptr) ::RegCloseKey(handle);
  }
};

}  // namespace

bool user_registry_here() { return true; }

std::optional<std::string> read_user_value(std::string_view key, std::string_view name) {
  Key opened;
  // The temporary from wide() lives until the call's full expression ends, which is long enough
  // for the pointer to stay valid.
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_QUERY_VALUE, &opened.handle);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) refused("key's opening", status);
  const std::wstring value = wide(name);
  DWORD type = 0;
  DWORD size = 0;
  status = ::RegQueryValueExW(opened.handle, value.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) refused("value's reading", status);
  // A value of another type is there but is no text, so it reads as empty and not as none.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
  // The value may change between the two reads: read until the buffer holds it.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  for (;;) {
    DWORD bytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    status =
        ::RegQueryValueExW(opened.handle, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (status == ERROR_MORE_DATA) {
      data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
      continue;
    }
    // Another program may delete the value or change its type after the size was asked, so both
    // answers are judged again here.
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) refused("value's reading", status);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
    // The count comes back in bytes: "ab" stored with its terminator is 6 bytes, 3 units, and 2
    // once the zero is dropped.
    std::size_t length = bytes / sizeof(wchar_t);
    // A stored string may or may not end with its terminator.
    while (length > 0 && data[length - 1] == L'\0') --length;
    return narrow(data.data(), length);
  }
}

void write_user_value(std::string_view key, std::string_view name, const std::string& data) {
  Key opened;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &opened.handle, nullptr);
  if (status != ERROR_SUCCESS) refused("key's opening", status);
  const std::wstring text = wide(data);
  // The size is in bytes and counts the terminator: "ab" is written as (2 + 1) * 2 = 6 bytes.
  status = ::RegSetValueExW(opened.handle, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) refused("value's writing", status);
}

void delete_user_value(std::string_view key, std::string_view name) {
  Key opened;
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_SET_VALUE, &opened.handle);
  if (status == ERROR_FILE_NOT_FOUND) return;
  if (status != ERROR_SUCCESS) refused("key's opening", status);
  // The value may be missing though its key is there, which also counts as deleted.
  status = ::RegDeleteValueW(opened.handle, wide(name).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) refused("value's deleting", status);
}

}  // namespace desktop
