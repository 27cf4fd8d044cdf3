#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/platform/quoted_command_line.h"
#include "desktop/pelorin_desktop/platform/windows_errors.h"

namespace desktop {
namespace {

// What a pipe holds before a writer waits, each way.
constexpr DWORD PIPE_ROOM = 65536;
// The longest single wait; a longer limit is waited out in turns.
constexpr std::chrono::milliseconds LONGEST_WAIT = std::chrono::hours(1);
// How long a child stopped at the limit is given to be gone before its streams are closed.
constexpr DWORD STOPPED_WAIT_MS = 10000;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A failure before the child runs, carried up to the one sentence that names the program.
struct NotStarted {
  std::error_code code;
};

[[noreturn]] void not_started(DWORD error) { throw NotStarted{windows_error_code(error)}; }

// UTF-8 as UTF-16, NULs inside kept. Bytes that are not UTF-8 are refused rather than turned
// into replacement characters, which would change what the child is asked to do.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT_MAX)) not_started(ERROR_FILENAME_EXCED_RANGE);
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) throw NotStarted{std::error_code(EILSEQ, std::generic_category())};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n);
  return out;
}

// One stream between this process and the child. This end is overlapped, so one thread waits
// on every stream and on the child at once and no stream can stall another; the child's end
// is a plain handle, as a program expects of its standard streams.
struct PipeEnds {
  Handle ours;
  Handle theirs;
};

std::atomic<unsigned long> pipes_made{0};

PipeEnds make_pipe(bool child_reads) {
  for (int attempt = 0;; ++attempt) {
    const std::wstring name = L"\\\\.\\pipe\\pelorin-child-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++pipes_made) + L"-" + std::to_wstring(::GetTickCount64());
    // The first instance of its name, and its only one: a name taken by anyone else fails
    // here, and once the child's end is open no one else can connect.
    const DWORD way = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    HANDLE ours = ::CreateNamedPipeW(name.c_str(), way | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     PIPE_ROOM, PIPE_ROOM, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if ((error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) && attempt < 8) continue;
      not_started(error);
    }
    PipeEnds ends;
    ends.ours = Handle(ours);
    SECURITY_ATTRIBUTES inherited{};
    inherited.nLength = sizeof inherited;
    inherited.bInheritHandle = TRUE;
    // A process that connected first takes the one instance: this open then fails and the
    // child is never started, so nothing is written to or read from a stranger.
    HANDLE theirs = ::CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &inherited,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) not_started(::GetLastError());
    ends.theirs = Handle(theirs);
    return ends;
  }
}

