#pragma once
// The manifest a bundle or packet opens with, and the few JSON texts members are written in.
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace seal {

// Member name -> bytes, in ascending name order (byte order of UTF-8 is code point order).
using Members = std::map<std::string, std::string>;

inline constexpr std::size_t MANIFEST_CAP = 1048576;

// {"made", "members": [{"name", "sha256", "size"}...], "spec"} over every member given.
nlohmann::ordered_json manifest_of(const Members& members, const std::string& made);

// JSON written with two-space indentation, keys sorted, ASCII only (everything outside
// printable ASCII escaped), then one LF: the manifest's text.
std::string indented_json(const nlohmann::ordered_json& value);

// JSON on one line with ", " between items and ": " after keys, keys in the order held,
// ASCII only, then one LF: the form of head.json, proof.json and consistency.json.
std::string spaced_json_line(const nlohmann::ordered_json& value);

// {"size": n, "root": root}, keys in that order.
nlohmann::ordered_json head_object(std::int64_t size, const std::string& root);

}  // namespace seal
