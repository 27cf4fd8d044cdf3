#include "desktop/pelorin_desktop/instance/start_word.h"

#include <cstdint>
#include <exception>
#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop {
namespace {

// White space as python's str.split() sees it in ASCII text.
bool start_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || (c >= '\x1c' && c <= '\x1f');
}

std::vector<std::string_view> start_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && start_blank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !start_blank(text[end])) ++end;
    if (end > at) fields.push_back(text.substr(at, end - at));
    at = end;
  }
  return fields;
}

bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool file_there(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::string> proc_start_word(std::string_view stat) {
  // The command name in parentheses may hold anything, ")" and blanks included: the fields
  // start after the last ")".
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> fields = start_fields(stat.substr(close + 1));
  if (fields.empty() || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  if (fields.size() < 20 || !all_ascii_digits(fields[19])) return std::nullopt;
  std::string word = "proc:";
  word.append(fields[19]);
  return word;
}

std::optional<std::string> windows_start_word(const std::optional<ProcessTimes>& times) {
  if (!times || times->exit_code != STILL_ACTIVE_CODE) return std::nullopt;
  const std::uint64_t created = (static_cast<std::uint64_t>(times->creation_high) << 32) | times->creation_low;
  std::string word = "win:";
  word.append(std::to_string(created));
  return word;
}

ChildRun ps_run(const std::filesystem::path& program, long long pid) {
  ChildRun run;
  run.program = {program.string(), "-o", "lstart=", "-p", std::to_string(pid)};
  // Only what the answer's form depends on: ps is named by its path, so it needs no search
  // path, and the library hands its children nothing of its own environment.
  run.environment = std::vector<std::string>{"LC_ALL=C", "TZ=UTC"};
  run.time_limit = PS_TIME_LIMIT;
  return run;
}

std::optional<std::string> ps_start_word(const ChildResult& result) {
  if (result.timed_out || result.exit_code != 0) return std::nullopt;
  for (char c : result.out) {
    // The C locale's answer is printable ASCII between blanks; anything else (a control
    // character among them) is not a word to write in the lock line.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x7f || (u < 0x20 && !start_blank(c))) return std::nullopt;
  }
  const std::vector<std::string_view> words = start_fields(result.out);
  if (words.empty()) return std::nullopt;
  std::string word = "ps:";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) word.push_back('_');
    word.append(words[i]);
  }
  return word;
}

std::optional<std::string> ps_started(long long pid, const ChildRunner& run, const ProgramThere& there) {
  try {
    for (std::string_view program : PS_PROGRAMS) {
      const std::filesystem::path path(program);
      if (!there(path)) continue;
      return ps_start_word(run(ps_run(path, pid)));
    }
  } catch (...) {
    caught_expected();
  }
  return std::nullopt;
}

std::optional<std::string> process_started(long long pid) {
  if (pid <= 0) return std::nullopt;
  try {
    if (has_process_times()) return windows_start_word(process_times(pid));
    if (proc_present()) {
      const std::optional<std::string> stat = read_proc_stat(pid);
      if (!stat) return std::nullopt;
      return proc_start_word(*stat);
    }
    return ps_started(pid, run_child, file_there);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

}  // namespace desktop
