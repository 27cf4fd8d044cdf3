/*
 * Keeps a short log by rewriting it whole for each request. write() reads the old lines, adds one
 * built by log_line, drops the oldest beyond the limit, and moves a new file over the old one.
 * Errors end inside write(), so the caller's request goes on without its log line.
 */
#include "desktop/pelorin_desktop/account/request_log.h"

#include <algorithm>
#include <deque>
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/platform/new_then_move.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::account {

namespace {

// 500 lines of a few dozen bytes each, with room to spare: a larger file is not the log.
constexpr std::size_t LOG_MOST_BYTES = 1 << 20;

}  // namespace

// A field that fails the test is left out, but its line is still written: "two_step_code" passes,
// "Field 1" does not.
bool loggable_field(std::string_view field) {
  return !field.empty() && field.size() <= 40 && std::all_of(field.begin(), field.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '-';
  });
}

std::string log_line(TimePoint at, std::string_view method, std::string_view path, std::optional<int> status,
                     std::string_view field) {
  // Without "?" or "#" the search gives npos, and substr then takes the whole path.
  const std::string_view bare = path.substr(0, path.find_first_of("?#"));
  std::string line = utc_seconds_text(at) + " " + std::string(method) + " " + std::string(bare) + " " +
                     (status ? std::to_string(*status) : std::string("none")) + " " +
                     (loggable_field(field) ? std::string(field) : std::string());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

void RequestLog::write(std::string_view method, std::string_view path, std::optional<int> status,
                       std::string_view field) const {
  if (!folder_) return;
  try {
    std::deque<std::string> lines;
    std::error_code ec;
    // symlink_status does not follow a link, so a link counts as present even when its target is
    // gone. If the read below throws, the old file stays untouched and the new line is lost.
    if (std::filesystem::exists(std::filesystem::symlink_status(*folder_ / LOG_FILE, ec))) {
      const std::string old = read_plain_file_within(*folder_ / LOG_FILE, LOG_MOST_BYTES);
      std::size_t start = 0;
      while (start < old.size()) {
        const auto end = old.find('\n', start);
        lines.emplace_back(old.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Adding 1 to npos would wrap start to 0 and read the file again without end; a last line
        // with no newline is kept all the same.
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    // Added before trimming, so a full log of 500 lines grows to 501 and loses its oldest.
    lines.push_back(log_line(clock_->now(), method, path, status, field));
    while (lines.size() > LOG_LINES) lines.pop_front();
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    std::filesystem::remove(*folder_ / LOG_TEMPORARY, ec);  // a crash's leftover
    write_new_then_move(*folder_ / LOG_TEMPORARY, *folder_ / LOG_FILE, bytes);
  } catch (...) {
    caught_expected();  // the log is a help, never a reason for a request to fail
  }
}

}  // namespace desktop::account
