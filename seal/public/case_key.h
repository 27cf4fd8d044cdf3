#pragma once
// The form two note names share where letter case and accent spelling are ignored: the
// canonical decomposition of the full case folding of the name's canonical decomposition. Two
// names with one key are one note to a system that ignores letter case, so the store holds
// only one of them.
#include <string>
#include <string_view>

namespace seal {

std::string case_key(std::string_view name);

}  // namespace seal
