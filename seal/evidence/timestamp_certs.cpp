/*
 * Reads certificates and decides whether one of them signed a timestamp token and leads to a given
 * root. Roots from PEM and certificates from the token become Certificate values, which pair the
 * DER bytes with OpenSSL's parsed form: the bytes tell whether two certificates are the same, the
 * parsed form answers the rest. find_signer picks one from both sets, verify_signer tests the
 * token's signature with its key, and check_chain climbs from it, issuer by issuer, until it meets
 * a root. A broken rule ends in fail, which throws TokenError with the code for that rule.
 */
#include "seal/evidence/timestamp_certs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>

#include "seal/contract/note_key.h"
#include "seal/core/problem_codes.h"
#include "seal/core/quoted.h"
#include "seal/evidence/timestamp_crypto.h"
#include "seal/evidence/timestamp_error.h"

namespace seal::tsp {

// unique_ptr calls this only for a non-null pointer, so a certificate that did not parse needs no
// special care.
void X509Free::operator()(X509* x) const { crypto().X509_free(x); }

namespace {

// This identifier names the key type and no hash, so verify_signer takes the hash from the
// signer's digest algorithm; the identifiers in the two tables below settle the hash themselves.
inline constexpr const char* RSA = "1.2.840.113549.1.1.1";
inline constexpr std::array<std::pair<const char*, const char*>, 3> RSA_WITH{
    {{"1.2.840.113549.1.1.11", "sha256"}, {"1.2.840.113549.1.1.12", "sha384"}, {"1.2.840.113549.1.1.13", "sha512"}}};
inline constexpr std::array<std::pair<const char*, const char*>, 3> ECDSA_WITH{
    {{"1.2.840.10045.4.3.2", "sha256"}, {"1.2.840.10045.4.3.3", "sha384"}, {"1.2.840.10045.4.3.4", "sha512"}}};
inline constexpr const char* EKU_TIME_STAMPING = "1.3.6.1.5.5.7.3.8";
// The certificate extensions this check understands, so they may be critical: basic
// constraints, key usage, extended key usage, subject and authority key identifiers, and
// subject alternative name.
inline constexpr std::array<const char*, 6> KNOWN_EXTENSIONS{"2.5.29.19", "2.5.29.15", "2.5.29.37",
                                                             "2.5.29.14", "2.5.29.35", "2.5.29.17"};

inline constexpr std::string_view PEM_BEGIN = "-----BEGIN CERTIFICATE-----";
inline constexpr std::string_view PEM_END = "-----END CERTIFICATE-----";

// Callers often build the reason with subject_of, which runs before the queue is cleared here.
// Since this never returns, code after a call to it may rely on the tested condition.
[[noreturn]] void fail(const char* code, const std::string& reason) {
  crypto().ERR_clear_error();  // whatever OpenSSL queued on the way is not ours to leave behind
  throw TokenError(code, reason);
}

// Strict Base64 (RFC 4648 alphabet, padding only at the end, no stray bits), read by the
// library's one strict Base64 reader; false for anything else.
bool base64_decode(std::string_view text, std::string& out) {
  // An empty block is refused here, so it never reaches the DER reader as zero bytes.
  if (text.empty()) return false;
  try {
    out = unb64(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A certificate from exactly its DER, or none.
std::unique_ptr<X509, X509Free> parse_certificate(std::string_view der) {
  // d2i_X509 moves p past what it read. If 900 bytes are given and the certificate takes 880, p
  // stops 20 short of the end and the result is dropped, so der and the parsed form always
  // describe the same bytes.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, X509Free> x(crypto().d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (x && p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) x.reset();
  // Purpose -1 asks for no particular use and the result is ignored; the call is made for its side
  // effect, the cached flags that extension_flags reads later.
  if (x) crypto().X509_check_purpose(x.get(), -1, 0);  // reads the extensions once, setting their flags
  crypto().ERR_clear_error();
  return x;
}

// A bit set of EXFLAG_ values. c.x509 must not be null, so callers test the parse first.
std::uint32_t extension_flags(const Certificate& c) { return crypto().X509_get_extension_flags(c.x509.get()); }

// Both flags are needed: basic constraints must be present and must say CA. A certificate without
// that extension, such as an old version 1 root, is not an authority here.
bool is_authority(const Certificate& c) {
  const std::uint32_t flags = extension_flags(c);
  return (flags & EXFLAG_BCONS) != 0 && (flags & EXFLAG_CA) != 0;
}

// The last argument, 1, asks for dotted numbers rather than OpenSSL's names, so the result can be
// compared with the constants above.
std::string oid_text(const ASN1_OBJECT* object) {
  char buffer[256];
  const int n = crypto().OBJ_obj2txt(buffer, sizeof buffer, object, 1);
  if (n <= 0) return "?";
  // OBJ_obj2txt returns the length the full text would need, even when it had to cut it. For a 300
  // character identifier n is 300 but the buffer holds 255 and a terminator, so the length is
  // capped at 255.
  return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// ok tells a real time from a failure, because the value returned on failure is the epoch, itself
// a valid moment.
std::chrono::sys_seconds moment_of(const ASN1_TIME* t, bool& ok) {
  std::tm tm{};
  ok = t != nullptr && crypto().ASN1_TIME_to_tm(t, &tm) == 1;
  if (!ok) return {};
  using namespace std::chrono;
  // std::tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 give January 2024.
  // The sum below stays in UTC and never touches the local time zone.
  const year_month_day date{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                            day{static_cast<unsigned>(tm.tm_mday)}};
  return sys_days(date) + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

// Returns nullptr for any other name, the empty one included; verify_signer depends on that to
// refuse an algorithm it did not match. SHA-1 is here for the older signing certificate attribute,
// which is defined over it.
const EVP_MD* digest_named(std::string_view name) {
  if (name == "sha1") return crypto().EVP_sha1();
  if (name == "sha256") return crypto().EVP_sha256();
  if (name == "sha384") return crypto().EVP_sha384();
  if (name == "sha512") return crypto().EVP_sha512();
  return nullptr;
}

// Extensions readable, and none critical that this check does not understand.
void check_extensions(const Certificate& c) {
  // Comes before the loop because the flag covers extensions OpenSSL failed to decode, which a
  // look at identifiers alone would not show.
  if ((extension_flags(c) & EXFLAG_INVALID) != 0)
    fail(codes::TIMESTAMP_CHAIN, "the certificate for " + subject_of(c) + " has an extension that cannot be read");
  X509* x = c.x509.get();
  for (int i = 0; i < crypto().X509_get_ext_count(x); ++i) {
    X509_EXTENSION* extension = crypto().X509_get_ext(x, i);
    // Extensions that are not critical may be ignored by a reader, so unknown ones pass.
    if (crypto().X509_EXTENSION_get_critical(extension) == 0) continue;
    const std::string id = oid_text(crypto().X509_EXTENSION_get_object(extension));
    if (std::find(KNOWN_EXTENSIONS.begin(), KNOWN_EXTENSIONS.end(), id) == KNOWN_EXTENSIONS.end())
      fail(codes::TIMESTAMP_CHAIN, "the certificate for " + subject_of(c) +
                                       " carries an extension marked critical that this check does not understand (" +
                                       id + ")");
  }
}

// The signer's extended key usage: time stamping alone, marked critical.
void check_time_stamping(const Certificate& signer) {
  // Set by the call below to 1 or 0 when the extension is found once; absent or repeated
  // extensions give a null result and a negative value.
  int critical = -1;
  auto* usage = static_cast<EXTENDED_KEY_USAGE*>(
      crypto().X509_get_ext_d2i(signer.x509.get(), NID_ext_key_usage, &critical, nullptr));
  crypto().ERR_clear_error();
  if (usage == nullptr) fail(codes::TIMESTAMP_CHAIN, "the signer's certificate is not marked for time stamping");
  bool time_stamping = false;
  // The stack's own calls, without the type-checking wrappers the headers inline.
  auto* stack = reinterpret_cast<OPENSSL_STACK*>(usage);
  const int count = crypto().OPENSSL_sk_num(stack);
  for (int i = 0; i < count; ++i)
    if (oid_text(static_cast<const ASN1_OBJECT*>(crypto().OPENSSL_sk_value(stack, i))) == EKU_TIME_STAMPING)
      time_stamping = true;
  // Frees the stack and its objects before the tests below, since fail throws and would otherwise
  // leak them. count was taken earlier for the same reason.
  crypto().OPENSSL_sk_pop_free(stack, reinterpret_cast<OPENSSL_sk_freefunc>(crypto().ASN1_OBJECT_free));
  if (!time_stamping) fail(codes::TIMESTAMP_CHAIN, "the signer's certificate is not marked for time stamping");
  // A certificate for time stamping and one more use gets past the test above but has count 2, and
  // is refused here; so is a single use that is not marked critical.
  if (count != 1 || critical != 1)
    fail(codes::TIMESTAMP_CHAIN,
         "the signer's certificate must be for time stamping alone, and say so as a critical mark");
}

// Both ends are inclusive: a token made in the very second of notBefore or notAfter is accepted.
// The moment is the token's own time, not the present, so a certificate that has since expired can
// still pass.
void check_validity(const Certificate& c, std::chrono::sys_seconds at) {
  bool from_ok = false, to_ok = false;
  const auto from = moment_of(crypto().X509_get0_notBefore(c.x509.get()), from_ok);
  const auto to = moment_of(crypto().X509_get0_notAfter(c.x509.get()), to_ok);
  if (!from_ok || !to_ok || at < from || at > to)
    fail(codes::TIMESTAMP_CHAIN, "the certificate for " + subject_of(c) + " was not valid at the token's time");
}

// Certificates below a root must be signed over SHA-256, SHA-384 or SHA-512.
void check_signature_hash(const Certificate& c) {
  // NID_undef stays in md when the signature scheme names no separate hash, as with Ed25519; such
  // a certificate is refused with the general wording set below.
  int md = NID_undef, pk = NID_undef, bits = 0;
  std::uint32_t flags = 0;
  const bool known = crypto().X509_get_signature_info(c.x509.get(), &md, &pk, &bits, &flags) == 1;
  crypto().ERR_clear_error();
  if (known && (md == NID_sha256 || md == NID_sha384 || md == NID_sha512)) return;
  std::string hash = "no hash this check takes";
  if (known && md != NID_undef) {
    const char* name = crypto().OBJ_nid2sn(md);
    if (name != nullptr) {
      hash = name;
      // OpenSSL's short names are in capitals, so SHA1 becomes sha1, the spelling used in the
      // other messages.
      std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char ch) { return std::tolower(ch); });
    }
  }
  fail(codes::TIMESTAMP_WEAK, "the certificate for " + subject_of(c) + " is signed with " + hash +
                                  ", which no longer pins a certificate down");
}

// The first certificate, roots first, named as the issuer that did sign this one.
const Certificate* issuer_of(const Certificate& c, const std::vector<Certificate>& roots,
                             const std::vector<Certificate>& carried) {
  // The pointer returned points into roots or carried, so those vectors must outlive it and must
  // not grow while it is in use.
  X509* x = c.x509.get();
  for (const auto* group : {&roots, &carried}) {
    for (const Certificate& candidate : *group) {
      // A self-signed certificate matches its own issuer name and key. Without this skip it would
      // be found as its own issuer and check_chain would make no progress.
      if (candidate.der == c.der) continue;
      // The name is only a cheap filter. Two authorities can share a name, for instance after a
      // key change, so the signature below decides and the search goes on when it does not match.
      if (crypto().X509_NAME_cmp(crypto().X509_get_subject_name(candidate.x509.get()),
                                 crypto().X509_get_issuer_name(x)) != 0)
        continue;
      EVP_PKEY* key = crypto().X509_get0_pubkey(candidate.x509.get());
      const bool signed_it = key != nullptr && crypto().X509_verify(x, key) == 1;
      // A failed attempt is normal while searching, so its queued errors are dropped before the
      // next candidate.
      crypto().ERR_clear_error();
      if (signed_it) return &candidate;
    }
  }
  return nullptr;
}

bool same_serial(X509* x, const Element& serial) {
  // Uses the whole element, tag and length included, because d2i_ASN1_INTEGER expects a complete
  // DER integer.
  const auto* p = reinterpret_cast<const unsigned char*>(serial.whole.data());
  ASN1_INTEGER* named = crypto().d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(serial.whole.size()));
  // An unreadable serial leaves named null and counts as no match; freeing null below does
  // nothing.
  const bool same = named != nullptr && crypto().ASN1_INTEGER_cmp(named, crypto().X509_get0_serialNumber(x)) == 0;
  crypto().ASN1_INTEGER_free(named);
  crypto().ERR_clear_error();
  return same;
}

bool same_issuer(X509* x, std::string_view issuer_der) {
  // Starting from null makes i2d_X509_NAME allocate the buffer, which this function then has to
  // free.
  unsigned char* der = nullptr;
  const int n = crypto().i2d_X509_NAME(crypto().X509_get_issuer_name(x), &der);
  // Compares encodings byte for byte, so the same name written with another string type is a
  // different issuer here.
  const bool same = n > 0 && std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(n)) == issuer_der;
  crypto().CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
  return same;
}

}  // namespace

std::vector<Certificate> read_roots(std::string_view pem) {
  std::vector<Certificate> roots;
  std::size_t at = 0;
  // Each pass takes one block, and the search resumes after its END line. A file with no BEGIN
  // line skips the loop and is refused by the empty test at the end.
  while ((at = pem.find(PEM_BEGIN, at)) != std::string_view::npos) {
    const std::size_t body = at + PEM_BEGIN.size();
    const std::size_t end = pem.find(PEM_END, body);
    if (end == std::string_view::npos) fail(codes::TIMESTAMP_ROOTS, "the trusted roots cannot be read as certificates");
    std::string text;
    // PEM breaks its Base64 into lines, while the decoder takes no whitespace, so spaces, tabs and
    // line ends are removed first. Anything else foreign, such as header lines inside the block,
    // makes decoding fail.
    for (char c : pem.substr(body, end - body))
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text.push_back(c);
    std::string der;
    if (!base64_decode(text, der)) fail(codes::TIMESTAMP_ROOTS, "the trusted roots cannot be read as certificates");
    // Run before OpenSSL parses the bytes, so that a DerError's own wording reaches the caller
    // under the roots code.
    try {
      (void)whole_element(der, "a trusted root's certificate");
    } catch (const DerError& e) {
      fail(codes::TIMESTAMP_ROOTS, e.what());
    }
    Certificate root{der, parse_certificate(der)};
    // The null test must come first, since extension_flags uses the parsed certificate. One bad
    // block refuses the whole file rather than being skipped.
    if (!root.x509 || (extension_flags(root) & EXFLAG_INVALID) != 0)
      fail(codes::TIMESTAMP_ROOTS, "the trusted roots cannot be read as certificates");
    if (!is_authority(root))
      fail(codes::TIMESTAMP_ROOTS, "the trusted root " + subject_of(root) +
                                       " is not marked as an authority; give the authority's root, not a signer's "
                                       "certificate");
    roots.push_back(std::move(root));
    at = end + PEM_END.size();
  }
  if (roots.empty()) fail(codes::TIMESTAMP_ROOTS, "no trusted root was given");
  return roots;
}

std::vector<Certificate> read_carried(const std::vector<std::string_view>& ders) {
  std::vector<Certificate> carried;
  for (std::string_view der : ders) {
    // The input is only a view, so the bytes are copied into the Certificate, which can then
    // outlive it.
    Certificate c{std::string(der), parse_certificate(der)};
    if (!c.x509) fail(codes::TIMESTAMP_UNREADABLE, "a certificate in the token cannot be read");
    carried.push_back(std::move(c));
  }
  return carried;
}

const Certificate* find_signer(const SignerInfo& signer, const std::vector<Certificate>& carried,
                               const std::vector<Certificate>& roots) {
  // The order matters when a certificate is in both groups: the carried copy is returned. Looking
  // in the roots as well lets a token omit a signer that was given as a root.
  for (const auto* group : {&carried, &roots}) {
    for (const Certificate& c : *group) {
      X509* x = c.x509.get();
      // A signer is named either by issuer and serial together or by key identifier. A serial
      // alone is not enough, because it is unique only within one issuer.
      if (signer.serial && signer.issuer) {
        if (same_serial(x, *signer.serial) && same_issuer(x, *signer.issuer)) return &c;
      } else if (signer.key_id) {
        const ASN1_OCTET_STRING* id = crypto().X509_get0_subject_key_id(x);
        // A certificate without a subject key identifier cannot match this form of naming.
        if (id == nullptr) continue;
        const std::string_view bytes(reinterpret_cast<const char*>(crypto().ASN1_STRING_get0_data(id)),
                                     static_cast<std::size_t>(crypto().ASN1_STRING_length(id)));
        if (bytes == *signer.key_id) return &c;
      }
    }
  }
  crypto().ERR_clear_error();
  return nullptr;
}

// Returns raw bytes, not hex: 32 for sha256, 48 for sha384. An unknown name is a std::logic_error
// and not a TokenError, since it is a mistake in the calling code rather than in the token.
std::string digest_with(std::string_view hash_name, std::string_view bytes) {
  const EVP_MD* md = digest_named(hash_name);
  if (md == nullptr) throw std::logic_error("no hash named " + std::string(hash_name));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (crypto().EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr) != 1)
    throw std::runtime_error("the hash could not be made");
  return std::string(reinterpret_cast<char*>(out), size);
}

void verify_signer(const Certificate& certificate, const SignerInfo& signer, std::string_view digest_name) {
  EVP_PKEY* key = crypto().X509_get0_pubkey(certificate.x509.get());
  const std::string& algorithm = signer.signature_algorithm;
  // A key OpenSSL cannot read leaves NID_undef, which matches no branch below, so it ends in the
  // same refusal as an unknown algorithm.
  const int type = key != nullptr ? crypto().EVP_PKEY_get_base_id(key) : NID_undef;
  std::string hash;
  // Key type and algorithm must agree. An EC key with an RSA identifier leaves hash empty,
  // digest_named gives nullptr, and the signature is refused before any verification.
  if (type == EVP_PKEY_RSA && algorithm == RSA) hash = digest_name;
  for (const auto& [id, name] : RSA_WITH)
    if (type == EVP_PKEY_RSA && algorithm == id) hash = name;
  for (const auto& [id, name] : ECDSA_WITH)
    if (type == EVP_PKEY_EC && algorithm == id) hash = name;
  const EVP_MD* md = digest_named(hash);
  if (md == nullptr)
    fail(codes::TIMESTAMP_SIGNATURE,
         "the token is signed with an algorithm this check does not take (" + algorithm + ")");

  // The signature covers the signed attributes as a SET: the [0] tag byte becomes 0x31.
  std::string retagged(signer.signed_attributes);
  // Works on a copy because the token's bytes are only viewed. Only the tag changes; length and
  // content stay as signed. signed_attributes must not be empty.
  retagged[0] = static_cast<char>(TAG_SET);
  EVP_MD_CTX* ctx = crypto().EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  // Each step runs only if the one before it succeeded, so the context is freed in one place
  // whatever happens. pctx belongs to ctx and is not freed separately.
  bool good = ctx != nullptr && crypto().EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key) == 1;
  if (good && type == EVP_PKEY_RSA) good = crypto().EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
  good = good && crypto().EVP_DigestVerify(
                     ctx, reinterpret_cast<const unsigned char*>(signer.signature.data()), signer.signature.size(),
                     reinterpret_cast<const unsigned char*>(retagged.data()), retagged.size()) == 1;
  crypto().EVP_MD_CTX_free(ctx);
  crypto().ERR_clear_error();
  if (!good) fail(codes::TIMESTAMP_SIGNATURE, "the signature does not verify under the signer's key");
}

