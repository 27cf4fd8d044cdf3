// HTTPS to a test witness with a throwaway certificate made here: refused under the
// system's trusted certificates, taken only when the test trusts that certificate itself.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "client_witness_double.h"
#include "witness/client/http.h"
#include "witness/client/refusals.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;
using testing::WitnessDouble;
using namespace std::chrono_literals;

struct CertFiles {
  std::string cert;
  std::string key;
};

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, written as PEM files into the folder.
CertFiles make_certificate(const fs::path& folder, const std::string& name) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::random_device{}() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), subject);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  X509_sign(cert.get(), key.get(), EVP_sha256());

  CertFiles files{(folder / (name + ".crt")).string(), (folder / (name + ".key")).string()};
  FILE* c = std::fopen(files.cert.c_str(), "w");
  PEM_write_X509(c, cert.get());
  std::fclose(c);
  FILE* k = std::fopen(files.key.c_str(), "w");
  PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(k);
  return files;
}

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
  CertFiles served = make_certificate(folder_, "served");
  CertFiles stranger = make_certificate(folder_, "stranger");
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

  // Nor does a different certificate given as the only trust.
  options.ca_file = stranger.cert;
  EXPECT_THROW(http_request("GET", url, std::nullopt, MAX_SMALL, {}, options), Unreachable);

  // Trusting the served certificate itself lets the same request through.
  options.ca_file = served.cert;
  HttpReply reply = http_request("GET", url, std::nullopt, MAX_SMALL, {}, options);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"day":"2026-01-01"})");
}

}  // namespace
}  // namespace witness::client
