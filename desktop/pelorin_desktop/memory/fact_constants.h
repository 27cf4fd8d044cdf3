#pragma once
// The names, limits and words of the memory folder: the index, the fact files and their fields.
#include <array>
#include <cstddef>
#include <string_view>

namespace desktop::memory {

inline constexpr std::string_view INDEX = "memory/INDEX.md";
inline constexpr std::string_view FACTS = "memory/facts/";
inline constexpr std::string_view INDEX_FACTS_HEADING = "## Facts";
inline constexpr std::size_t INDEX_BYTE_CAP = 8000;

inline constexpr std::array<std::string_view, 4> TYPES{"person", "project", "preference", "reference"};
inline constexpr std::string_view LIVE = "live";
inline constexpr std::string_view RETIRED = "retired";
inline constexpr std::string_view PENDING = "pending";
inline constexpr std::array<std::string_view, 3> STATUSES{LIVE, RETIRED, PENDING};

// The required fields in the order a fact file holds them, and the one optional field.
inline constexpr std::array<std::string_view, 6> FIELDS{"type", "date", "rank", "source", "subject", "status"};
inline constexpr std::string_view OPTIONAL_FIELD = "supersedes";

inline constexpr std::string_view FENCE = "---";
inline constexpr std::size_t LINE_MAX_CHARS = 300;  // characters of a one-line field
inline constexpr std::size_t BODY_MAX = 20000;      // characters of a fact's body

}  // namespace desktop::memory
