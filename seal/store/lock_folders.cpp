#include "seal/store/lock_folders.h"

#include <utf8proc.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/platform/file_io.h"

namespace seal {
namespace {

const std::string NOTHING_TAKEN = ", so no lock was taken and nothing was written";

struct Registration {
  std::string key;  // the folder's real path as a lock key, ending in a separator
  std::filesystem::path locks;
};

std::mutex& registry_guard() {
  static std::mutex guard;
  return guard;
}
std::vector<Registration>& registry() {
  static std::vector<Registration> kept;
  return kept;
}

char separator(detail::PathRules rules) { return rules == detail::PathRules::windows ? '\\' : '/'; }

std::string with_separator(std::string key, detail::PathRules rules) {
  if (key.empty() || key.back() != separator(rules)) key += separator(rules);
  return key;
}

std::string key_of(const std::filesystem::path& path) {
  return detail::lock_key(real_path(path).string(), detail::native_path_rules());
}

// Lower-case, code point by code point; bytes that are not UTF-8 stay as they are.
std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      out += text[i];
      ++i;
      continue;
    }
    utf8proc_uint8_t buf[4];
    auto m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

void make_folder_unless_there(const std::filesystem::path& folder, unsigned mode) {
  if (int e = make_folder(folder, mode); e != 0 && e != EEXIST) throw std::system_error(e, std::generic_category());
}

}  // namespace

namespace detail {

PathRules native_path_rules() {
#if defined(_WIN32)
  return PathRules::windows;
#elif defined(__APPLE__)
  return PathRules::macos;
#else
  return PathRules::posix;
#endif
}

std::string lock_key(std::string_view real_path, PathRules rules) {
  if (rules == PathRules::posix) return std::string(real_path);
  std::string key = lower_case(real_path);
  if (rules == PathRules::windows) {
    for (char& c : key) {
      if (c == '/') c = '\\';
    }
  }
  return key;
}

std::filesystem::path windows_locks_folder(const std::optional<std::string>& local_app_data,
                                           const std::filesystem::path& home) {
  std::filesystem::path base =
      local_app_data && !local_app_data->empty() ? std::filesystem::path(*local_app_data) : home / "AppData" / "Local";
  return base / "pelorin-seal" / "locks";
}

std::optional<std::string> own_folder_problem(const std::filesystem::path& folder,
                                              const std::optional<FileStatus>& status,
                                              const std::error_code& look_error, std::uint32_t effective_user,
                                              bool posix) {
  const std::string name = "the lock folder " + folder.string();
  if (!status) {
    std::error_code code = look_error ? look_error : std::make_error_code(std::errc::no_such_file_or_directory);
    return name + " cannot be read: " + error_text(code);
  }
  if (status->type != EntryType::symlink && has_reparse_bit(*status)) {
    return name + " is a junction or another reparse point" + NOTHING_TAKEN;
  }
  if (status->type != EntryType::directory) {
    return name + " is not a plain folder (a link or a file)" + NOTHING_TAKEN;
  }
  if (posix) {
    if (status->owner != effective_user) return name + " belongs to another user" + NOTHING_TAKEN;
    if ((status->mode & 0022) != 0) {
      return name + " can be written by other users" + NOTHING_TAKEN;
    }
  }
  return std::nullopt;
}

void check_own_folder(const std::filesystem::path& folder) {
  std::optional<FileStatus> status;
  std::error_code error;
  try {
    status = look(folder);
  } catch (const std::system_error& e) {
    error = e.code();
  }
  if (auto problem = own_folder_problem(folder, status, error, this_user().id, true)) {
    throw LockFolderUnusable(*problem);
  }
}

}  // namespace detail

std::filesystem::path locks_folder() {
  const ThisUser user = this_user();
  if (!user.home) {
    throw LockFolderUnusable("user number " + std::to_string(user.id) +
                             " has no account in this system's user list, so there is no "
                             "home for the lock folder; no lock was taken and nothing was "
                             "written");
  }
  return *user.home / LOCKS_FOLDER_POSIX;
}

std::filesystem::path make_locks_folder() { return make_locks_folder(locks_folder()); }

std::filesystem::path make_locks_folder(const std::filesystem::path& folder) {
  std::filesystem::path above = folder.parent_path();
  try {
    if (!above.parent_path().empty()) {
      std::error_code ec;
      if (!std::filesystem::is_directory(above.parent_path(), ec)) {
        std::filesystem::create_directories(above.parent_path());
      }
    }
    if (!above.empty()) make_folder_unless_there(above, 0700);
    make_folder_unless_there(folder, 0700);
  } catch (const std::system_error& e) {
    throw LockFolderUnusable("the lock folder " + folder.string() + " cannot be made: " + error_text(e.code()) +
                             NOTHING_TAKEN);
  }
  if (!above.empty()) detail::check_own_folder(above);
  detail::check_own_folder(folder);
  return folder;
}

std::filesystem::path store_lock_path(const std::filesystem::path& store_folder) {
  const std::string key = key_of(store_folder);
  const std::string name = sha256_hex(key) + ".lock";
  {
    std::lock_guard<std::mutex> hold(registry_guard());
    for (const Registration& r : registry()) {
      if (key.size() > r.key.size() && key.compare(0, r.key.size(), r.key) == 0) {
        return r.locks / name;
      }
    }
  }
  return locks_folder() / name;
}

LocksKeptIn::LocksKeptIn(const std::filesystem::path& temporary_folder) {
  detail::check_own_folder(temporary_folder);
  const detail::PathRules rules = detail::native_path_rules();
  key_ = with_separator(key_of(temporary_folder), rules);
  locks_ = real_path(temporary_folder) / TEMPORARY_LOCKS_FOLDER;
  std::lock_guard<std::mutex> hold(registry_guard());
  for (const Registration& r : registry()) {
    bool inside = key_.compare(0, r.key.size(), r.key) == 0;
    bool holds = r.key.compare(0, key_.size(), key_) == 0;
    if (inside || holds) {
      throw Refused(temporary_folder.string() +
                    " is, or is inside or holds, a folder whose stores already "
                    "keep their locks apart; no lock folder was changed");
    }
  }
  registry().push_back({key_, locks_});
}

LocksKeptIn::~LocksKeptIn() {
  std::lock_guard<std::mutex> hold(registry_guard());
  auto& kept = registry();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->key == key_) {
      kept.erase(it);
      break;
    }
  }
}

LocksKeptIn locks_kept_in(const std::filesystem::path& temporary_folder) { return LocksKeptIn(temporary_folder); }

bool is_store_locks_folder(const std::filesystem::path& folder) {
  const std::filesystem::path normal = folder.lexically_normal();
  {
    std::lock_guard<std::mutex> hold(registry_guard());
    for (const Registration& r : registry()) {
      if (r.locks.lexically_normal() == normal) return true;
    }
  }
  try {
    return locks_folder().lexically_normal() == normal;
  } catch (const LockFolderUnusable&) {
    return false;
  }
}

}  // namespace seal