// This process's end of one stream, with at most one overlapped call under way on it. The
// call's record and its bytes stay put until the call is done or called off.
class Stream {
 public:
  explicit Stream(Handle pipe) : pipe_(std::move(pipe)), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_) not_started(::GetLastError());
  }
  ~Stream() { close(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool open() const { return static_cast<bool>(pipe_); }
  bool pending() const { return pending_; }
  HANDLE event() const { return event_.get(); }

  // Takes what has come and starts the next read, until a read waits or the stream ends.
  void read_into(std::string& into) {
    while (open()) {
      if (pending_) {
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe_.get(), &call_, &got, FALSE)) {
          if (::GetLastError() == ERROR_IO_INCOMPLETE) return;
          pending_ = false;  // the end of the stream, or a failure: either way nothing more comes
          close();
          return;
        }
        pending_ = false;
        into.append(room_.data(), got);
      }
      if (!start(::ReadFile(pipe_.get(), room_.data(), static_cast<DWORD>(room_.size()), nullptr, prepared()))) return;
    }
  }

  // Takes what the last write moved and starts the next, until a write waits; closes the
  // stream once every byte is written or the child stops reading.
  void write_from(std::string_view bytes, std::size_t& written) {
    while (open()) {
      if (pending_) {
        DWORD moved = 0;
        if (!::GetOverlappedResult(pipe_.get(), &call_, &moved, FALSE)) {
          if (::GetLastError() == ERROR_IO_INCOMPLETE) return;
          pending_ = false;
          close();
          return;
        }
        pending_ = false;
        written += moved;
      }
      if (written >= bytes.size()) {
        close();
        return;
      }
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, PIPE_ROOM));
      if (!start(::WriteFile(pipe_.get(), bytes.data() + written, chunk, nullptr, prepared()))) return;
    }
  }

  // Takes what has come without waiting for more, then closes: the child has ended, and what
  // it started may hold the stream open for as long as it likes.
  void read_last(std::string& into) {
    read_into(into);
    if (open() && pending_) {
      ::CancelIoEx(pipe_.get(), &call_);
      DWORD got = 0;
      // A read done before the call-off still brought its bytes.
      if (::GetOverlappedResult(pipe_.get(), &call_, &got, TRUE)) into.append(room_.data(), got);
      pending_ = false;
    }
    close();
  }

  // Calls off what is under way and waits until it is off, so no call outlives its record.
  void close() {
    if (!pipe_) return;
    if (pending_) {
      ::CancelIoEx(pipe_.get(), &call_);
      DWORD ignored = 0;
      ::GetOverlappedResult(pipe_.get(), &call_, &ignored, TRUE);
      pending_ = false;
    }
    pipe_.reset();
  }

 private:
  OVERLAPPED* prepared() {
    ::ResetEvent(event_.get());
    call_ = OVERLAPPED{};
    call_.hEvent = event_.get();
    return &call_;
  }

  // After a call is made: true when it is under way or already done (its count is taken from
  // its record either way), false when the stream ended or failed and is closed.
  bool start(BOOL done) {
    if (done || ::GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
      return true;
    }
    close();
    return false;
  }

  Handle pipe_;
  Handle event_;
  OVERLAPPED call_{};
  bool pending_ = false;
  std::array<char, 16384> room_{};
};

// The list of the only handles the child inherits: the ends of its own three streams, never
// the ends another thread is making for another child at the same moment.
class InheritedOnly {
 public:
  explicit InheritedOnly(const std::array<HANDLE, 3>& handles) : handles_(handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    room_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) not_started(::GetLastError());
    made_ = true;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     sizeof(HANDLE) * handles_.size(), nullptr, nullptr)) {
      not_started(::GetLastError());
    }
  }
  ~InheritedOnly() {
    if (made_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedOnly(const InheritedOnly&) = delete;
  InheritedOnly& operator=(const InheritedOnly&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<unsigned char> room_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool made_ = false;
};

// The null device as the child's standard input: nothing for this process to write.
PipeEnds null_input() {
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  HANDLE device = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) not_started(::GetLastError());
  PipeEnds ends;
  ends.theirs = Handle(device);
  return ends;
}

// A job that ends every process in it when its last handle is closed: the child is put in it
// before it runs a single instruction, and whatever it starts is in it too.
Handle killing_job() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) not_started(::GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    not_started(::GetLastError());
  return job;
}

