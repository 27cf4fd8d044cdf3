#include "tests/support/private_home.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pelorin_testing {
namespace {

// The seal's folder in the home, which the private view leaves empty.
constexpr const char* SEAL_FOLDER = ".pelorin-seal";

struct Entry {
  std::string name;
  struct stat status;
};

// The entries of the folder open at fd, but "." and "..".
std::vector<Entry> entries_of(int fd) {
  std::vector<Entry> out;
  const int listing = ::dup(fd);
  if (listing < 0) return out;
  DIR* folder = ::fdopendir(listing);
  if (folder == nullptr) {
    ::close(listing);
    return out;
  }
  while (const dirent* e = ::readdir(folder)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{name, {}};
    if (::fstatat(fd, name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) == 0) out.push_back(entry);
  }
  ::closedir(folder);
  return out;
}

// Stands the entry of the real home (open at real) again at the same name in the fresh
// folder over it: a link as the same link, anything else bound over a stand-in of its kind.
bool stand_again(int real, const std::string& home, const Entry& entry) {
  const std::string at = home + "/" + entry.name;
  if (S_ISLNK(entry.status.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(real, entry.name.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(n));
    if (::symlink(target.c_str(), at.c_str()) != 0) return false;
    (void)!::lchown(at.c_str(), entry.status.st_uid, entry.status.st_gid);
    return true;
  }
  if (S_ISDIR(entry.status.st_mode)) {
    if (::mkdir(at.c_str(), 0700) != 0) return false;
  } else {
    const int made = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) return false;
    ::close(made);
  }
  // The real entry, reached through the folder held open beneath the fresh one.
  const std::string source = "/proc/self/fd/" + std::to_string(real) + "/" + entry.name;
  return ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

}  // namespace

bool keep_tester_home() {
  const passwd* user = ::getpwuid(::geteuid());
  if (user == nullptr || user->pw_dir == nullptr) return false;
  const std::string home = user->pw_dir;
  struct stat status {};
  if (home.size() < 2 || home.front() != '/' || ::lstat(home.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return false;
  // A mount namespace of this process's own, whose mounts reach no other process: without the
  // right to make one, or to keep its mounts from the system's, nothing is changed.
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const int real = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (real < 0) return false;
  const std::vector<Entry> entries = entries_of(real);
  bool kept = ::mount("tmpfs", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") == 0;
  if (kept) {
    kept =
        ::chmod(home.c_str(), status.st_mode & 07777) == 0 && ::chown(home.c_str(), status.st_uid, status.st_gid) == 0;
    for (const Entry& entry : entries) {
      if (!kept) break;
      if (entry.name != SEAL_FOLDER) kept = stand_again(real, home, entry);
    }
    // A view missing any of the home's entries would fail the tests in ways of its own: the
    // real home is shown again instead.
    if (!kept) ::umount2(home.c_str(), MNT_DETACH);
  }
  ::close(real);
  return kept;
}

}  // namespace pelorin_testing
