#pragma once
// The five file names of the pin request exchange, the one way each is written (a temporary
// file made new and moved over the target in one step, never through a link) and the one way
// each is read (a small plain file holding one JSON object, else nothing).
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::pin_request {

inline constexpr std::string_view REQUEST = "mcp_pin_request.json";
inline constexpr std::string_view REQUEST_TMP = "mcp_pin_request.json.tmp";
inline constexpr std::string_view TAKEN = "mcp_pin_request.taken.json";
inline constexpr std::string_view ANSWER = "mcp_pin_answer.json";
inline constexpr std::string_view ANSWER_TMP = "mcp_pin_answer.json.tmp";
inline constexpr std::size_t MAX_BYTES = 4096;

// The object's bytes: keys sorted, ", " and ": ", ASCII with \u escapes, one line feed.
std::string file_bytes(const nlohmann::json& object);

// Writes the object at name through tmp_name, both at the top of the engine's folder. Refused (desktop::Error) when
// either name is a link ("<name> or <tmp_name> is a link") or something other than a plain file stands at the name
// ("<name> is not a file"); the system's failure is a desktop::Error of the system kind. Gives the path written.
std::filesystem::path write_atomic(const Engine& engine, std::string_view name, std::string_view tmp_name,
                                   const nlohmann::json& data);

// The object in a plain file of at most MAX_BYTES that is not a link; none for anything else.
std::optional<nlohmann::json> read_small(const std::filesystem::path& path);

// Whether the object is a request the running program answers: v 1, an id of 16 to 64
// characters of 0-9 and a-f, asked_at text.
bool valid_request(const std::optional<nlohmann::json>& found);

// A new request id: 32 lower-case hex characters from 16 secure random bytes.
std::string new_id();

}  // namespace desktop::pin_request
