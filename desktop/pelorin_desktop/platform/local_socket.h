#pragma once
// The key service's local channel: a socket file elsewhere, a named pipe on Windows. One side
// takes the address and accepts callers one at a time, each with the account it runs as; the
// other connects. Both read and write whole byte counts before a deadline.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {

// A read or write on a connection that did not go through.
class ConnectionError : public Error {
 public:
  enum class What {
    timed_out,  // the deadline came first
    gone,       // the other side closed before every byte moved
    failed,     // the system refused; the text holds its words
  };
  ConnectionError(What what, const std::string& sentence)
      : Error(what == What::timed_out ? ErrorKind::timed_out : ErrorKind::system, sentence), what_(what) {}
  What cause() const { return what_; }

 private:
  What what_;
};

using Deadline = std::chrono::steady_clock::time_point;

// One connection; closed when dropped.
class LocalConnection {
 public:
  LocalConnection();
  LocalConnection(LocalConnection&&) noexcept;
  LocalConnection& operator=(LocalConnection&&) noexcept;
  ~LocalConnection();

  // Exactly size bytes, or ConnectionError. A size of 0 reads nothing.
  void read_exact(char* into, std::size_t size, Deadline deadline);
  // Every byte, or ConnectionError.
  void write_all(std::string_view bytes, Deadline deadline);
  // The account the other side runs as, as the system vouches for it; none when it will not say.
  std::optional<std::string> peer_account() const;
  // Both directions shut down, so a read or write under way on another thread ends.
  void shut_down();

  struct Handle;
  explicit LocalConnection(Handle* handle);

 private:
  Handle* handle_ = nullptr;
};

// The address taken to accept callers on.
class LocalListener {
 public:
  // Takes the address: binds and listens at a socket file, or makes the first instance of a pipe
  // name, so a second taker fails. desktop::Error of the system kind with the system's words.
  explicit LocalListener(const std::string& address);
  LocalListener(LocalListener&&) noexcept;
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // The next caller; desktop::Error of the system kind when accepting fails.
  LocalConnection accept();

  struct Handle;

 private:
  Handle* handle_ = nullptr;
};

// Connects to the address before the deadline; ConnectionError when it cannot.
LocalConnection connect_local(const std::string& address, Deadline deadline);

// The account this process runs as, as peer_account gives accounts.
std::string current_account();
// The account that owns the file or folder at the path, not following a link at it; none when
// nothing is there or the system will not say.
std::optional<std::string> owner_account(const std::string& path);
// Whether any account but the owner may write the file or folder at the path (a permission bit
// for group or others on POSIX; on Windows a write right granted to another account).
bool others_may_write(const std::string& path);

}  // namespace desktop
