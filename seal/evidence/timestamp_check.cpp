/*
 * Judges one timestamp token by a fixed run of tests, each of which throws on failure, so the
 * first broken rule decides the code. check compares the imprint and nonce with what the caller
 * gave, then ties the signed attributes to the timestamp and to one certificate, and last tests
 * that certificate's signature and its chain. These links depend on each other: the signature
 * covers only the attributes, and the attributes carry the digest of the timestamp. Checked is
 * filled only after all of them hold.
 */
#include "seal/evidence/timestamp_check.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/evidence/timestamp_certs.h"

namespace seal::tsp {
namespace {

// Kept apart from the accepted hashes so that a token using it is reported as weak rather than
// unreadable.
inline constexpr const char* SHA1 = "1.3.14.3.2.26";
// The hashes accepted for the imprint, the signer's digest and the signing certificate.
inline constexpr std::array<std::pair<const char*, const char*>, 3> HASHES{
    {{"2.16.840.1.101.3.4.2.1", "sha256"}, {"2.16.840.1.101.3.4.2.2", "sha384"}, {"2.16.840.1.101.3.4.2.3", "sha512"}}};

// The name of an accepted hash; TIMESTAMP_WEAK for SHA-1 and TIMESTAMP_UNREADABLE for any
// other, naming what uses it.
std::string hash_named(const std::string& oid, const std::string& what) {
  if (oid == SHA1) throw TokenError(codes::TIMESTAMP_WEAK, what + " uses SHA-1, which no longer pins data down");
  for (const auto& [id, name] : HASHES)
    if (oid == id) return name;
  throw TokenError(codes::TIMESTAMP_UNREADABLE, what + " uses a hash this check does not know (" + oid + ")");
}

// Gives the reasons about signed attributes and the signer one code, so callers see them as a
// signature failure.
[[noreturn]] void signature_fails(const std::string& reason) { throw TokenError(codes::TIMESTAMP_SIGNATURE, reason); }

// The one value of an attribute, when the attribute is there.
const Element* value_of(const SignerInfo& signer, const char* type) {
  // front needs at least one value. check refuses attributes without exactly one before it calls
  // this, so that loop must stay ahead of any use.
  const Attribute* a = find_attribute(signer, type);
  return a == nullptr ? nullptr : &a->values.front();
}

// The signing certificate attribute must name the signer's certificate by its hash: version
// 2 when present, else the older SHA-1 form. Only the first entry is compared.
void check_signing_certificate(const SignerInfo& signer, const Certificate& certificate) {
  const Element* v2 = value_of(signer, ATTR_SIGNING_CERT_V2);
  const Element* v1 = value_of(signer, ATTR_SIGNING_CERT);
  if (v2 == nullptr && v1 == nullptr) signature_fails("the signed attributes do not name the signer's certificate");
  const auto missing = [] {
    throw TokenError(codes::TIMESTAMP_UNREADABLE, "the signing certificate attribute is missing a part");
  };
  // The older attribute has no field for a hash and always means SHA-1, so this stands unless
  // version 2 is present.
  std::string hash_name = "sha1";
  std::string_view named;
  try {
    const Element& value = v2 != nullptr ? *v2 : *v1;
    expect_tag(value, TAG_SEQUENCE, "the signing certificate");
    DerReader reader(value.content);
    if (reader.at_end()) missing();
    const Element list = reader.next();
    expect_tag(list, TAG_SEQUENCE, "the signing certificate's list");
    DerReader entries(list.content);
    if (entries.at_end()) missing();
    const Element entry = entries.next();
    expect_tag(entry, TAG_SEQUENCE, "the signing certificate's entry");
    DerReader parts(entry.content);
    if (parts.at_end()) missing();
    Element first = parts.next();
    // In version 2 the hash algorithm is optional. An entry that starts with a SEQUENCE names it,
    // and the hash value is the next part; an entry that starts with the hash value itself means
    // SHA-256.
    if (v2 != nullptr) {
      hash_name = "sha256";  // the default when the entry starts with the hash itself
      if (first.tag == TAG_SEQUENCE) {
        hash_name = hash_named(algorithm_of(first), "the signing certificate's hash");
        if (parts.at_end()) missing();
        first = parts.next();
      }
    }
    named = bytes_of(first);
  } catch (const DerError& e) {
    throw TokenError(codes::TIMESTAMP_UNREADABLE, e.what());
  }
  // The hash covers the certificate's complete DER, so another certificate with the same key and
  // name does not pass.
  if (digest_with(hash_name, certificate.der) != named)
    signature_fails("the signed attributes name another certificate than the signer's");
}

}  // namespace

std::string Checked::line() const {
  using namespace std::chrono;
  // floor rounds down for times before 1970 too, so the time of day left over is never negative.
  const sys_days day = floor<days>(gen_time);
  const year_month_day date(day);
  const hh_mm_ss time(gen_time - day);
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return "timestamp by " + signer + " at " + when + ", serial " + serial + ", over " + hash_name + " " +
         to_hex(reinterpret_cast<const std::uint8_t*>(hashed.data()), hashed.size());
}

Checked check(std::string_view token_bytes, std::string_view roots_pem, const Covered& covered,
              const std::optional<std::string>& nonce) {
  // Comes first because the later steps need OpenSSL; without it the caller gets a code of its own
  // instead of a failure partway.
  if (!crypto_loaded()) throw TokenError(codes::TIMESTAMP_NO_CRYPTO, std::string(NO_CRYPTO_REASON));
  // Equal answers mean both were given or neither, and each is a caller's mistake, not a fault of
  // the token.
  if (covered.data.has_value() == covered.digest.has_value())
    throw std::invalid_argument("give the data or its digest, one of them");
  // Converted before the token is read, so a malformed nonce is reported as the caller's error
  // whatever the token holds.
  const std::optional<std::string> nonce_sent = nonce ? std::optional(integer_from_decimal(*nonce)) : std::nullopt;

  const Token token = read_token(token_bytes);
  const TstInfo& info = token.info;
  const SignerInfo& signer = token.signer;

  const std::string hash_name = hash_named(info.hash_algorithm, "the message imprint");
  // A given digest is compared as raw bytes and must have been made with the hash the token names:
  // a SHA-256 digest never equals a SHA-512 imprint.
  const std::string expected = covered.data ? digest_with(hash_name, *covered.data) : std::string(*covered.digest);
  if (expected != info.hashed)
    throw TokenError(codes::TIMESTAMP_IMPRINT, "the token is over another " + hash_name + " than the data's");

  // Without a sent nonce this is skipped, and one found in the token is not an error; it is only
  // reported in the result.
  if (nonce_sent) {
    if (!info.nonce) throw TokenError(codes::TIMESTAMP_NONCE, "the token carries no nonce, and one was sent");
    // The token's integer is brought to its shortest form so that the comparison is of numbers and
    // not of how they were padded.
    if (shortest_integer(*info.nonce) != *nonce_sent)
      throw TokenError(codes::TIMESTAMP_NONCE, "the token's nonce is not the one that was sent");
  }

  // An absent attribute passes here; whether it is required is settled where it is used.
  for (const char* type : {ATTR_CONTENT_TYPE, ATTR_MESSAGE_DIGEST, ATTR_SIGNING_CERT, ATTR_SIGNING_CERT_V2}) {
    const Attribute* a = find_attribute(signer, type);
    if (a != nullptr && a->values.size() != 1)
      throw TokenError(codes::TIMESTAMP_UNREADABLE, "the signed attribute " + std::string(type) + " holds " +
                                                        std::to_string(a->values.size()) +
                                                        " values where the form has one");
  }

  const Element* content_type = value_of(signer, ATTR_CONTENT_TYPE);
  bool names_timestamp = false;
  // Another tag leaves names_timestamp false and counts as a signature failure, while an
  // identifier that cannot be decoded is reported as unreadable.
  if (content_type != nullptr && content_type->tag == TAG_OID) {
    try {
      names_timestamp = oid_of(*content_type) == TST_INFO;
    } catch (const DerError& e) {
      throw TokenError(codes::TIMESTAMP_UNREADABLE, e.what());
    }
  }
  if (!names_timestamp) signature_fails("the signed attributes do not name a timestamp as their content");

  const std::string digest_name = hash_named(signer.digest_algorithm, "the signer's digest");
  // This ties the signature to the timestamp: the signature covers the attributes alone, so
  // without this comparison the time and imprint could differ from what was signed.
  const Element* message_digest = value_of(signer, ATTR_MESSAGE_DIGEST);
  if (message_digest == nullptr || message_digest->tag != TAG_OCTET_STRING ||
      message_digest->content != digest_with(digest_name, token.info_der))
    signature_fails("the signed attributes do not carry the timestamp's digest");

  // Both vectors must stay alive and unchanged to the end, because certificate points into one of
  // them.
  const std::vector<Certificate> roots = read_roots(roots_pem);
  const std::vector<Certificate> carried = read_carried(token.certificates);
  const Certificate* certificate = find_signer(signer, carried, roots);
  if (certificate == nullptr) signature_fails("the token does not carry the certificate of its signer");
  // Confirms the choice by hash, since issuer and serial or a key identifier are only labels that
  // another certificate could also bear.
  check_signing_certificate(signer, *certificate);
  verify_signer(*certificate, signer, digest_name);
  // Uses the token's own time, which the signature verified just above covers through the message
  // digest.
  check_chain(*certificate, carried, roots, info.gen_time);

  Checked checked;
  checked.gen_time = info.gen_time;
  checked.serial = decimal_of(info.serial);
  checked.policy = info.policy;
  checked.hash_name = hash_name;
  checked.hashed = std::string(info.hashed);
  if (info.nonce) checked.nonce = decimal_of(*info.nonce);
  checked.signer = name_of(*certificate);
  return checked;
}

}  // namespace seal::tsp
