#pragma once
// The certificates of a timestamp check, through OpenSSL: the trusted roots read from PEM,
// the certificates a token carries, finding the signer's, its signature over the signed
// attributes, and the chain from the signer to a trusted root.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seal/evidence/timestamp_token.h"

typedef struct x509_st X509;

namespace seal::tsp {

// The most certificates below a trusted root in a chain.
inline constexpr std::size_t MAX_CHAIN = 8;

struct X509Free {
  void operator()(X509* x) const;
};

struct Certificate {
  std::string der;
  std::unique_ptr<X509, X509Free> x509;
};

// Every CERTIFICATE block of a PEM file (text outside the blocks is ignored), each an
// authority. TokenError TIMESTAMP_ROOTS for none, a block that does not read, or a root not
// marked as an authority.
std::vector<Certificate> read_roots(std::string_view pem);

// The certificates a token carries; TokenError TIMESTAMP_UNREADABLE for one that does not
// read as a certificate.
std::vector<Certificate> read_carried(const std::vector<std::string_view>& ders);

// The signer's certificate among the carried ones first, then the roots; nullptr for none.
const Certificate* find_signer(const SignerInfo& signer, const std::vector<Certificate>& carried,
                               const std::vector<Certificate>& roots);

// The hash of bytes with "sha1", "sha256", "sha384" or "sha512".
std::string digest_with(std::string_view hash_name, std::string_view bytes);

// The signature over the signed attributes, made by the certificate's key. digest_name is
// the hash of the signer's digest algorithm. TokenError TIMESTAMP_SIGNATURE when it is not
// good or its algorithm is not one this check takes.
void verify_signer(const Certificate& certificate, const SignerInfo& signer, std::string_view digest_name);

// The chain from the signer's certificate up to a trusted root, judged at the token's time.
// TokenError TIMESTAMP_CHAIN, or TIMESTAMP_WEAK for a certificate signed with a weak hash.
void check_chain(const Certificate& signer, const std::vector<Certificate>& carried,
                 const std::vector<Certificate>& roots, std::chrono::sys_seconds at);

// The certificate's subject in RFC 4514 form, every character that does not print escaped.
std::string subject_of(const Certificate& certificate);
// The subject's first common name, else the whole subject.
std::string name_of(const Certificate& certificate);

}  // namespace seal::tsp
