#pragma once
// What the program carries for the update check: the latest-version statement's address and
// the release public keys that sign it. A library of their own, linked by the program: the
// delivered one gives the build's settings (empty unless a release build names them); the
// tests' program links one that names their loopback double and their key instead.
#include <string>

namespace update_settings {

// An https address whose path is /desktop/latest.json, or empty text.
std::string statement_address();
// The release keys: 64 hex characters each, joined by commas; empty text for none.
std::string release_keys();

}  // namespace update_settings
