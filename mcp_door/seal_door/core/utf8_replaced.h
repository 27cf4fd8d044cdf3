#pragma once
// Bytes read from a file as UTF-8 text for an answer: each maximal run that is not UTF-8 (the
// Unicode standard's substitution of maximal subparts) becomes one U+FFFD, so the answer is
// always text and says whether anything was replaced.
#include <string>
#include <string_view>

namespace door {

// The bytes as UTF-8 text; replaced says whether any run was replaced.
std::string utf8_replaced(std::string_view bytes, bool& replaced);

}  // namespace door
