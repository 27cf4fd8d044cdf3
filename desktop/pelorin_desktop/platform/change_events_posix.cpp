#include "desktop/pelorin_desktop/platform/change_events.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#endif

namespace desktop {

#if defined(__linux__)
namespace {

// A file's own changes, and its opens by anyone: a writable mapping changes its bytes with no
// report of a write, so an open by another process is what gives it away.
constexpr std::uint64_t FILE_MASK =
    FAN_OPEN | FAN_MODIFY | FAN_ATTRIB | FAN_CLOSE_WRITE | FAN_DELETE_SELF | FAN_MOVE_SELF;
// A folder's entries and the folder itself, subfolders included.
constexpr std::uint64_t FOLDER_MASK =
    FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_ATTRIB | FAN_DELETE_SELF | FAN_MOVE_SELF | FAN_ONDIR;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void put_bytes(std::string& into, const void* from, std::size_t size) {
  into.append(static_cast<const char*>(from), size);
}

// The key of an open object: its file system's id, then its handle's type and bytes, laid out
// as the reports give them.
std::optional<std::string> key_of(int fd) {
  struct {
    struct file_handle handle;
    unsigned char bytes[MAX_HANDLE_SZ];
  } held{};
  held.handle.handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  if (::name_to_handle_at(fd, "", &held.handle, &mount, AT_EMPTY_PATH) != 0) return std::nullopt;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  std::string key;
  put_bytes(key, &fs.f_fsid, sizeof fs.f_fsid);
  put_bytes(key, &held.handle.handle_type, sizeof held.handle.handle_type);
  put_bytes(key, held.handle.f_handle, held.handle.handle_bytes);
  return key;
}

// Whether nobody has the open file open for writing: a read lease is granted only then. It is
// let go at once; a writer that opens meanwhile waits only for that, and the lease's break is
// told with a signal whose default is to be ignored.
bool no_writer(int fd) {
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return false;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

class LinuxChangeEvents : public ChangeEvents {
 public:
  explicit LinuxChangeEvents(int fd) : fd_(fd), self_(::getpid()) {}
  ~LinuxChangeEvents() override { ::close(fd_); }

  Marked mark_file(const std::filesystem::path& path) override {
    const Fd file(open_retrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FILE_MASK, file.get(), nullptr) != 0) return {};
    Marked marked;
    marked.key = key_of(file.get());
    // Looked at after the mark, so a writer that opens later is reported.
    marked.maybe_written = !no_writer(file.get());
    return marked;
  }

  std::optional<std::string> mark_folder(const std::filesystem::path& path) override {
    const Fd folder(open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return std::nullopt;
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FOLDER_MASK, folder.get(), nullptr) != 0) return std::nullopt;
    return key_of(folder.get());
  }

  bool take(std::vector<Event>& into) override {
    alignas(struct fanotify_event_metadata) char buffer[1 << 16];
    while (true) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno == EAGAIN;
      if (got == 0) return true;
      ssize_t left = got;
      for (auto* meta = reinterpret_cast<const struct fanotify_event_metadata*>(buffer); FAN_EVENT_OK(meta, left);
           meta = FAN_EVENT_NEXT(meta, left)) {
        if (meta->vers != FANOTIFY_METADATA_VERSION) return false;
        if (meta->fd >= 0) ::close(meta->fd);
        Event& event = into.emplace_back();
        if ((meta->mask & FAN_Q_OVERFLOW) != 0) {
          event.lost = true;
          continue;
        }
        event.folder = (meta->mask & FAN_ONDIR) != 0;
        event.entry = (meta->mask & (FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO)) != 0;
        event.own_read = meta->pid == self_ && (meta->mask & ~static_cast<std::uint64_t>(FAN_OPEN | FAN_ONDIR)) == 0;
        if (!read_records(*meta, event)) return false;
      }
    }
  }

 private:
  // The records after the event's fixed part: the object's key, its folder's key and its name.
  static bool read_records(const struct fanotify_event_metadata& meta, Event& event) {
    const char* at = reinterpret_cast<const char*>(&meta) + meta.metadata_len;
    const char* end = reinterpret_cast<const char*>(&meta) + meta.event_len;
    while (at < end) {
      struct fanotify_event_info_header header {};
      if (end - at < static_cast<std::ptrdiff_t>(sizeof header)) return false;
      std::memcpy(&header, at, sizeof header);
      if (header.len < sizeof header || end - at < static_cast<std::ptrdiff_t>(header.len)) return false;
      const char* record_end = at + header.len;
      const bool object = header.info_type == FAN_EVENT_INFO_TYPE_FID;
      const bool parent =
          header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME || header.info_type == FAN_EVENT_INFO_TYPE_DFID;
      if (object || parent) {
        const char* fsid = at + offsetof(struct fanotify_event_info_fid, fsid);
        const char* handle = at + offsetof(struct fanotify_event_info_fid, handle);
        struct file_handle fixed {};
        if (record_end - handle < static_cast<std::ptrdiff_t>(sizeof fixed)) return false;
        std::memcpy(&fixed, handle, sizeof fixed);
        const char* bytes = handle + sizeof fixed;
        if (record_end - bytes < static_cast<std::ptrdiff_t>(fixed.handle_bytes)) return false;
        std::string key;
        put_bytes(key, fsid, sizeof(__kernel_fsid_t));
        put_bytes(key, &fixed.handle_type, sizeof fixed.handle_type);
        put_bytes(key, bytes, fixed.handle_bytes);
        if (object) {
          event.object = std::move(key);
        } else {
          event.parent = std::move(key);
          if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
            const char* name = bytes + fixed.handle_bytes;
            const void* nul = std::memchr(name, '\0', static_cast<std::size_t>(record_end - name));
            if (nul == nullptr) return false;
            event.name.assign(name, static_cast<const char*>(nul));
          }
        }
      }
      at = record_end;
    }
    return true;
  }

  int fd_;
  pid_t self_;
};

}  // namespace

std::unique_ptr<ChangeEvents> ChangeEvents::open() {
  const int fd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_FID | FAN_REPORT_DFID_NAME,
                                 O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxChangeEvents>(fd);
}

#else

std::unique_ptr<ChangeEvents> ChangeEvents::open() { return nullptr; }

#endif

}  // namespace desktop