// What the child started and left running when it ended outlives it, as it does on POSIX:
// the job stops ending its processes at its close.
void let_the_rest_run(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

struct Started {
  Handle job;
  Handle process;
};

Started start_child(const ChildRun& run, PipeEnds& in, PipeEnds& out, PipeEnds& err) {
  // Given as the application's name too, so no search is made and no extension is added.
  std::wstring application = wide(run.program[0]);
  std::wstring line = wide(windows_command_line(run.program));
  std::wstring environment;
  if (run.environment) environment = wide(environment_block(*run.environment));
  std::wstring folder;
  if (run.folder) folder = run.folder->wstring();

  InheritedOnly inherited({in.theirs.get(), out.theirs.get(), err.theirs.get()});
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = in.theirs.get();
  start.StartupInfo.hStdOutput = out.theirs.get();
  start.StartupInfo.hStdError = err.theirs.get();
  start.lpAttributeList = inherited.list();

  Started started;
  started.job = killing_job();
  // Held until it is in the job; no console window of its own.
  const DWORD how = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                    (run.own_session ? CREATE_NEW_PROCESS_GROUP : 0);
  PROCESS_INFORMATION made{};
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, how,
                        run.environment ? environment.data() : nullptr, run.folder ? folder.c_str() : nullptr,
                        &start.StartupInfo, &made)) {
    not_started(::GetLastError());
  }
  started.process = Handle(made.hProcess);
  Handle thread(made.hThread);
  if (!::AssignProcessToJobObject(started.job.get(), started.process.get()) ||
      ::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(started.process.get(), 1);
    ::WaitForSingleObject(started.process.get(), STOPPED_WAIT_MS);
    not_started(error);
  }
  // The child holds its ends now: held here as well, this process would never see a stream end.
  in.theirs.reset();
  out.theirs.reset();
  err.theirs.reset();
  return started;
}

}  // namespace

ChildResult run_child(const ChildRun& run) {
  if (run.program.empty()) throw std::logic_error("run_child needs a program");
  const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
  std::optional<Stream> in, out, err;
  Started child;
  try {
    PipeEnds in_ends = run.null_input ? null_input() : make_pipe(true);
    PipeEnds out_ends = make_pipe(false);
    PipeEnds err_ends = make_pipe(false);
    child = start_child(run, in_ends, out_ends, err_ends);
    in.emplace(std::move(in_ends.ours));
    out.emplace(std::move(out_ends.ours));
    err.emplace(std::move(err_ends.ours));
  } catch (const NotStarted& failure) {
    system_failure("could not start " + run.program[0] + ": " + failure.code.message());
  }

  ChildResult result;
  std::size_t written = 0;
  bool ended = false;
  for (;;) {
    in->write_from(run.input, written);
    out->read_into(result.out);
    err->read_into(result.err);
    if (ended && !out->open() && !err->open()) break;
    const std::optional<std::chrono::milliseconds> wait =
        wait_before_limit(deadline, std::chrono::steady_clock::now(), LONGEST_WAIT);
    if (!wait) {
      result.timed_out = true;
      break;
    }
    std::array<HANDLE, 4> waits{};
    DWORD count = 0;
    if (!ended) waits[count++] = child.process.get();
    for (const Stream* stream : {&*in, &*out, &*err}) {
      if (stream->open() && stream->pending()) waits[count++] = stream->event();
    }
    if (count == 0) {
      ::Sleep(static_cast<DWORD>(wait->count()));
      continue;
    }
    const DWORD woke = ::WaitForMultipleObjects(count, waits.data(), FALSE, static_cast<DWORD>(wait->count()));
    if (!ended && woke == WAIT_OBJECT_0) {
      ended = true;
      // What the child started may still write: with until_output_ends the run goes on until
      // both streams end or the limit comes.
      if (!run.until_output_ends) break;
      continue;
    }
    if (woke == WAIT_FAILED) {
      const std::error_code why = windows_error_code(::GetLastError());
      ::TerminateJobObject(child.job.get(), 1);
      system_failure("could not wait for " + run.program[0] + ": " + why.message());
    }
  }
  in->close();
  if (result.timed_out) {
    // Every process of the job, the child's children included, ends here.
    ::TerminateJobObject(child.job.get(), 1);
    ::WaitForSingleObject(child.process.get(), STOPPED_WAIT_MS);
    out->read_last(result.out);
    err->read_last(result.err);
    return result;
  }
  out->read_last(result.out);
  err->read_last(result.err);
  DWORD code = 0;
  if (::GetExitCodeProcess(child.process.get(), &code)) result.exit_code = static_cast<int>(code);
  let_the_rest_run(child.job.get());
  return result;
}

}  // namespace desktop
