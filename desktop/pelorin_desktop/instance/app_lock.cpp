/*
 * Takes, holds and asks about the lock on app.lock that marks the one running program.
 * Guard::acquire opens the file, tries the lock, writes the line from lock_line and only then
 * keeps the file in file_, which is what held() and release() go by. Readers share read_lock_bytes
 * and the word parser: holder reports the first number as written, while named_holder also checks
 * the start word against the live process. app_running ignores the line and tries the lock itself.
 */
#include "desktop/pelorin_desktop/instance/app_lock.h"

#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/platform/existing_open.h"
#include "desktop/pelorin_desktop/platform/instance_lock.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

// The lock line is one short line; more than this is not a line the program wrote.
constexpr std::size_t LOCK_READ_LIMIT = 4096;

bool lock_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || (c >= '\x1c' && c <= '\x1f');
}

// The views point into text, which must outlive them; a run of blanks yields no empty word.
std::vector<std::string_view> lock_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && lock_blank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !lock_blank(text[end])) ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Signs are refused and leading zeros are accepted, so -5 gives none and 007 gives 7.
std::optional<long long> digits_number(std::string_view word) {
  if (word.empty()) return std::nullopt;
  long long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Checked before multiplying, since signed overflow is undefined: after 922337203685477580 a 7
    // still fits as the largest long long, and an 8 gives none.
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The first bytes of app.lock (one more than the limit, to tell a longer file), never through a link at its name; none
// when it cannot be read.
std::optional<std::string> read_lock_bytes(Engine& engine) {
  std::error_code ec;
  seal::UniqueFd fd = open_to_read(app_lock_path(engine), ec);
  if (ec) return std::nullopt;
  std::string bytes(LOCK_READ_LIMIT + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    // One read may bring fewer bytes than asked, so reading goes on until the buffer is full or
    // the file ends.
    const seal::IoResult got = seal::read_some(fd.get(), bytes.data() + have, bytes.size() - have);
    if (got.error != 0) return std::nullopt;
    if (got.bytes == 0) break;
    have += got.bytes;
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace

std::filesystem::path app_lock_path(Engine& engine) { return engine.folder().app_lock(); }

Guard::Guard(Engine& engine, GuardTries tries) : engine_(engine), tries_(tries) {}

Guard::~Guard() { release(); }

bool Guard::acquire() {
  if (file_) return true;
  make_private_dir(engine_.root());
  const std::filesystem::path path = app_lock_path(engine_);
  std::error_code ec;
  seal::UniqueFd file = open_or_make(path, ec, 0600);
  if (ec) system_failure(path.string() + ": " + ec.message());
  bool had = false;
  for (int i = 0; i < tries_.tries; ++i) {
    if (take_instance_lock(file.get()) == 0) {
      had = true;
      break;
    }
    // With 25 tries and a 20 ms pause there are 24 pauses, so a held lock is given up on after
    // about 480 ms.
    if (i + 1 < tries_.tries) std::this_thread::sleep_for(tries_.pause);
  }
  if (!had) return false;  // closing the file lets go of nothing: it was never had
  const long long pid = seal::process_number();
  const std::string line = lock_line(pid, process_started(pid));
  // The line is touched only with the lock had, so a losing process leaves the winner's line
  // alone. Emptying first keeps the tail of a longer old line from staying behind a shorter new
  // one.
  int error = seal::truncate_file(file.get(), 0);
  if (error == 0) error = seal::rewind_file(file.get());
  if (error == 0) error = seal::write_every_byte(file.get(), line.data(), line.size()).error;
  if (error != 0) {
    // file_ is still empty here, so release() would not let go of this lock.
    let_go_instance_lock(file.get());
    system_failure(path.string() + ": " + std::generic_category().message(error));
  }
  file_ = std::move(file);
  std::error_code gone;
  // Done only by the holder: a process that lost the lock must not delete a request meant for the
  // running one.
  std::filesystem::remove(engine_.folder().show_request(), gone);  // a missing one is fine
  return true;
}

void Guard::release() {
  // Forgotten first, so a second call finds nothing to let go.
  seal::UniqueFd file = std::move(file_);
  if (!file) return;
  let_go_instance_lock(file.get());
  file.reset();
}

std::string lock_line(long long pid, const std::optional<std::string>& started) {
  std::string line = std::to_string(pid);
  line.push_back(' ');
  line.append(started.value_or("-"));
  line.push_back('\n');
  return line;
}

std::optional<long long> lock_number(std::string_view bytes) {
  const std::vector<std::string_view> words = lock_words(bytes);
  if (words.empty()) return std::nullopt;
  return digits_number(words[0]);
}

std::optional<LockClaim> lock_claim(std::string_view bytes) {
  const std::vector<std::string_view> words = lock_words(bytes);
  if (words.size() != 2 || words[1] == "-") return std::nullopt;
  const std::optional<long long> pid = digits_number(words[0]);
  if (!pid) return std::nullopt;
  return LockClaim{*pid, std::string(words[1])};
}

std::optional<long long> holder(Engine& engine) {
  const std::optional<std::string> bytes = read_lock_bytes(engine);
  if (!bytes) return std::nullopt;
  return lock_number(*bytes);
}

std::optional<long long> named_holder(Engine& engine) {
  const std::optional<std::string> bytes = read_lock_bytes(engine);
  // Longer than any line the program writes: not a claim to believe.
  if (!bytes || bytes->size() > LOCK_READ_LIMIT) return std::nullopt;
  const std::optional<LockClaim> claim = lock_claim(*bytes);
  if (!claim) return std::nullopt;
  // The system can give an ended process's number to another one; the start word tells the two
  // apart.
  const std::optional<std::string> started = process_started(claim->pid);
  if (!started || *started != claim->started) return std::nullopt;
  return claim->pid;
}

bool app_running(Engine& engine) {
  seal::UniqueFd file;
  try {
    file = open_existing(app_lock_path(engine));
  } catch (...) {
    caught_expected();
    return false;
  }
  const int tried = take_instance_lock(file.get());
  if (tried == 0) {
    let_go_instance_lock(file.get());
    return false;
  }
  // EWOULDBLOCK means the lock is held elsewhere; another error proves no running program and
  // counts as false.
  return tried == EWOULDBLOCK;
}

}  // namespace desktop
