#pragma once
// One string value under a key of the current user's registry, as start at sign-in keeps its
// Run value. Only Windows has the registry; elsewhere there is none to reach.
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// Whether this system has a current user's registry.
bool user_registry_here();

// The value's data; none when the key or the value is not there; a value that is not a string
// reads as empty text. The key is opened for reading only. A registry that refuses raises
// desktop::Error with the system's error number.
std::optional<std::string> read_user_value(std::string_view key, std::string_view name);

// Writes the value as a string, making the key when it is not there.
void write_user_value(std::string_view key, std::string_view name, const std::string& data);

// Deletes the value; a key or value that is not there is no error.
void delete_user_value(std::string_view key, std::string_view name);

}  // namespace desktop
