#pragma once
// The one line form of the memory logs (the outside reads and the declines): keys sorted, a
// comma and a blank between members, a colon and a blank after each key, characters outside
// ASCII written as they are, a line feed at the end.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/text/json_layout.h"

namespace desktop::memory {

inline constexpr JsonLayout MEMORY_LOG_LINE{.sort_keys = true, .ensure_ascii = false};

// The entry's line, with its line feed.
inline std::string log_line(const nlohmann::json& entry) { return dump_json(entry, MEMORY_LOG_LINE) + "\n"; }

// The bytes a log grows to: the sealed copy's bytes, a line feed when they do not end with
// one, and the new line.
inline std::string grown_log(std::string sealed, const std::string& line) {
  if (!sealed.empty() && sealed.back() != '\n') sealed += '\n';
  sealed += line;
  return sealed;
}

// A log's entries, one JSON value a line, blank lines passed over; none when the bytes are not
// UTF-8 or any line is not JSON, since a log that cannot be read whole is not read at all.
std::optional<std::vector<nlohmann::json>> log_entries(std::string_view bytes);

}  // namespace desktop::memory
