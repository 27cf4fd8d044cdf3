#pragma once
// The opens and looks the Windows halves share, defined only there. A handle is given as a C
// runtime descriptor, so the seal's file layer reads and writes it like any other.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {

struct WindowsOpen {
  std::uint32_t access = 0;       // GENERIC_READ, GENERIC_WRITE or both
  std::uint32_t disposition = 0;  // OPEN_EXISTING, OPEN_ALWAYS or CREATE_NEW
  // A link at the last name is followed; else one there fails with ELOOP (links on the way
  // are followed either way, as on POSIX).
  bool follow = false;
  // A folder at the name opens too (to be looked at; reading it fails).
  bool folder_too = false;
};

// The descriptor, or -1 with ec set (of the generic category wherever the error has a number).
int open_windows(const std::filesystem::path& path, const WindowsOpen& how, std::error_code& ec);

// The attributes and the reparse tag (none when it cannot be read) of an open handle.
struct ReparseFacts {
  std::uint32_t attributes = 0;
  std::optional<std::uint32_t> tag;
};
ReparseFacts reparse_facts(void* handle);

// The look of an open handle.
EntryLook look_handle(void* handle, std::error_code& ec);

}  // namespace desktop
