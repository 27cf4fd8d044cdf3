#pragma once
// account.log: one line per request to the account service (or a witness's key), the last 500
// kept. A line holds only the time, the method, the path without its query, the status and a
// refusal field of a narrow form, so no session, password, code, email address, body or header
// can ever reach it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop::account {

inline constexpr std::string_view LOG_FILE = "account.log";
inline constexpr std::string_view LOG_TEMPORARY = "account.log.tmp";
inline constexpr std::size_t LOG_LINES = 500;

// Whether a refusal field may be written: 1 to 40 characters of a to z, underscore, dot, hyphen.
bool loggable_field(std::string_view field);

// "<time> <method> <path without query> <status or none> <field>", trailing blanks dropped.
std::string log_line(TimePoint at, std::string_view method, std::string_view path, std::optional<int> status,
                     std::string_view field);

class RequestLog {
 public:
  // Without a folder nothing is written.
  explicit RequestLog(std::optional<std::filesystem::path> folder, const Clock& clock = system_clock())
      : folder_(std::move(folder)), clock_(&clock) {}
  // Adds the line and keeps the last LOG_LINES; a failure to read or write is ignored.
  void write(std::string_view method, std::string_view path, std::optional<int> status, std::string_view field) const;

 private:
  std::optional<std::filesystem::path> folder_;
  const Clock* clock_;
};

}  // namespace desktop::account
