#pragma once
// The release public keys the update check trusts, as the program was built with them. The
// program's entry hands them down with the statement's address; nothing here reads a setting.
#include <string>
#include <string_view>
#include <vector>

namespace desktop::update {

// The release keys as raw 32-byte Ed25519 public keys, from the build's list (64 hex characters
// each, joined by commas); an entry that is not 64 hex characters is left out.
std::vector<std::string> release_keys(std::string_view listed);

}  // namespace desktop::update
