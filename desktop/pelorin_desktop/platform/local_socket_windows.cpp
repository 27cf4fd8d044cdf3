/*
 * Carries the local channel over a message-mode named pipe with overlapped calls. LocalListener
 * keeps one pipe instance in next; accept waits for a caller on it, hands that instance over as
 * the LocalConnection and makes another at the following call. read_exact and write_all both go
 * through overlapped, which applies the deadline and turns system errors into ConnectionError
 * causes. Accounts are SIDs in text form, read from a token or a security descriptor, so they can
 * be compared as strings.
 */
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <memory>

#include "desktop/pelorin_desktop/platform/local_socket.h"
#include "desktop/pelorin_desktop/platform/windows_errors.h"

namespace desktop {

// A pipe in message mode: each request and reply is one pipe message, so the length the socket
// form carries in front is the message's own size here.
struct LocalConnection::Handle {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (pipe != INVALID_HANDLE_VALUE) ::CloseHandle(pipe);
  }
};

struct LocalListener::Handle {
  std::wstring name;
  HANDLE next = INVALID_HANDLE_VALUE;  // the instance the next caller connects to
  ~Handle() {
    if (next != INVALID_HANDLE_VALUE) ::CloseHandle(next);
  }
};

namespace {

std::wstring wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string words_of(DWORD error) { return windows_error_code(error).message(); }

DWORD left_ms(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

// One overlapped read or write, waited for until the deadline, then cancelled.
DWORD overlapped(HANDLE pipe, bool reading, char* bytes, DWORD size, Deadline deadline, const char* doing) {
  OVERLAPPED o{};
  o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::unique_ptr<void, decltype(&::CloseHandle)> event(o.hEvent, &::CloseHandle);
  DWORD moved = 0;
  const BOOL done = reading ? ::ReadFile(pipe, bytes, size, &moved, &o) : ::WriteFile(pipe, bytes, size, &moved, &o);
  DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
  if (!done && error == ERROR_IO_PENDING) {
    // CancelIoEx only asks for the call to end. GetOverlappedResult with TRUE then waits until the
    // system is done with o and the caller's buffer, which may go away once the throw leaves. A
    // call that finishes in that gap is still reported as timed out.
    if (::WaitForSingleObject(o.hEvent, left_ms(deadline)) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &o);
      ::GetOverlappedResult(pipe, &o, &moved, TRUE);
      throw ConnectionError(ConnectionError::What::timed_out, std::string(doing) + " took too long");
    }
    error = ::GetOverlappedResult(pipe, &o, &moved, FALSE) ? ERROR_SUCCESS : ::GetLastError();
  }
  // The message was longer than the room given, and its rest stays in the pipe. Of a 10-byte
  // message read with size 4, this returns 4 and a later read gets the other 6.
  if (error == ERROR_MORE_DATA) return moved;
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
    throw ConnectionError(ConnectionError::What::gone, "the other side closed the connection");
  if (error != ERROR_SUCCESS)
    throw ConnectionError(ConnectionError::What::failed, std::string(doing) + " failed: " + words_of(error));
  return moved;
}

// With first set, the call fails when the name already has an instance, which is how a second
// taker is found; later instances must leave the flag out. Remote callers are refused, and the
// buffers are 1 MiB out and 4096 bytes in.
HANDLE new_instance(const std::wstring& name, bool first) {
  const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return ::CreateNamedPipeW(name.c_str(), open,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 1 << 20, 1 << 12, 0, nullptr);
}

std::optional<std::string> sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return std::nullopt;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With -1 as the length, size counts the closing zero: S-1-5-18 gives 9, and out has 8
  // characters.
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  ::LocalFree(text);
  return out;
}

// The first GetTokenInformation call is meant to fail and give the size. The SID lies inside
// buffer, so it is turned into text before buffer goes.
std::optional<std::string> token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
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
    const DWORD n = overlapped(handle_->pipe, true, into + got, static_cast<DWORD>(size - got), deadline, "reading");
    if (n == 0) throw ConnectionError(ConnectionError::What::gone, "the other side closed the connection");
    got += n;
  }
}

// The bytes go in one WriteFile so that they form one message; several smaller writes would make
// several messages. The copy gives overlapped the writable pointer it takes for both directions.
void LocalConnection::write_all(std::string_view bytes, Deadline deadline) {
  std::string copy(bytes);
  const DWORD n = overlapped(handle_->pipe, false, copy.data(), static_cast<DWORD>(copy.size()), deadline, "writing");
  if (n != copy.size()) throw ConnectionError(ConnectionError::What::failed, "writing failed: the message was cut");
}

