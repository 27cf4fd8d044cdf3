/*
 * Seals and opens bytes with the Windows data protection API. Both directions wrap the input in a
 * blob without copying it, let the system allocate the output, and move that into a string through
 * take_blob.
 */
#include <windows.h>
// wincrypt.h needs windows.h before it.
#include <dpapi.h>
#include <wincrypt.h>

#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/data_protection.h"

namespace desktop {

namespace {

[[noreturn]] void protection_refused() {
  system_failure("the protected store refused (code " + std::to_string(GetLastError()) + ")");
}

// The system's output buffer copied out and handed back with LocalFree.
std::string take_blob(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

// The blob only borrows the bytes, so the view must outlive the call. The const_cast serves the
// field's type; the input is not written to.
DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB in;
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  in.cbData = static_cast<DWORD>(bytes.size());
  return in;
}

}  // namespace

bool user_protection_exists() { return true; }

std::string protect_for_user(std::string_view plain, std::string_view description) {
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB out{};
  // Widens each char by itself, which is right only for ASCII.
  const std::wstring wide(description.begin(), description.end());  // the description is ASCII
  if (!CryptProtectData(&in, wide.c_str(), nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    protection_refused();
  }
  return take_blob(out);
}

std::string unprotect_for_user(std::string_view sealed) {
  DATA_BLOB in = blob_of(sealed);
  DATA_BLOB out{};
  // The null second argument declines the stored description, leaving no second buffer to free.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    protection_refused();
  }
  return take_blob(out);
}

}  // namespace desktop
