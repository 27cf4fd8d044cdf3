#pragma once
// The user database's home folder for the process's real user: the home folder when the
// environment gives none.
#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

// None when the database has no usable entry for the user (or the system has no such database).
std::optional<std::filesystem::path> user_database_home();

// The account's login name; empty when it cannot be had.
std::string login_name();

}  // namespace desktop
