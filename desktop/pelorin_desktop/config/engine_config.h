#pragma once
// The engine folder's settings file engine.json: its reader, the rule for the person's and the
// agent's names, the namespace setup draws, and the bytes setup writes.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr std::size_t NAME_MAX_CHARS = 80;
inline constexpr std::string_view NAMESPACE_PREFIX = "pelorin-";

// engine.json as the file holds it: every field in the file's order, the names not trimmed.
struct EngineConfig {
  nlohmann::ordered_json fields;

  std::string person() const;
  std::string agent() const;
};

// The fields of engine.json, or no value when the file does not exist. Refuses (desktop::Error,
// refused) bytes that are not UTF-8 JSON, a value that is not an object, a v other than 1 and a
// person or agent that breaks the name rule; a file that cannot be read fails with the system's
// own words.
std::optional<EngineConfig> read_config(Engine& engine);

// The name trimmed of white space at both ends, or refused: not text, empty, longer than 80
// characters, or holding a control character. what names the value in the sentence.
std::string clean_name(const nlohmann::ordered_json& value, std::string_view what);
std::string clean_name(std::string_view value, std::string_view what);

// "pelorin-" and 16 lower-case hex digits from the system's secure random source.
std::string new_namespace();

// engine.json as setup writes it: v, person, agent and namespace, two-space indentation,
// characters outside ASCII as they are, a final line feed.
std::string config_bytes(std::string_view person, std::string_view agent, std::string_view name_space);

}  // namespace desktop
