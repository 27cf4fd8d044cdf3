#pragma once
// What this build carries for the update check: the latest-version statement's address and
// the release public keys it trusts. Both are settings of the build, empty in a build that
// checks for no update; the program reads no environment variable for them.
#include <string>
#include <string_view>
#include <vector>

namespace desktop::update {

// An https address whose path is /desktop/latest.json, or empty text.
extern const std::string_view STATEMENT_ADDRESS;
// The release keys as the build names them: 64 hex characters each, joined by commas.
extern const std::string_view RELEASE_KEYS;

// The release keys as raw 32-byte Ed25519 public keys; an entry that is not 64 hex characters
// is left out.
std::vector<std::string> release_keys(std::string_view listed = RELEASE_KEYS);

}  // namespace desktop::update
