/*
 * Carries the local channel over Unix stream sockets. A LocalListener binds, listens and hands out
 * a LocalConnection for each accepted caller, while connect_local makes the other end; a
 * connection owns its descriptor through a heap Handle. Reads and writes follow one pattern:
 * wait_ready polls until the deadline, then a non-blocking call moves what it can. Accounts are
 * user ids in decimal text, so those from peer_account, current_account and owner_account can be
 * compared as strings.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/pelorin_desktop/platform/local_socket.h"
#include "seal/platform/unique_fd.h"

namespace desktop {

struct LocalConnection::Handle {
  seal::UniqueFd fd;
};

struct LocalListener::Handle {
  seal::UniqueFd fd;
};

namespace {

// Milliseconds left before the deadline for poll, at least 0.
int left_ms(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // One is added because the cast drops the fraction: 12.7 ms left becomes 12 and then 13, so poll
  // does not wake just short of the deadline. The cap keeps the value within int; wait_ready
  // loops, so a 90 s wait is spread over more than one poll.
  return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count()) + 1;
}

// Waits until the descriptor is ready for the events or the deadline passes.
void wait_ready(int fd, short events, Deadline deadline, const char* doing) {
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw ConnectionError(ConnectionError::What::timed_out, std::string(doing) + " took too long");
    pollfd one{fd, events, 0};
    const int ready = ::poll(&one, 1, left_ms(deadline));
    // Also true for a hang-up or an error on the descriptor; the recv or send that follows tells
    // which.
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR)
      throw ConnectionError(ConnectionError::What::failed, std::string(doing) + " failed: " + std::strerror(errno));
  }
}

sockaddr_un socket_address(const std::string& address) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  if (address.empty() || address.size() >= sizeof where.sun_path || address.find('\0') != std::string::npos) {
    errno = ENAMETOOLONG;
    return where;
  }
  std::memcpy(where.sun_path, address.data(), address.size());
  return where;
}

// Callers test this before socket_address, whose own check only sets errno. The size must be below
// that of sun_path so the zero-filled field keeps a closing zero; on Linux a leading zero byte
// would name an abstract socket, not a file.
bool address_fits(const std::string& address) {
  return !address.empty() && address.size() < sizeof(sockaddr_un{}.sun_path) && address.find('\0') == std::string::npos;
}

}  // namespace

LocalConnection::LocalConnection() = default;
LocalConnection::LocalConnection(Handle* handle) : handle_(handle) {}
LocalConnection::LocalConnection(LocalConnection&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
  if (this != &other) {
    delete handle_;
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}
LocalConnection::~LocalConnection() { delete handle_; }

void LocalConnection::read_exact(char* into, std::size_t size, Deadline deadline) {
  std::size_t got = 0;
  while (got < size) {
    wait_ready(handle_->fd.get(), POLLIN, deadline, "reading");
    // MSG_DONTWAIT keeps the deadline in force when poll reported ready but nothing is there:
    // EAGAIN goes back to wait_ready. If 4 of 10 bytes arrive, the next call asks for 6 at into +
    // 4.
    const ssize_t n = ::recv(handle_->fd.get(), into + got, size - got, MSG_DONTWAIT);
    if (n == 0) throw ConnectionError(ConnectionError::What::gone, "the other side closed the connection");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throw ConnectionError(ConnectionError::What::failed, std::string("reading failed: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
}

void LocalConnection::write_all(std::string_view bytes, Deadline deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    wait_ready(handle_->fd.get(), POLLOUT, deadline, "writing");
    // MSG_NOSIGNAL turns a closed peer into EPIPE; otherwise SIGPIPE would by default end the
    // process.
    const ssize_t n = ::send(handle_->fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == EPIPE || errno == ECONNRESET)
        throw ConnectionError(ConnectionError::What::gone, "the other side closed the connection");
      throw ConnectionError(ConnectionError::What::failed, std::string("writing failed: ") + std::strerror(errno));
    }
    sent += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> LocalConnection::peer_account() const {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(handle_->fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return std::nullopt;
  return std::to_string(peer.uid);
}

// A poll under way wakes: the reader then gets 0 bytes and the writer EPIPE, both reported as
// gone. The descriptor stays open until the handle is deleted, so its number is not reused under
// the other thread.
void LocalConnection::shut_down() { ::shutdown(handle_->fd.get(), SHUT_RDWR); }

// A constructor that throws gets no destructor call, so handle_ is deleted by hand before each
// system_failure.
LocalListener::LocalListener(const std::string& address) : handle_(new Handle) {
  if (!address_fits(address)) {
    delete handle_;
    system_failure("the socket file's path is empty or longer than the system allows");
  }
  handle_->fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un where = socket_address(address);
  if (!handle_->fd || ::bind(handle_->fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(handle_->fd.get(), 8) != 0) {
    // Saved first, since closing the descriptor in delete may change errno.
    const int error = errno;
    delete handle_;
    system_failure(std::strerror(error));
  }
}

LocalListener::LocalListener(LocalListener&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
LocalListener::~LocalListener() { delete handle_; }

LocalConnection LocalListener::accept() {
  for (;;) {
    const int fd = ::accept4(handle_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return LocalConnection(new LocalConnection::Handle{seal::UniqueFd(fd)});
    // ECONNABORTED means that caller gave up while queued, so the next one is taken.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    system_failure(std::strerror(errno));
  }
}

LocalConnection connect_local(const std::string& address, Deadline deadline) {
  if (!address_fits(address))
    throw ConnectionError(ConnectionError::What::failed, "the socket file's path is empty or too long");
  seal::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw ConnectionError(ConnectionError::What::failed, std::strerror(errno));
  // A service busy with another caller leaves this one in its queue; the system holds a full
  // queue's connect back for at most the send time limit, which is what is left of the wait.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  // A zero SO_SNDTIMEO would mean no limit at all, so a wait with nothing left has to end here.
  if (left.count() <= 0) throw ConnectionError(ConnectionError::What::timed_out, "connecting took too long");
  // For example, 2,500,000 microseconds become 2 s and 500,000 microseconds.
  timeval limit{static_cast<time_t>(left.count() / 1'000'000), static_cast<suseconds_t>(left.count() % 1'000'000)};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const sockaddr_un where = socket_address(address);
  int result = 0;
  while ((result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where)) != 0 &&
         errno == EINTR) {
  }
  if (result != 0) {
    if (errno == EAGAIN || errno == EINPROGRESS)
      throw ConnectionError(ConnectionError::What::timed_out, "connecting took too long");
    throw ConnectionError(ConnectionError::What::failed, std::strerror(errno));
  }
  return LocalConnection(new LocalConnection::Handle{std::move(fd)});
}

std::string current_account() { return std::to_string(::geteuid()); }

std::optional<std::string> owner_account(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_uid);
}

bool others_may_write(const std::string& path) {
  struct stat st {};
  // A path that cannot be looked at counts as writable by others. Mode 0644 gives false and 0664
  // true; a link on Linux shows 0777 and gives true.
  if (::lstat(path.c_str(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace desktop
