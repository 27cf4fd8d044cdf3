/*
 * Builds a short-lived certificate chain with OpenSSL and writes it out as PEM files. A
 * self-signed authority comes first, its key then signs one server certificate, and both
 * certificates and the server's key are written; the authority's private key stays in memory and
 * is freed on return. Extensions go on before signing because the signature covers them. Checked
 * failures become std::runtime_error through need, and the owning pointers free keys and
 * certificates when that happens.
 */
#include "witness/tests/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

namespace witness::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void need(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("the test authority could not ") + what);
}

// The context tells OpenSSL whose keys the value refers to: "hash" is worked out from cert's own
// public key, and "keyid" is taken from issuer, so cert must already have its key set.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  need(ext != nullptr, "make an extension");
  // X509_add_ext stores a copy, so ext is still ours to free; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  need(key != nullptr, "make a key");
  return key;
}

// A certificate of subject common name cn for key, issued by issuer (itself when null).
Cert new_cert(const char* cn, EVP_PKEY* key, X509* issuer) {
  Cert cert(X509_new(), &X509_free);
  need(cert != nullptr, "make a certificate");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // The mask keeps 31 bits, so the serial number is never negative.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::random_device{}() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
  return cert;
}

void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  need(file != nullptr, "open a file");
  const int written = write(file);
  // fclose is tested first, so the file is closed even when the write failed. Its result counts
  // too, as buffered bytes may reach the file only then.
  need(std::fclose(file) == 0 && written == 1, "write a file");
}

}  // namespace

TestCa make_test_ca(const std::filesystem::path& folder, const std::string& name) {
  const Key ca_key = new_key();
  const Cert ca = new_cert(("test authority " + name).c_str(), ca_key.get(), nullptr);
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server certificate's authority key identifier is copied from this one, so it must be
  // present before that is added.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  need(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign its own certificate");

  const Key server_key = new_key();
  const Cert server = new_cert("127.0.0.1", server_key.get(), ca.get());
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Clients that connect by address match it against an IP entry here, not against the common
  // name.
  add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  need(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign the server's certificate");

  TestCa files{(folder / (name + "-ca.crt")).string(), (folder / (name + ".crt")).string(),
               (folder / (name + ".key")).string()};
  write_pem(files.ca, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  write_pem(files.cert, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
  // The null cipher writes the key unencrypted, so a server can load it without a passphrase.
  write_pem(files.key,
            [&](FILE* f) { return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return files;
}

}  // namespace witness::testing
