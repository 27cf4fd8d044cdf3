/*
 * Puts text on the Windows clipboard by copying it into a movable global block and handing that
 * block over; each failed step it checks ends in system_failure.
 */
#include <windows.h>

#include <cstring>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/clipboard.h"

namespace desktop {
namespace {

// Closes the clipboard in every case once it was opened.
struct OpenClipboard {
  ~OpenClipboard() { ::CloseClipboard(); }
};

}  // namespace

bool put_on_clipboard(const std::u16string& text) {
  if (!::OpenClipboard(nullptr)) {
    system_failure("the clipboard is in use (error " + std::to_string(::GetLastError()) + ")");
  }
  // Declared only after the open succeeded, so its destructor closes the clipboard on the later
  // failure paths too.
  const OpenClipboard opened;
  ::EmptyClipboard();
  const std::size_t size = text.size() * sizeof(char16_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) system_failure("no memory for the clipboard");
  void* place = ::GlobalLock(memory);
  if (place == nullptr) {
    ::GlobalFree(memory);
    system_failure("the clipboard's memory could not be locked");
  }
  std::memcpy(place, text.data(), size);
  ::GlobalUnlock(memory);
  // On success the system owns the block, so it is freed only when the call fails.
  if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    // Read before GlobalFree, which could replace the last error.
    const DWORD error = ::GetLastError();
    ::GlobalFree(memory);
    system_failure("the clipboard did not take the text (error " + std::to_string(error) + ")");
  }
  return true;
}

}  // namespace desktop