void check_chain(const Certificate& signer, const std::vector<Certificate>& carried,
                 const std::vector<Certificate>& roots, std::chrono::sys_seconds at) {
  check_extensions(signer);
  check_time_stamping(signer);
  // Follows issuers upward. For signer, intermediate and root, the first pass ends at the
  // intermediate, the second at the root, and the third finds the root among roots and returns.
  const Certificate* current = &signer;
  std::size_t count = 0;
  while (true) {
    check_extensions(*current);
    check_validity(*current, at);
    // Only an identical certificate ends the climb, not one with the same name or key. Returning
    // here leaves a root's own signature hash unjudged, because trust in it comes from being
    // given; its extensions and dates were still checked above.
    for (const Certificate& root : roots)
      if (root.der == current->der) return;
    check_signature_hash(*current);
    // Bounds the loop even if carried certificates sign each other in a circle. Eight certificates
    // below a root pass, and the ninth is refused.
    if (++count > MAX_CHAIN) fail(codes::TIMESTAMP_CHAIN, "the chain is longer than any chain needs to be");
    // The first match is final: if the path through it fails, no other issuer is tried.
    const Certificate* issuer = issuer_of(*current, roots, carried);
    if (issuer == nullptr) fail(codes::TIMESTAMP_CHAIN, "the signer's certificate does not lead to a trusted root");
    const std::string who = subject_of(*issuer);
    if (!is_authority(*issuer))
      fail(codes::TIMESTAMP_CHAIN, who + " issued a certificate but is not marked as an authority");
    const std::uint32_t usage = crypto().X509_get_key_usage(issuer->x509.get());
    // UINT32_MAX means the key usage extension is absent. It has every bit set, so the bit test
    // alone would accept it.
    if (usage == UINT32_MAX || (usage & KU_KEY_CERT_SIGN) == 0)
      fail(codes::TIMESTAMP_CHAIN, who + " issued a certificate but its key usage does not allow signing certificates");
    const long path_length = crypto().X509_get_pathlen(issuer->x509.get());
    const std::size_t below = count - 1;  // authorities already below the issuer
    // A path length of -1 means no limit. In a chain of signer, intermediate and root, count is 2
    // at the root and below is 1, so a root with path length 0 is refused while one with 1 passes.
    if (path_length >= 0 && below > static_cast<std::size_t>(path_length))
      fail(codes::TIMESTAMP_CHAIN, who + " allows " + std::to_string(path_length) +
                                       " authorities below it, and this chain has " + std::to_string(below));
    current = issuer;
  }
}

