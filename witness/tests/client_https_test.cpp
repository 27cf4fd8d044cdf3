// HTTPS to a test witness under an authority made here: refused under the system's trusted
// certificates, taken only when the test trusts that authority itself, in process through the
// client's options and in the built program through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "client_witness_double.h"
#include "program_child.h"
#include "witness/client/http.h"
#include "witness/client/refusals.h"
#include "witness/tests/test_ca.h"
#include "witness/tests/witness_service.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;
using testing::WitnessDouble;
using witness::testing::make_test_ca;
using witness::testing::TestCa;
using namespace std::chrono_literals;

class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("witness-https-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(Https, UntrustedCertificateIsRefusedAndTrustComesOnlyFromTheCaFile) {
  const TestCa served = make_test_ca(folder_, "served");
  const TestCa stranger = make_test_ca(folder_, "stranger");
  WitnessDouble w(served.cert, served.key, [](httplib::Server& s) {
    s.Get("/witness/v1/folds/latest", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"day":"2026-01-01"})", "application/json");
    });
  });
  ASSERT_TRUE(w.base().starts_with("https://127.0.0.1:"));
  const std::string url = w.base() + "/witness/v1/folds/latest";

  // The real limits: a loaded test machine can take seconds over a handshake.
  HttpOptions options;

  // The system's trusted certificates do not vouch for it.
  try {
    http_request("GET", url, std::nullopt, MAX_SMALL, {}, options);
    ADD_FAILURE() << "an untrusted certificate was taken";
  } catch (const Unreachable& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot reach " + url + ": ")) << e.what();
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }

  // Nor does another authority given as the only trust, nor the server's own certificate.
  options.ca_file = stranger.ca;
  EXPECT_THROW(http_request("GET", url, std::nullopt, MAX_SMALL, {}, options), Unreachable);
  options.ca_file = stranger.cert;
  EXPECT_THROW(http_request("GET", url, std::nullopt, MAX_SMALL, {}, options), Unreachable);

  // Trusting the authority that signed it lets the same request through.
  options.ca_file = served.ca;
  HttpReply reply = http_request("GET", url, std::nullopt, MAX_SMALL, {}, options);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"day":"2026-01-01"})");
}

// The built program against the test witness service over HTTPS: the variable is set for the
// child alone, and without it the same command cannot reach the witness.
TEST_F(Https, TheBuiltProgramTrustsTheAuthorityThatSslCertFileNames) {
  const TestCa ca = make_test_ca(folder_, "witness");
  witness::testing::WitnessServiceOptions options;
  options.data = folder_ / "data";
  options.tls_cert = ca.cert;
  options.tls_key = ca.key;
  witness::testing::WitnessService service(std::move(options));
  ASSERT_TRUE(service.base().starts_with("https://127.0.0.1:"));
  fs::create_directory(folder_ / "keys");
  fs::permissions(folder_ / "keys", fs::perms::owner_all);
  const std::string key = (folder_ / "keys" / "owner.key").string();
  const witness::testing::ChildStreams streams{folder_ / "out", folder_ / "err", true};
  ASSERT_EQ(
      witness::testing::exit_code(witness::testing::run_child(WITNESS_PROGRAM, {"keygen", "--key", key}, streams)), 0);
  const auto said = [&] {
    std::ifstream out(folder_ / "out"), err(folder_ / "err");
    std::ostringstream all;
    all << out.rdbuf() << err.rdbuf();
    return all.str();
  };
  const std::vector<std::string> pins = {WITNESS_PROGRAM, "pins", "--key", key, "--to", service.base()};

  std::vector<std::string> trusting = {"SSL_CERT_FILE=" + ca.ca};
  trusting.insert(trusting.end(), pins.begin(), pins.end());
  EXPECT_EQ(witness::testing::exit_code(witness::testing::run_child("/usr/bin/env", trusting, streams)), 0) << said();

  std::vector<std::string> untrusting = {"-u", "SSL_CERT_FILE"};
  untrusting.insert(untrusting.end(), pins.begin(), pins.end());
  EXPECT_NE(witness::testing::exit_code(witness::testing::run_child("/usr/bin/env", untrusting, streams)), 0);
  EXPECT_NE(said().find("certificate"), std::string::npos) << said();
}

}  // namespace
}  // namespace witness::client
