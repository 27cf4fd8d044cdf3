#pragma once
// Where lock files live: the user's lock folder (or, for a folder a process made for itself,
// that folder's "seal-locks"), how it is made and trusted, and which lock file a store uses.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "seal/platform/link_safety.h"
#include "seal/public/values/rows.h"
#include "seal/store/lock_errors.h"

namespace seal {

// The lock folder below the home folder (POSIX) or the local application data folder
// (Windows), and the folder inside a registered temporary folder.
inline constexpr const char* LOCKS_FOLDER_POSIX = ".pelorin-seal/locks";
inline constexpr const char* LOCKS_FOLDER_WINDOWS = "pelorin-seal/locks";
#ifdef _WIN32
inline constexpr const char* LOCKS_FOLDER = LOCKS_FOLDER_WINDOWS;
#else
inline constexpr const char* LOCKS_FOLDER = LOCKS_FOLDER_POSIX;
#endif
inline constexpr const char* TEMPORARY_LOCKS_FOLDER = "seal-locks";
// LOCK_FILE, the lock file older versions kept inside the store folder, is public
// (seal/public/values/rows.h).

// The user's lock folder (nothing is made). On POSIX systems it lies in the home folder of
// the process's effective user as the user database gives it, never the environment's home;
// LockFolderUnusable when that user has no entry.
std::filesystem::path locks_folder();

// The folder, with the one above it, made with mode 0700 when missing and checked to be the
// user's own: LockFolderUnusable otherwise. Folders already there keep their mode and owner.
std::filesystem::path make_locks_folder();
std::filesystem::path make_locks_folder(const std::filesystem::path& folder);

// The store's lock file: named by the SHA-256 of the store folder's real path, in the
// user's lock folder or in a registered temporary folder's "seal-locks". Nothing is made.
std::filesystem::path store_lock_path(const std::filesystem::path& store_folder);

// A scope in which every store inside temporary_folder keeps its lock file in that folder's
// "seal-locks", for this process only. Only for a folder the process has just made for
// itself. std::invalid_argument when the folder is, holds, or lies inside a folder
// registered already; LockFolderUnusable when it is not the user's own.
class LocksKeptIn {
 public:
  explicit LocksKeptIn(const std::filesystem::path& temporary_folder);
  ~LocksKeptIn();
  LocksKeptIn(const LocksKeptIn&) = delete;
  LocksKeptIn& operator=(const LocksKeptIn&) = delete;
  // The "seal-locks" folder the stores inside use (made by their first lock).
  const std::filesystem::path& folder() const { return locks_; }

 private:
  std::string key_;
  std::filesystem::path locks_;
};
LocksKeptIn locks_kept_in(const std::filesystem::path& temporary_folder);

// True when folder is a store lock folder: the user's, or a registered "seal-locks". Locks
// taken on files there get a holder record.
bool is_store_locks_folder(const std::filesystem::path& folder);

namespace detail {

// How a system compares paths: Windows and macOS ignore letter case, Windows writes "\".
enum class PathRules { posix, macos, windows };
PathRules native_path_rules();

// The text a lock file name is the SHA-256 of, from a real path under the rules.
std::string lock_key(std::string_view real_path, PathRules rules);

// The Windows lock folder: LOCALAPPDATA when set and not empty, else the home folder's
// AppData\Local, then "pelorin-seal" and "locks".
std::filesystem::path windows_locks_folder(const std::optional<std::string>& local_app_data,
                                           const std::filesystem::path& home);

// Why a folder is not the user's own, or nullopt when it is. status is the folder looked
// at without following it; look_error the failure when it could not be looked at.
std::optional<std::string> own_folder_problem(const std::filesystem::path& folder,
                                              const std::optional<FileStatus>& status,
                                              const std::error_code& look_error, std::uint32_t effective_user,
                                              bool posix);

// Throws LockFolderUnusable with own_folder_problem's sentence for the folder as it is now.
void check_own_folder(const std::filesystem::path& folder);

}  // namespace detail
}  // namespace seal
