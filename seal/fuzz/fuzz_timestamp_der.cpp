// Feeds arbitrary bytes to the strict DER reader and the timestamp token reader. They may
// refuse, but only with their own errors, and whatever they read lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "seal/evidence/timestamp_der.h"
#include "seal/evidence/timestamp_error.h"
#include "seal/evidence/timestamp_token.h"

namespace {

std::string_view input;

void inside(std::string_view part) {
  if (part.empty()) return;
  if (part.data() < input.data() || part.data() + part.size() > input.data() + input.size()) std::abort();
}

// Every element, nested ones too, as far as they read.
void walk(std::string_view bytes, int depth) {
  using namespace seal::tsp;
  DerReader reader(bytes);
  while (!reader.at_end()) {
    const Element e = reader.next();
    inside(e.whole);
    inside(e.content);
    if (e.content.data() + e.content.size() != e.whole.data() + e.whole.size()) std::abort();
    if (e.tag == TAG_OID) (void)oid_of(e);
    if (e.tag == TAG_INTEGER && e.content.size() <= 64) (void)decimal_of(integer_of(e));
    if (e.tag == TAG_GENERALIZED_TIME) (void)time_of(e);
    if ((e.tag & 0x20) != 0 && depth < 32) walk(e.content, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input = std::string_view(reinterpret_cast<const char*>(data), size);
  try {
    walk(input, 0);
  } catch (const seal::tsp::DerError&) {
  }
  try {
    const seal::tsp::Token token = seal::tsp::read_token(input);
    inside(token.info_der);
    inside(token.info.hashed);
    inside(token.info.serial);
    inside(token.signer.signed_attributes);
    inside(token.signer.signature);
    for (std::string_view c : token.certificates) inside(c);
    if (token.signer.signed_attributes.empty() || token.info.serial.empty()) std::abort();
  } catch (const seal::tsp::TokenError& e) {
    if (e.code() != "TIMESTAMP_UNREADABLE" && e.code() != "TIMESTAMP_STATUS") std::abort();
  }
  return 0;
}
