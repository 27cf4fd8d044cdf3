#pragma once
// What a Windows look at a name means, pure so it is tested on every system: whether an open
// that never goes through a link keeps what it opened, and which kind of entry the attributes
// and the reparse tag make.
#include <cstdint>
#include <optional>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {

// The Windows file attribute bit of a folder.
inline constexpr std::uint32_t FOLDER_ATTRIBUTE = 0x10;

// What an open made without going through a reparse point does with the entry it found.
enum class ReparseStep : std::uint8_t {
  // No reparse point: the handle is the file.
  keep,
  // A symbolic link, a junction or mount point, or a reparse point whose tag could not be
  // read: the name sends whoever opens it elsewhere, so it is refused as a link.
  refuse_as_link,
  // Any other reparse point (a cloud placeholder, a deduplicated file) holds its own bytes
  // behind its filter: opened again through it, and kept only when it is the same file.
  open_again_following,
};

// attributes as the system gives them; tag none when it could not be read.
ReparseStep reparse_step(std::uint32_t attributes, std::optional<std::uint32_t> tag);

// The kind of the entry: a link for the names reparse_step refuses, else a folder or a plain
// file by the folder bit; other for what is not on a disk (a device, a pipe).
EntryLook::Kind windows_kind(std::uint32_t attributes, std::optional<std::uint32_t> tag, bool on_disk);

// A Windows time (100-nanosecond steps since 1601-01-01 UTC) in nanoseconds since 1970-01-01
// UTC, held at the count's ends where it cannot hold the time.
std::int64_t windows_time_ns(std::int64_t steps);

}  // namespace desktop
