#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "desktop/pelorin_desktop/platform/windows_errors.h"
#include "desktop/pelorin_desktop/platform/windows_looks.h"
#include "desktop/pelorin_desktop/platform/windows_open.h"

namespace desktop {
namespace {

// Shared every way, delete included, so an open here never keeps a person from moving,
// renaming or removing the file.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::int64_t joined(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

int descriptor_of(HANDLE handle, std::error_code& ec) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    ec.assign(EMFILE, std::generic_category());
    return -1;
  }
  ::_setmode(fd, _O_BINARY);
  return fd;
}

}  // namespace

ReparseFacts reparse_facts(void* handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (::GetFileInformationByHandleEx(static_cast<HANDLE>(handle), FileAttributeTagInfo, &info, sizeof info)) {
    ReparseFacts facts{info.FileAttributes, std::nullopt};
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) facts.tag = info.ReparseTag;
    return facts;
  }
  // Nothing shows it harmless: a reparse point whose tag is unknown.
  return ReparseFacts{FILE_ATTRIBUTE_REPARSE_POINT, std::nullopt};
}

namespace {

// The look from a handle that may read the file's attributes; false with the system's error.
bool looked(HANDLE handle, EntryLook& look) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    return false;
  }
  const ReparseFacts facts = reparse_facts(handle);
  look.kind = windows_kind(facts.attributes, facts.tag, true);
  look.attributes = facts.attributes;
  look.device = info.dwVolumeSerialNumber;
  look.file_id = static_cast<std::uint64_t>(joined(info.nFileIndexHigh, info.nFileIndexLow));
  look.links = info.nNumberOfLinks;
  look.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
  look.modified_ns = windows_time_ns(times.LastWriteTime.QuadPart);
  look.changed_ns = windows_time_ns(times.ChangeTime.QuadPart);
  return true;
}

}  // namespace

EntryLook look_handle(void* opened, std::error_code& ec) {
  ec.clear();
  const HANDLE handle = static_cast<HANDLE>(opened);
  EntryLook look;
  if (::GetFileType(handle) != FILE_TYPE_DISK) return look;  // a device or a pipe: other, nothing more
  if (looked(handle, look)) return look;
  DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    // A handle opened to write only may not read the attributes: the same file opened again
    // by this handle, for its attributes alone, never through anything.
    HANDLE again = ::ReOpenFile(handle, FILE_READ_ATTRIBUTES, SHARE_ALL,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (again != INVALID_HANDLE_VALUE) {
      const bool done = looked(again, look);
      error = ::GetLastError();
      ::CloseHandle(again);
      if (done) return look;
    } else {
      error = ::GetLastError();
    }
  }
  ec = windows_error_code(error);
  return EntryLook{};
}

int open_windows(const std::filesystem::path& path, const WindowsOpen& how, std::error_code& ec) {
  ec.clear();
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (how.folder_too) flags |= FILE_FLAG_BACKUP_SEMANTICS;
  // Without following, the open takes what stands at the name itself, whatever it is, and
  // never passes through it; what it took is judged below before anything is read or written.
  const DWORD first_flags = how.follow ? flags : flags | FILE_FLAG_OPEN_REPARSE_POINT;
  // The attributes are always asked too, so the handle can be looked at whatever else it may do.
  const DWORD access = how.access | FILE_READ_ATTRIBUTES;
  HANDLE handle = ::CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, how.disposition, first_flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ec = windows_error_code(error);
    // A folder opened as a file is refused as access denied; said as POSIX says it.
    if (error == ERROR_ACCESS_DENIED && !how.folder_too) {
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        ec.assign(EISDIR, std::generic_category());
      }
    }
    return -1;
  }
  // A device or a pipe at the name has no reparse point; the caller sees it is no file.
  if (!how.follow && ::GetFileType(handle) == FILE_TYPE_DISK) {
    const ReparseFacts facts = reparse_facts(handle);
    switch (reparse_step(facts.attributes, facts.tag)) {
      case ReparseStep::keep:
        break;
      case ReparseStep::refuse_as_link:
        ::CloseHandle(handle);
        ec.assign(ELOOP, std::generic_category());
        return -1;
      case ReparseStep::open_again_following: {
        // Its bytes are read through its filter; the name must still show the same file.
        HANDLE again = ::CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
        if (again == INVALID_HANDLE_VALUE) {
          ec = windows_error_code(::GetLastError());
          ::CloseHandle(handle);
          return -1;
        }
        const bool same = same_file(handle, again);
        ::CloseHandle(handle);
        if (!same) {
          ::CloseHandle(again);
          ec.assign(ELOOP, std::generic_category());
          return -1;
        }
        handle = again;
        break;
      }
    }
  }
  return descriptor_of(handle, ec);
}

}  // namespace desktop
