#pragma once
// Strict base64url without padding: signatures, seeds and queries travel in it, and each
// byte string has exactly one accepted spelling, the one b64u_encode writes.
#include <string>
#include <string_view>

#include "witness/lib/core/bytes.h"

namespace witness {

// The base64url text of the bytes, without padding.
std::string b64u_encode(ByteView data);

// The bytes of a strict base64url text. Refused, with the reason that follows "it" in a
// caller's sentence, when the text holds a character outside the alphabet (padding,
// plus, slash, white space and non-ASCII included), has an impossible length, or is not
// the canonical spelling because unused low bits of its last character are set.
Bytes b64u_decode(std::string_view text);

}  // namespace witness
