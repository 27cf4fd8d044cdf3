// Timestamp tokens from a real authority (openssl ts, with the test authority that
// timestamp_fixtures.py makes), and tokens spoiled from them, through the whole check.
#include "seal/evidence/timestamp_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"

namespace seal::tsp {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(SEAL_TEST_SOURCE_DIR) + "/data/timestamp/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + name);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

const std::string& data() {
  static const std::string bytes = fixture("data.txt");
  return bytes;
}

Covered over_data() { return Covered{.data = data(), .digest = std::nullopt}; }

// The code and reason a check ends in, or "OK <line>".
std::string outcome(const std::string& token, const std::string& roots, const Covered& covered = over_data(),
                    const std::optional<std::string>& nonce = std::nullopt) {
  try {
    return "OK " + check(token, roots, covered, nonce).line();
  } catch (const TokenError& e) {
    return e.line();
  }
}

// A loader that finds no library, for as long as it lives.
class NoCrypto {
 public:
  NoCrypto() : before_(set_crypto_loader([] { return false; })) {}
  ~NoCrypto() { set_crypto_loader(before_); }

 private:
  CryptoLoader before_;
};

TEST(TimestampCheck, GoodTokensCheckToTheLineWorkedOutFromTheirDer) {
  std::istringstream lines(fixture("expected.txt"));
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto bar = line.find(" | ");
    std::istringstream names(line.substr(0, bar));
    std::string token, roots = "roots.pem";
    names >> token >> roots;
    if (roots.empty()) roots = "roots.pem";
    EXPECT_EQ(outcome(fixture(token), fixture(roots)), "OK " + line.substr(bar + 3)) << token;
    ++checked;
  }
  EXPECT_GE(checked, 9);
}

TEST(TimestampCheck, AGoodTokenSaysWhatItCovers) {
  const std::string token = fixture("good-rsa-sha256.tsr");
  const Checked c = check(token, fixture("roots.pem"), over_data());
  EXPECT_EQ(c.signer, "Pelorin Test TSA RSA");
  EXPECT_EQ(c.serial, "1");
  EXPECT_EQ(c.policy, "1.3.6.1.4.1.55555.2.1");
  EXPECT_EQ(c.hash_name, "sha256");
  EXPECT_EQ(to_hex(reinterpret_cast<const std::uint8_t*>(c.hashed.data()), c.hashed.size()), sha256_hex(data()));
  EXPECT_EQ(c.nonce, fixture("good-rsa-sha256.nonce"));

  // The same token bare checks the same; so does its digest in place of the data.
  const Checked bare = check(fixture("good-rsa-sha256.tst"), fixture("roots.pem"), over_data());
  EXPECT_EQ(bare.line(), c.line());
  EXPECT_EQ(bare.nonce, c.nonce);
  const std::string digest(reinterpret_cast<const char*>(sha256(data()).data()), 32);
  EXPECT_EQ(check(token, fixture("roots.pem"), Covered{.data = std::nullopt, .digest = digest}).line(), c.line());
  // The nonce the request sent, written any way a whole number is written.
  EXPECT_EQ(check(token, fixture("roots.pem"), over_data(), "000" + *c.nonce).line(), c.line());
}

struct Spoiled {
  const char* token;
  const char* roots;
  const char* code;
  std::string reason;
  std::optional<std::string> nonce = std::nullopt;
};

