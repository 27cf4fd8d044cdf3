#include "mcp_door/seal_door/frame/note_rule.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "mcp_door/seal_door/core/errors.h"

namespace door {
namespace {

// Whether a character is white space as Python's str.isspace() takes it.
bool white(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Whether every character of the text is white space; a byte that is not UTF-8 is not.
bool only_white(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t c = 0;
    std::size_t length = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xe0) == 0xc0) {
      c = b & 0x1f;
      length = 2;
    } else if ((b & 0xf0) == 0xe0) {
      c = b & 0x0f;
      length = 3;
    } else {
      return false;  // nothing of four bytes is white space
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      c = (c << 6) | (next & 0x3f);
    }
    if (!white(c)) return false;
    i += length;
  }
  return true;
}

bool has_up_part(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// The most characters in one part of the name (text of JSON, so UTF-8: each character counted
// at its first byte), parts split at "/" and "\\".
std::size_t longest_part(std::string_view name) {
  std::size_t most = 0, here = 0;
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      here = 0;
      continue;
    }
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) most = std::max(most, ++here);
  }
  return most;
}

[[noreturn]] void too_long(const std::string& what) {
  throw Refusal("namespace is longer than any note the store can hold: a note's name is at most " +
                std::to_string(NOTE_NAME_BYTES) + " bytes, each part of it at most " +
                std::to_string(NOTE_PART_CHARACTERS) + " characters, and " + what);
}

}  // namespace

std::string note_name(const nlohmann::json& value) {
  if (!value.is_string()) throw Refusal("namespace must be the name of a note, as non empty text");
  const std::string& name = value.get_ref<const std::string&>();
  // The length first: nothing of a name too long to be a note is read, let alone repeated.
  if (name.size() > NOTE_NAME_BYTES) too_long("this one is " + std::to_string(name.size()) + " bytes");
  if (only_white(name)) throw Refusal("namespace must be the name of a note, as non empty text");
  if (const std::size_t part = longest_part(name); part > NOTE_PART_CHARACTERS)
    too_long("one part of this one is " + std::to_string(part) + " characters");
  if (name.front() == '/' || name.front() == '\\' || has_up_part(name))
    throw Refusal("namespace must stay inside the engine folder: no absolute path and no '..'");
  return name;
}

nlohmann::json sealed_at(const nlohmann::json& row) {
  if (!row.is_object()) return nullptr;
  for (const char* key : {"ts", "time", "at"})
    if (auto found = row.find(key); found != row.end()) return *found;
  return nullptr;
}

}  // namespace door
