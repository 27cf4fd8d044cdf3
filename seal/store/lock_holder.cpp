#include "seal/store/lock_holder.h"

#include <fcntl.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "seal/core/outside_json.h"
#include "seal/core/sha256.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/unique_fd.h"
#include "seal/store/lock_folders.h"

namespace seal {
namespace {

// Holder records are small; anything longer is not one.
constexpr std::size_t HOLDER_READ_CAP = 512;
constexpr std::size_t ROLE_MAX = 40;

std::mutex& process_role_guard() {
  static std::mutex guard;
  return guard;
}
std::optional<std::string>& process_role() {
  static std::optional<std::string> word;
  return word;
}
// The thread's own word; has_thread_role says whether the thread named one at all.
thread_local std::optional<std::string> thread_role;
thread_local bool has_thread_role = false;

bool usable_role(const std::string& word) {
  if (word.empty() || word.size() > ROLE_MAX) return false;
  bool letter_or_digit = false;
  for (char c : word) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != ' ') return false;
    letter_or_digit = letter_or_digit || alnum;
  }
  return letter_or_digit;
}

}  // namespace

void set_role(std::optional<std::string> word) {
  std::lock_guard<std::mutex> hold(process_role_guard());
  process_role() = std::move(word);
}

std::optional<std::string> current_role() {
  if (has_thread_role && thread_role) return thread_role;
  std::lock_guard<std::mutex> hold(process_role_guard());
  return process_role();
}

ActingAs::ActingAs(std::optional<std::string> word) : previous_(thread_role), had_previous_(has_thread_role) {
  thread_role = std::move(word);
  has_thread_role = true;
}

ActingAs::~ActingAs() {
  thread_role = std::move(previous_);
  has_thread_role = had_previous_;
}

ActingAs acting_as(std::optional<std::string> word) { return ActingAs(std::move(word)); }

std::string seconds_text(double seconds) {
  if (std::isnan(seconds)) return "nan";
  if (std::isinf(seconds)) return seconds > 0 ? "inf" : "-inf";
  // The shortest digits that read back as the same number, laid out the way people write
  // decimals: fixed from 1e-4 up to 1e16, with ".0" on a whole number; scientific outside.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::scientific);
  (void)ec;
  std::string sci(buffer, end);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  std::size_t e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  if (exponent < -4 || exponent >= 16) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    std::string exp = std::to_string(std::abs(exponent));
    if (exp.size() < 2) exp = "0" + exp;
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp;
  }
  std::string out;
  if (exponent < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out = digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return sign + out;
}

std::filesystem::path holder_file(const std::filesystem::path& lock_path) {
  const std::string name = sha256_hex(real_path(lock_path).string()) + HOLDER_SUFFIX;
  // A store's lock file lies in a lock folder already, and its record goes beside it. Any
  // other lock file (a program's lock kept among the files it guards) has its record in the
  // user's lock folder, so the record never lands among those files.
  // (Inside a folder a process registered for its own stores' locks, that folder's lock
  // folder stands for the user's, as it does for the stores' lock files.)
  if (is_store_locks_folder(lock_path.parent_path())) return lock_path.parent_path() / name;
  return store_lock_path(lock_path).parent_path() / name;
}

std::string holder_record_text(std::int64_t pid, const std::optional<std::string>& role, double since) {
  // Non-ASCII in a role is written as escapes, so the record is plain ASCII.
  std::string role_text = role ? nlohmann::json(*role).dump(-1, ' ', true) : "null";
  double rounded = std::round(since * 1000.0) / 1000.0;
  return "{\"pid\": " + std::to_string(pid) + ", \"role\": " + role_text + ", \"since\": " + seconds_text(rounded) +
         "}";
}

std::optional<HolderRecord> parse_holder_record(const std::string& text) {
  nlohmann::json value = parse_outside(text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto pid = value.find("pid");
  if (pid == value.end() || !pid->is_number_integer()) return std::nullopt;
  HolderRecord record;
  if (pid->is_number_unsigned()) {
    auto n = pid->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    record.pid = static_cast<std::int64_t>(n);
  } else {
    record.pid = pid->get<std::int64_t>();
  }
  auto role = value.find("role");
  if (role != value.end() && role->is_string() && usable_role(role->get<std::string>())) {
    record.role = role->get<std::string>();
  }
  auto since = value.find("since");
  if (since != value.end() && since->is_number()) record.since = since->get<double>();
  return record;
}

std::optional<HolderRecord> read_holder(const std::filesystem::path& lock_path) {
  try {
    UniqueFd fd = open_to_read(holder_file(lock_path));
    if (status_of(fd.get()).type != EntryType::regular) return std::nullopt;
    return parse_holder_record(read_at_most(fd.get(), HOLDER_READ_CAP));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string holder_words(const HolderRecord& record) {
  std::string words = "process " + std::to_string(record.pid);
  if (record.role) words += " (" + *record.role + ")";
  return words;
}

HolderNote::HolderNote(const std::filesystem::path& lock_path) {
  try {
    std::filesystem::path file = holder_file(lock_path);
    std::error_code ec;
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    if (!std::filesystem::is_directory(folder, ec)) return;
    int raw = open_file(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (raw < 0) return;
    UniqueFd fd(raw);
    // The lock holder's file must be a plain file; anything else is left as it is.
    if (status_of(fd.get()).type != EntryType::regular) return;
    set_file_mode(fd.get(), 0600);
    file_ = file;
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    try {
      // Only a note for waiters: it need not survive a crash, so it is not synced.
      write_all(fd.get(), holder_record_text(process_number(), current_role(), now));
      written_ = true;
    } catch (const std::system_error&) {
      fd.reset();
      remove_file_entry(file);
      file_.clear();
    }
  } catch (const std::exception&) {
    // A record that cannot be written never fails the lock.
  }
}

HolderNote::~HolderNote() {
  if (file_.empty()) return;
  if (int e = remove_file_entry(file_); e == 0 || e == ENOENT) return;
  // Cannot delete it: empty it, so no stale holder is named.
  UniqueFd emptied(open_file(file_, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

HolderNote noting_holder(const std::filesystem::path& lock_path) { return HolderNote(lock_path); }

}  // namespace seal
