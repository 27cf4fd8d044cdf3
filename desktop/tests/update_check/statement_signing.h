#pragma once
// Statements signed in the tests with the tests' release key (the seed sign_statement.py uses),
// through OpenSSL's Ed25519, over the contract's canonical bytes without sig.
#include <nlohmann/json.hpp>
#include <string>

namespace desktop::update::testing {

// The release key's raw 32-byte public key, and its 64 hex characters.
std::string test_release_key();
std::string test_release_key_hex();
// A key that is not a release key of any build.
std::string other_key();

// A statement with these fields, key_id and sig set by the key (the test release key's seed
// when seed is empty); fields given as null are left out.
nlohmann::json signed_statement(nlohmann::json fields, const std::string& seed = "");
// A well-formed statement of the version, signed.
nlohmann::json statement_of(const std::string& version, const std::string& download = "https://example.org/get");

}  // namespace desktop::update::testing