std::optional<std::string> LocalConnection::peer_account() const {
  if (!::ImpersonateNamedPipeClient(handle_->pipe)) return std::nullopt;
  HANDLE token = nullptr;
  // TRUE has the access check made as the process, not as the impersonated caller, whose
  // identification-level token may not open objects. RevertToSelf follows whether or not this
  // worked, ahead of the early return.
  const BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  ::RevertToSelf();
  if (!opened) return std::nullopt;
  std::optional<std::string> account = token_user(token);
  ::CloseHandle(token);
  return account;
}

// Cancels the overlapped calls pending on the pipe; the thread waiting in overlapped wakes with an
// aborted call and throws ConnectionError with cause failed. The handle stays open until the
// connection is dropped.
void LocalConnection::shut_down() { ::CancelIoEx(handle_->pipe, nullptr); }

LocalListener::LocalListener(const std::string& address) : handle_(new Handle) {
  handle_->name = wide(address);
  handle_->next = new_instance(handle_->name, true);
  if (handle_->next == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    delete handle_;
    system_failure(words_of(error));
  }
}

LocalListener::LocalListener(LocalListener&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
LocalListener::~LocalListener() { delete handle_; }

LocalConnection LocalListener::accept() {
  // The constructor made the first instance; this makes one for a call after the earlier instance
  // went to its connection.
  if (handle_->next == INVALID_HANDLE_VALUE) handle_->next = new_instance(handle_->name, false);
  if (handle_->next == INVALID_HANDLE_VALUE) system_failure(words_of(::GetLastError()));
  OVERLAPPED o{};
  o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::unique_ptr<void, decltype(&::CloseHandle)> event(o.hEvent, &::CloseHandle);
  // A false return is usual for an overlapped connect. ERROR_IO_PENDING means no caller yet, and
  // the wait then has no time limit; ERROR_PIPE_CONNECTED means one came before this call and is
  // ready to use.
  if (!::ConnectNamedPipe(handle_->next, &o)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) {
      DWORD ignored = 0;
      if (!::GetOverlappedResult(handle_->next, &o, &ignored, TRUE)) system_failure(words_of(::GetLastError()));
    } else if (error != ERROR_PIPE_CONNECTED) {
      system_failure(words_of(error));
    }
  }
  auto* connection = new LocalConnection::Handle;
  connection->pipe = handle_->next;
  // Ownership has passed to the connection; left in place, the listener would close the same
  // handle a second time.
  handle_->next = INVALID_HANDLE_VALUE;
  return LocalConnection(connection);
}

LocalConnection connect_local(const std::string& address, Deadline deadline) {
  const std::wstring name = wide(address);
  for (;;) {
    // SECURITY_IDENTIFICATION lets the listening side learn the caller's account, which
    // peer_account needs, but not act as the caller.
    HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      // A client's handle opens in byte read mode even on a message pipe, so message mode has to
      // be set.
      DWORD mode = PIPE_READMODE_MESSAGE;
      ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
      auto* handle = new LocalConnection::Handle;
      handle->pipe = pipe;
      return LocalConnection(handle);
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_PIPE_BUSY) throw ConnectionError(ConnectionError::What::failed, words_of(error));
    // Another caller can take the free instance between this wait and the next CreateFileW, so the
    // loop tries the open again.
    if (!::WaitNamedPipeW(name.c_str(), left_ms(deadline)))
      throw ConnectionError(ConnectionError::What::timed_out, "connecting took too long");
  }
}

std::string current_account() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  const std::optional<std::string> account = token_user(token);
  ::CloseHandle(token);
  return account.value_or("");
}

std::optional<std::string> owner_account(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return std::nullopt;
  // owner points into descriptor, so its text is made before LocalFree.
  std::optional<std::string> account = sid_text(owner);
  ::LocalFree(descriptor);
  return account;
}

bool others_may_write(const std::string& path) {
  // Any write right the access list grants to an account other than the owner counts, but for
  // the system and the administrators, who may write every file anyway.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
    return true;
  // A null list grants everyone full access, unlike a list with no entries, which grants none.
  bool others = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !others; ++i) {
    ACE_HEADER* ace = nullptr;
    // Only plain allow entries are weighed. Deny entries are passed over, so a right that one of
    // them takes away still counts.
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    const ACCESS_MASK writes =
        FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    const std::optional<std::string> who = sid_text(sid);
    // These are the local system and the administrators group. When sid_text gives none, both
    // tests are false and the entry is weighed like any other.
    const bool above_all = who == "S-1-5-18" || who == "S-1-5-32-544";
    if ((allowed->Mask & writes) != 0 && !::EqualSid(sid, owner) && !above_all) others = true;
  }
  ::LocalFree(descriptor);
  return others;
}

}  // namespace desktop
