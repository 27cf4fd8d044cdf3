#pragma once
// A certificate authority made at test time for one test's loopback servers: its certificate
// is what a client is told to trust, and it signs a server certificate for 127.0.0.1 with a
// key of its own. Everything is written as PEM files into a folder of the test's; nothing
// here is ever trusted by the system.
#include <filesystem>
#include <string>

namespace witness::testing {

struct TestCa {
  std::string ca;    // the authority's certificate: the file a client trusts
  std::string cert;  // the server's certificate for 127.0.0.1, signed by the authority
  std::string key;   // the server's private key
};

// A new authority and server certificate, valid from a minute ago for an hour, their files
// named after name in the folder. std::runtime_error when OpenSSL cannot make them.
TestCa make_test_ca(const std::filesystem::path& folder, const std::string& name);

}  // namespace witness::testing