std::string subject_of(const Certificate& certificate) {
  BIO* bio = crypto().BIO_new(crypto().BIO_s_mem());
  if (bio == nullptr) throw std::bad_alloc();
  // Clearing ESC_MSB keeps OpenSSL from escaping bytes above 127, so names in other scripts stay
  // as text until printable handles them.
  const unsigned long flags = (XN_FLAG_RFC2253 & ~static_cast<unsigned long>(ASN1_STRFLGS_ESC_MSB));
  crypto().X509_NAME_print_ex(bio, crypto().X509_get_subject_name(certificate.x509.get()), 0, flags);
  char* data = nullptr;
  const long size = crypto().BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);  // the bytes written
  // data points into the BIO's own memory, so the text is copied before the BIO is freed.
  std::string text(data, size > 0 ? static_cast<std::size_t>(size) : 0);
  crypto().BIO_free(bio);
  crypto().ERR_clear_error();
  return printable(text);
}

std::string name_of(const Certificate& certificate) {
  X509_NAME* subject = crypto().X509_get_subject_name(certificate.x509.get());
  // -1 starts the search before the first entry; starting at 0 would skip that entry.
  const int index = crypto().X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    unsigned char* utf8 = nullptr;
    const int n = crypto().ASN1_STRING_to_UTF8(
        &utf8, crypto().X509_NAME_ENTRY_get_data(crypto().X509_NAME_get_entry(subject, index)));
    // On a negative result nothing was allocated, so there is nothing to free and the whole
    // subject is used instead.
    if (n >= 0) {
      std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
      crypto().CRYPTO_free(utf8, OPENSSL_FILE, OPENSSL_LINE);
      return printable(name);
    }
    crypto().ERR_clear_error();
  }
  return subject_of(certificate);
}

}  // namespace seal::tsp