// One row at least for every code of the timestamp group this check raises.
TEST(TimestampCheck, SpoiledTokensFailWithTheirCode) {
  const std::string rsa = "CN=Pelorin Test TSA RSA,O=Pelorin Test";
  const std::vector<Spoiled> rows = {
      {"attribute-two-values.tsr", "roots.pem", codes::TIMESTAMP_UNREADABLE,
       "the signed attribute 1.2.840.113549.1.9.3 holds 2 values where the form has one"},
      {"info-extension-critical.tsr", "roots.pem", codes::TIMESTAMP_UNREADABLE,
       "the timestamp's info carries an extension marked critical that this check does not understand "
       "(1.3.6.1.4.1.55555.3)"},
      {"attribute-twice.tsr", "roots.pem", codes::TIMESTAMP_UNREADABLE, "a signed attribute is given twice"},
      {"certificate-unreadable.tsr", "roots.pem", codes::TIMESTAMP_UNREADABLE,
       "a certificate in the token cannot be read"},
      {"certificate-not-sequence.tsr", "roots.pem", codes::TIMESTAMP_UNREADABLE,
       "the token's certificates hold bytes that are not a certificate"},
      {"status-2.tsr", "roots.pem", codes::TIMESTAMP_STATUS, "the authority did not grant this token (status 2)"},
      {"flip-imprint.tsr", "roots.pem", codes::TIMESTAMP_IMPRINT, "the token is over another sha256 than the data's"},
      {"good-rsa-sha256.tsr", "roots.pem", codes::TIMESTAMP_NONCE, "the token's nonce is not the one that was sent",
       "12345"},
      {"good-rsa-sha512-v1.tsr", "roots.pem", codes::TIMESTAMP_NONCE, "the token carries no nonce, and one was sent",
       "1"},
      {"flip-signature.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the signature does not verify under the signer's key"},
      {"flip-message-digest.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the signed attributes do not carry the timestamp's digest"},
      {"flip-signing-certificate.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the signed attributes name another certificate than the signer's"},
      {"other-certificate-same-key.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the signed attributes name another certificate than the signer's"},
      {"no-signing-certificate.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the signed attributes do not name the signer's certificate"},
      {"content-type-data.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the signed attributes do not name a timestamp as their content"},
      {"signature-algorithm-mismatch.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the token is signed with an algorithm this check does not take (1.2.840.10045.4.3.2)"},
      {"no-certificates.tsr", "roots.pem", codes::TIMESTAMP_SIGNATURE,
       "the token does not carry the certificate of its signer"},
      {"eku-noncritical.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "the signer's certificate must be for time stamping alone, and say so as a critical mark"},
      {"eku-two-purposes.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "the signer's certificate must be for time stamping alone, and say so as a critical mark"},
      {"eku-missing.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "the signer's certificate is not marked for time stamping"},
      {"dated-after-signer.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "the certificate for " + rsa + " was not valid at the token's time"},
      {"dated-before-signer.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "the certificate for " + rsa + " was not valid at the token's time"},
      {"chain-of-9.tsr", "roots.pem", codes::TIMESTAMP_CHAIN, "the chain is longer than any chain needs to be"},
      {"good-rsa-sha256.tsr", "root-pathlen0.pem", codes::TIMESTAMP_CHAIN,
       "the signer's certificate does not lead to a trusted root"},
      {"pathlen0-deep.tsr", "root-pathlen0.pem", codes::TIMESTAMP_CHAIN,
       "CN=Pelorin Test Root Pathlen 0,O=Pelorin Test allows 0 authorities below it, and this chain has 1"},
      {"issuer-not-authority.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "CN=Pelorin Test Bad Issuer ca_not_ca,O=Pelorin Test issued a certificate but is not marked as an authority"},
      {"issuer-no-certsign.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "CN=Pelorin Test Bad Issuer ca_no_certsign,O=Pelorin Test issued a certificate but its key usage does not "
       "allow signing certificates"},
      {"unknown-critical-extension.tsr", "roots.pem", codes::TIMESTAMP_CHAIN,
       "the certificate for CN=Pelorin Test Bad Issuer ca_unknown_critical,O=Pelorin Test carries an extension "
       "marked critical that this check does not understand (1.3.6.1.4.1.55555.1)"},
      {"sha1-imprint.tsr", "roots.pem", codes::TIMESTAMP_WEAK,
       "the message imprint uses SHA-1, which no longer pins data down"},
      {"sha1-signer-digest.tsr", "roots.pem", codes::TIMESTAMP_WEAK,
       "the signer's digest uses SHA-1, which no longer pins data down"},
      {"signing-certificate-sha1.tsr", "roots.pem", codes::TIMESTAMP_WEAK,
       "the signing certificate's hash uses SHA-1, which no longer pins data down"},
      {"sha1-intermediate.tsr", "roots.pem", codes::TIMESTAMP_WEAK,
       "the certificate for CN=Pelorin Test Intermediate SHA-1,O=Pelorin Test is signed with sha1, which no longer "
       "pins a certificate down"},
      {"good-rsa-sha256.tsr", "signer-only.pem", codes::TIMESTAMP_ROOTS,
       "the trusted root " + rsa +
           " is not marked as an authority; give the authority's root, not a signer's "
           "certificate"},
  };
  std::set<std::string> reached;
  for (const Spoiled& row : rows) {
    EXPECT_EQ(outcome(fixture(row.token), fixture(row.roots), over_data(), row.nonce),
              std::string(row.code) + ": " + row.reason)
        << row.token;
    reached.insert(row.code);
  }
  {
    const NoCrypto absent;
    const std::string line = outcome(fixture("good-rsa-sha256.tsr"), fixture("roots.pem"));
    EXPECT_EQ(line, std::string("TIMESTAMP_NO_CRYPTO: ") + std::string(NO_CRYPTO_REASON));
    EXPECT_NE(line.find("libssl3"), std::string::npos);
    reached.insert(codes::TIMESTAMP_NO_CRYPTO);
  }
  EXPECT_EQ(outcome(fixture("good-rsa-sha256.tsr"), fixture("roots.pem")).substr(0, 3), "OK ");

  // Every code of the group but the bundle's own, which only a bundle's check raises.
  for (std::string_view code : TIMESTAMP_CODES) {
    if (code != codes::TIMESTAMP_PAST_HEAD) {
      EXPECT_TRUE(reached.count(std::string(code))) << code;
    }
  }
}

TEST(TimestampCheck, TheChainCountsEightBelowARootAtMost) {
  // Eight intermediates and the signer are nine below the root; with the first intermediate
  // trusted as well, the same chain has eight below a root and checks.
  const std::string token = fixture("chain-of-9.tsr");
  EXPECT_EQ(outcome(token, fixture("roots.pem")), "TIMESTAMP_CHAIN: the chain is longer than any chain needs to be");
  EXPECT_EQ(outcome(token, fixture("roots-with-long1.pem")).substr(0, 3), "OK ");
}

TEST(TimestampCheck, ImprintsAreComparedWithTheHashTheTokenNames) {
  const std::string token = fixture("good-ec-sha384.tsr");
  const std::string sha256_digest(reinterpret_cast<const char*>(sha256(data()).data()), 32);
  EXPECT_EQ(outcome(token, fixture("roots.pem"), Covered{.data = std::nullopt, .digest = sha256_digest}),
            "TIMESTAMP_IMPRINT: the token is over another sha384 than the data's");
  EXPECT_EQ(outcome(token, fixture("roots.pem"), Covered{.data = data() + "x", .digest = std::nullopt}),
            "TIMESTAMP_IMPRINT: the token is over another sha384 than the data's");
  // A SHA-1 imprint is weak before any data is compared.
  EXPECT_EQ(outcome(fixture("sha1-imprint.tsr"), fixture("roots.pem"), Covered{.data = "", .digest = std::nullopt}),
            "TIMESTAMP_WEAK: the message imprint uses SHA-1, which no longer pins data down");
}

TEST(TimestampCheck, TheDataOrItsDigestOneOfThem) {
  const std::string token = fixture("good-rsa-sha256.tsr"), roots = fixture("roots.pem");
  for (const Covered& covered : {Covered{}, Covered{.data = "a", .digest = "b"}}) {
    try {
      (void)check(token, roots, covered);
      ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "give the data or its digest, one of them");
    }
  }
  // Without the library, that is said first.
  const NoCrypto absent;
  EXPECT_THROW((void)check(token, roots, Covered{}), TokenError);
}

TEST(TimestampCheck, MalformedBytesAreUnreadable) {
  const std::string good = fixture("good-rsa-sha256.tsr"), roots = fixture("roots.pem");
  auto unreadable = [&](const std::string& token) {
    const std::string line = outcome(token, roots);
    const std::string prefix = "TIMESTAMP_UNREADABLE: ";
    return line.starts_with(prefix) ? line.substr(prefix.size()) : "not unreadable: " + line;
  };
  EXPECT_EQ(unreadable(good + '\0'), "bytes follow the end of the token");
  EXPECT_EQ(unreadable(good.substr(0, good.size() - 1)), "an element runs past the end of the token");
  EXPECT_EQ(unreadable(std::string("\x30\x81\x05\x02\x01\x00\x30\x00", 8)),
            "an element's length is not in its shortest form");
  EXPECT_EQ(unreadable(std::string("\x30\x80\x00\x00", 4)), "the token uses an indefinite length");
  EXPECT_EQ(unreadable(std::string("\x30\x00", 2)), "a part the token's form requires is missing");
  EXPECT_EQ(unreadable(std::string("\x04\x00", 2)), "the token is not where the token's form puts it");
  EXPECT_EQ(unreadable(std::string("\x30\x03\x06\x01\x2A", 5)), "the token is not signed data");
  EXPECT_EQ(unreadable(std::string("\x30\x05\x30\x03\x02\x01\x00", 7)), "the reply holds no token");
  EXPECT_EQ(unreadable(std::string(MAX_TOKEN + 1, '\x30')), "the token is larger than any token needs to be");

  // A reply whose token is followed by more, and a status no real reply has.
  const std::string reply_body = good.substr(4);  // the reply is 0x30 0x82 <two length bytes> ...
  ASSERT_EQ(static_cast<unsigned char>(good[1]), 0x82);
  std::string longer = reply_body + std::string("\x05\x00", 2);
  const std::size_t n = longer.size();
  EXPECT_EQ(unreadable(std::string("\x30\x82", 2) + static_cast<char>(n >> 8) + static_cast<char>(n & 0xFF) + longer),
            "bytes follow the token inside the reply");
}

TEST(TimestampCheck, TrustedRootsAreReadStrictly) {
  const std::string token = fixture("good-rsa-sha256.tsr");
  const std::string root_pem = fixture("roots.pem");
  const std::size_t begin = root_pem.find("-----BEGIN CERTIFICATE-----");
  const std::size_t end = root_pem.find("-----END CERTIFICATE-----") + 25;
  const std::string block = root_pem.substr(begin, end - begin);
  auto roots = [&](const std::string& pem) { return outcome(token, pem); };

  EXPECT_EQ(roots(""), "TIMESTAMP_ROOTS: no trusted root was given");
  EXPECT_EQ(roots("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
            "TIMESTAMP_ROOTS: no trusted root was given");
  EXPECT_EQ(roots("-----BEGIN CERTIFICATE-----\nAAAA\n"),
            "TIMESTAMP_ROOTS: the trusted roots cannot be read as certificates");
  EXPECT_EQ(roots("-----BEGIN CERTIFICATE-----\nAA!A\n-----END CERTIFICATE-----\n"),
            "TIMESTAMP_ROOTS: the trusted roots cannot be read as certificates");
  EXPECT_EQ(roots("-----BEGIN CERTIFICATE-----\nAAB=\n-----END CERTIFICATE-----\n"),  // stray bits
            "TIMESTAMP_ROOTS: the trusted roots cannot be read as certificates");
  // "BAA=" is the element 04 00: read whole, but no certificate.
  EXPECT_EQ(roots("-----BEGIN CERTIFICATE-----\nBAA=\n-----END CERTIFICATE-----\n"),
            "TIMESTAMP_ROOTS: the trusted roots cannot be read as certificates");
  // "BAAA" is 04 00 00: a byte after the element.
  EXPECT_EQ(roots("-----BEGIN CERTIFICATE-----\nBAAA\n-----END CERTIFICATE-----\n"),
            "TIMESTAMP_ROOTS: bytes follow the end of a trusted root's certificate");
  EXPECT_EQ(roots("-----BEGIN CERTIFICATE-----\nMIA=\n-----END CERTIFICATE-----\n"),
            "TIMESTAMP_ROOTS: the token uses an indefinite length");
  // Text around the blocks is passed over, white space inside them too, and a root given
  // twice or beside an unrelated block still reads.
  std::string spaced = block;
  for (std::size_t i = 40; i < spaced.size() - 40; i += 50) spaced.insert(i, " \t");
  EXPECT_EQ(roots("before\n" + spaced + "\nbetween\n" + block + "\nafter").substr(0, 3), "OK ");
  EXPECT_EQ(roots(fixture("root-pathlen0.pem") + block).substr(0, 3), "OK ");
}

}  // namespace
}  // namespace seal::tsp
