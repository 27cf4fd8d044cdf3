#pragma once
// The certificate and signature library (OpenSSL) as the timestamp check needs it: loaded at
// the first check, never at start-up. Tests replace the loader to see a machine without it.
//
// The programs are not linked against the library: it is opened while the program runs, at
// the first check, so that a start of the program (once per agent tool call) does not load
// and relocate it. It stays the system's own shared library, so its security updates reach
// the programs without a rebuild.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string_view>

namespace seal::tsp {

// What the check says when the library cannot be had.
inline constexpr std::string_view NO_CRYPTO_REASON =
    "checking a timestamp needs the certificate and signature library OpenSSL (libcrypto), which is not "
    "installed; install it with the Debian package libssl3 (libssl3t64 on newer releases), then check again";

// Loads the library; true when it can be used.
using CryptoLoader = bool (*)();

// Replaces the loader and gives back the one it replaced; nullptr puts the default back.
CryptoLoader set_crypto_loader(CryptoLoader loader);

// Runs the loader in force.
bool crypto_loaded();

// The library's functions the check calls, each found by its name when the library is loaded.
#define SEAL_TSP_CRYPTO_CALLS(X)  \
  X(OPENSSL_init_crypto)          \
  X(ERR_clear_error)              \
  X(CRYPTO_free)                  \
  X(OPENSSL_sk_num)               \
  X(OPENSSL_sk_value)             \
  X(OPENSSL_sk_pop_free)          \
  X(OBJ_obj2txt)                  \
  X(OBJ_nid2sn)                   \
  X(ASN1_OBJECT_free)             \
  X(ASN1_TIME_to_tm)              \
  X(ASN1_INTEGER_cmp)             \
  X(ASN1_INTEGER_free)            \
  X(ASN1_STRING_get0_data)        \
  X(ASN1_STRING_length)           \
  X(ASN1_STRING_to_UTF8)          \
  X(d2i_ASN1_INTEGER)             \
  X(d2i_X509)                     \
  X(i2d_X509_NAME)                \
  X(X509_free)                    \
  X(X509_check_purpose)           \
  X(X509_get_extension_flags)     \
  X(X509_get_ext_count)           \
  X(X509_get_ext)                 \
  X(X509_get_ext_d2i)             \
  X(X509_EXTENSION_get_critical)  \
  X(X509_EXTENSION_get_object)    \
  X(X509_get0_notBefore)          \
  X(X509_get0_notAfter)           \
  X(X509_get_signature_info)      \
  X(X509_get_subject_name)        \
  X(X509_get_issuer_name)         \
  X(X509_get0_pubkey)             \
  X(X509_verify)                  \
  X(X509_get0_serialNumber)       \
  X(X509_get0_subject_key_id)     \
  X(X509_get_key_usage)           \
  X(X509_get_pathlen)             \
  X(X509_NAME_cmp)                \
  X(X509_NAME_print_ex)           \
  X(X509_NAME_get_index_by_NID)   \
  X(X509_NAME_get_entry)          \
  X(X509_NAME_ENTRY_get_data)     \
  X(EVP_sha1)                     \
  X(EVP_sha256)                   \
  X(EVP_sha384)                   \
  X(EVP_sha512)                   \
  X(EVP_Digest)                   \
  X(EVP_PKEY_get_base_id)         \
  X(EVP_PKEY_CTX_set_rsa_padding) \
  X(EVP_MD_CTX_new)               \
  X(EVP_MD_CTX_free)              \
  X(EVP_DigestVerifyInit)         \
  X(EVP_DigestVerify)             \
  X(BIO_s_mem)                    \
  X(BIO_new)                      \
  X(BIO_ctrl)                     \
  X(BIO_free)

struct CryptoCalls {
#define SEAL_TSP_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  SEAL_TSP_CRYPTO_CALLS(SEAL_TSP_CRYPTO_MEMBER)
#undef SEAL_TSP_CRYPTO_MEMBER
};

// The functions as the library was loaded; only once crypto_loaded() has said true.
const CryptoCalls& crypto();

}  // namespace seal::tsp
