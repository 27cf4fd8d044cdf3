#pragma once
// The sealed log memory/outside_reads.jsonl, read only while it equals its sealed copy, and the
// sessions it holds open.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

inline constexpr std::string_view READS_LOG = "memory/outside_reads.jsonl";

// The log's entries, oldest first; none when neither the log nor its sealed copy exists, and no
// value when it cannot be read: either is missing, a link or not a plain file, the two differ,
// or a line is not a JSON object with a text event.
std::optional<std::vector<nlohmann::json>> read_log(Engine& engine);

// The entries of the log's bytes, or no value when a line is not a JSON object with a text event.
std::optional<std::vector<nlohmann::json>> parse_log(std::string_view bytes);

// A session the log holds open, with the entry that opened it.
struct OpenSession {
  std::string id;
  nlohmann::json entry;
};

// The sessions a clear names: its from, then each further session of its also_from.
std::vector<std::string> named(const nlohmann::json& clear);

// The sessions opened by a read or a use after a clear and closed by no later clear, in the
// order they were first opened.
std::vector<OpenSession> open_sessions(const std::vector<nlohmann::json>& entries);

}  // namespace desktop::memory
