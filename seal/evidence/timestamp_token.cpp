/*
 * Reads a timestamp token from the outside in and fills a Token whose views point into the given
 * bytes. read_token() limits the size, unwraps a reply if there is one and passes the signed data
 * to read_signed_data(), which collects the certificates and then calls read_signer() and
 * read_info(). The helpers may throw DerError or TokenError, because read_token() turns the first
 * into the second. No signature or hash is verified here, so a Token that was read successfully is
 * well formed and no more.
 */
#include "seal/evidence/timestamp_token.h"

#include <set>

#include "seal/core/problem_codes.h"
#include "seal/evidence/timestamp_error.h"

namespace seal::tsp {
namespace {

[[noreturn]] void unreadable(const std::string& reason) { throw TokenError(codes::TIMESTAMP_UNREADABLE, reason); }

const std::string MISSING = "a part the token's form requires is missing";

// The next element of a part, which the form requires.
Element required(DerReader& reader) {
  if (reader.at_end()) unreadable(MISSING);
  return reader.next();
}

// Statuses are small numbers; one longer than this is no status at all.
constexpr std::size_t MAX_STATUS_BYTES = 8;

// A reply: its status, then exactly the token. Gives the token's bytes.
std::string_view token_in_reply(const Element& reply) {
  DerReader reader(reply.content);
  const Element status_info = required(reader);
  expect_tag(status_info, TAG_SEQUENCE, "the token");
  DerReader status_reader(status_info.content);
  const std::string_view status = integer_of(required(status_reader));
  // The length is limited before shortening, so a small status padded to nine bytes is refused
  // too, and decimal_of() below gets short input.
  if (status.size() > MAX_STATUS_BYTES) throw DerError("a number is not where the token's form puts it");
  const std::string_view shortest = shortest_integer(status);
  // 0 is granted and 1 is granted with modifications; both come with a token. This is judged
  // before looking for the token, so a refusal that carries none is reported as a status and not
  // as an unreadable reply.
  if (!(shortest.size() == 1 && (shortest[0] == 0 || shortest[0] == 1)))
    throw TokenError(codes::TIMESTAMP_STATUS,
                     "the authority did not grant this token (status " + decimal_of(status) + ")");
  if (reader.at_end()) unreadable("the reply holds no token");
  const Element token = reader.next();
  expect_tag(token, TAG_SEQUENCE, "the token in the reply");
  if (!reader.at_end()) unreadable("bytes follow the token inside the reply");
  // The whole element is returned, header included, because read_token() parses it again as an
  // element.
  return token.whole;
}

void read_info(std::string_view der, TstInfo& info) {
  const Element whole = whole_element(der, "the timestamp's info");
  expect_tag(whole, TAG_SEQUENCE, "the timestamp's info");
  DerReader reader(whole.content);
  const std::string_view version = integer_of(required(reader));
  const std::string_view v = shortest_integer(version);
  // The shortened form is compared, so a version padded as 00 01 also counts as 1.
  if (!(v.size() == 1 && v[0] == 1)) unreadable("the timestamp's info is not of version 1");
  info.policy = oid_of(required(reader));

  const Element imprint = required(reader);
  expect_tag(imprint, TAG_SEQUENCE, "the message imprint");
  const std::vector<Element> imprint_parts = elements_of(imprint.content);
  if (imprint_parts.size() != 2 || imprint_parts[0].tag != TAG_SEQUENCE || imprint_parts[1].tag != TAG_OCTET_STRING)
    unreadable("the message imprint is not a hash function and a hash");
  info.hash_algorithm = algorithm_of(imprint_parts[0]);
  info.hashed = bytes_of(imprint_parts[1]);

  info.serial = integer_of(required(reader));
  info.gen_time = time_of(required(reader));

  // The optional parts, each at most once and in this order.
  static constexpr std::uint8_t ORDER[] = {TAG_SEQUENCE, TAG_BOOLEAN, TAG_INTEGER, TAG_CONTEXT_0, TAG_CONTEXT_1};
  // The search for each part starts just past the last one matched. A nonce as the first part
  // moves from rank 0 to 2 and sets next_rank to 3; a BOOLEAN or a second INTEGER after it then
  // runs off the end of ORDER and is refused.
  std::size_t next_rank = 0;
  while (!reader.at_end()) {
    const Element part = reader.next();
    std::size_t rank = next_rank;
    while (rank < std::size(ORDER) && ORDER[rank] != part.tag) ++rank;
    if (rank == std::size(ORDER)) unreadable("the timestamp's info has a part out of place or unknown");
    next_rank = rank + 1;
    // Parts with the other tags in ORDER are checked for their place only; their contents are not
    // read or kept.
    if (part.tag == TAG_INTEGER) {
      info.nonce = integer_of(part);
    } else if (part.tag == TAG_CONTEXT_1) {
      // Extensions: none is understood, so a critical one refuses the token.
      for (const Element& extension : elements_of(part.content)) {
        if (extension.tag != TAG_SEQUENCE) unreadable("an extension of the timestamp's info cannot be read");
        const std::vector<Element> fields = elements_of(extension.content);
        // Two fields mean the critical mark was left out, which counts as false. The value is last
        // in both shapes, hence back() below.
        if (fields.size() < 2 || fields.size() > 3 || fields[0].tag != TAG_OID)
          unreadable("an extension of the timestamp's info cannot be read");
        const std::string id = oid_of(fields[0]);
        bool critical = false;
        if (fields.size() == 3) {
          if (fields[1].tag != TAG_BOOLEAN || fields[1].content.size() != 1)
            unreadable("an extension's critical mark cannot be read");
          // Any nonzero byte counts as critical, not just FF, so an odd encoding leads to refusal
          // rather than to a skipped extension.
          critical = fields[1].content[0] != 0;
        }
        if (fields.back().tag != TAG_OCTET_STRING) unreadable("an extension of the timestamp's info cannot be read");
        if (critical)
          unreadable("the timestamp's info carries an extension marked critical that this check does not understand (" +
                     id + ")");
      }
    }
  }
}

void read_signer(const Element& element, SignerInfo& signer) {
  expect_tag(element, TAG_SEQUENCE, "the signer");
  DerReader reader(element.content);
  (void)required(reader);  // version: not judged

  const Element id = required(reader);
  if (id.tag == TAG_SEQUENCE) {
    // The serial is kept as an element; integer_of() is called just for its checks that the tag is
    // right and the content not empty.
    const std::vector<Element> parts = elements_of(id.content);
    if (parts.size() != 2 || parts[0].tag != TAG_SEQUENCE)
      unreadable("the signer's issuer and serial are not two parts");
    (void)integer_of(parts[1]);
    signer.issuer = parts[0].whole;
    signer.serial = parts[1];
  } else if (id.tag == TAG_CONTEXT_0_PRIMITIVE) {
    signer.key_id = id.content;
  } else {
    unreadable("the signer is not named in a form the token's format has");
  }

  signer.digest_algorithm = algorithm_of(required(reader));

  const Element attributes = required(reader);
  if (attributes.tag != TAG_CONTEXT_0) unreadable("the signer has no signed attributes");
  // Kept with its A0 tag. The signature of signed data covers these attributes under the SET tag
  // 31, so whoever verifies it must use a copy with that first byte changed.
  signer.signed_attributes = attributes.whole;
  std::set<std::string> seen;
  for (const Element& a : elements_of(attributes.content)) {
    if (a.tag != TAG_SEQUENCE) unreadable("a signed attribute is not a type and its values");
    const std::vector<Element> parts = elements_of(a.content);
    if (parts.size() != 2 || parts[0].tag != TAG_OID || parts[1].tag != TAG_SET)
      unreadable("a signed attribute is not a type and its values");
    // An empty SET gives an attribute with no values, so code that uses values must check their
    // count first.
    Attribute attribute{oid_of(parts[0]), elements_of(parts[1].content)};
    // Refusing repeats is what lets find_attribute() return the first match without hiding a
    // second one that says something else.
    if (!seen.insert(attribute.type).second) unreadable("a signed attribute is given twice");
    signer.attributes.push_back(std::move(attribute));
  }

  signer.signature_algorithm = algorithm_of(required(reader));
  signer.signature = bytes_of(required(reader));
  // at_end() has to come first, since peek_tag() reads the front byte without checking that there
  // is one.
  if (!reader.at_end() && reader.peek_tag() == TAG_CONTEXT_1) (void)reader.next();  // unsigned attributes
  if (!reader.at_end()) unreadable("bytes follow the signer's signature");
}

void read_signed_data(const Element& signed_data, Token& token) {
  expect_tag(signed_data, TAG_SEQUENCE, "the signed data");
  DerReader reader(signed_data.content);
  auto part = [&]() {
    if (reader.at_end()) unreadable("the signed data is missing a part");
    return reader.next();
  };
  (void)part();  // version: not judged
  (void)part();  // digest algorithms: not judged

  const Element content = part();
  expect_tag(content, TAG_SEQUENCE, "the signed content");
  DerReader content_reader(content.content);
  // The type is settled before the content is opened, so other kinds of signed data are refused by
  // name of the problem and not by a later mismatch.
  if (oid_of(required(content_reader)) != TST_INFO) unreadable("the signed content is not a timestamp");
  const Element wrapped = required(content_reader);
  expect_tag(wrapped, TAG_CONTEXT_0, "the timestamp");
  if (!content_reader.at_end()) throw DerError("the signed content is not where the token's form puts it");
  const Element info = only_element(wrapped.content, "the timestamp");
  // This is the byte string's content, without its own tag and length, which is what the message
  // digest attribute is computed over.
  token.info_der = bytes_of(info);

  // Certificates are optional: without this part, or with an empty one, the list stays empty and
  // reading goes on.
  if (!reader.at_end() && reader.peek_tag() == TAG_CONTEXT_0) {
    for (const Element& certificate : elements_of(reader.next().content)) {
      if (certificate.tag != TAG_SEQUENCE) unreadable("the token's certificates hold bytes that are not a certificate");
      token.certificates.push_back(certificate.whole);
    }
  }
  if (!reader.at_end() && reader.peek_tag() == TAG_CONTEXT_1) (void)reader.next();  // revocation lists

  if (reader.at_end()) unreadable("the signed data does not end with its signers");
  const Element signers = reader.next();
  if (signers.tag != TAG_SET || !reader.at_end()) unreadable("the signed data does not end with its signers");
  const std::vector<Element> each = elements_of(signers.content);
  if (each.size() != 1) unreadable("a timestamp has one signer, this one has " + std::to_string(each.size()));
  // The signer is read before the info, so when both are malformed the signer's error is the one
  // reported.
  read_signer(each.front(), token.signer);
  read_info(token.info_der, token.info);
}

}  // namespace

Token read_token(std::string_view bytes) {
  // Checked before any parsing, which bounds the work and memory the element lists below can take.
  if (bytes.size() > MAX_TOKEN) unreadable("the token is larger than any token needs to be");
  Token token;
  try {
    // Bytes after the outer element are refused here, for a reply and a bare token alike.
    const Element outer = whole_element(bytes, "the token");
    expect_tag(outer, TAG_SEQUENCE, "the token");
    DerReader peek(outer.content);
    if (peek.at_end()) unreadable(MISSING);
    // A reply starts with its status SEQUENCE; a bare token with its content type.
    const std::string_view content_info_bytes = peek.peek_tag() == TAG_SEQUENCE ? token_in_reply(outer) : outer.whole;
    // For a bare token this parses the same bytes a second time; for a reply it opens the token
    // found inside.
    const Element content_info = whole_element(content_info_bytes, "the token");
    DerReader reader(content_info.content);
    if (oid_of(required(reader)) != SIGNED_DATA) unreadable("the token is not signed data");
    const Element wrapped = required(reader);
    expect_tag(wrapped, TAG_CONTEXT_0, "the signed data");
    if (!reader.at_end()) throw DerError("the token is not where the token's form puts it");
    read_signed_data(only_element(wrapped.content, "the signed data"), token);
  } catch (const DerError& e) {
    unreadable(e.what());
  }
  return token;
}

// The pointer refers into signer.attributes and is good only while that vector lives and is not
// changed.
const Attribute* find_attribute(const SignerInfo& signer, std::string_view type) {
  for (const Attribute& a : signer.attributes)
    if (a.type == type) return &a;
  return nullptr;
}

}  // namespace seal::tsp
