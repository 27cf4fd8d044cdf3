#pragma once
// The witness's refusals of a pin sent with a pack's pin key, as the witness client prints them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::pack {

inline constexpr std::string_view PACK_EMPTY =
    "No pins left in your pack, so nothing was pinned and nothing was charged. Buy another pack on your account, or "
    "remove the pack key from this computer to pin from the free allowance.";
inline constexpr std::string_view PACK_KEY_REFUSED =
    "The witness did not take your pack's pin key, so nothing was pinned and nothing was charged. Check that the "
    "pack key you added is the one your account shows.";

// The person's sentence for a pack refusal among the client's lines: the key refused (status 400
// or 403 on field bearer) before the pack found empty (status 402 on any field); none when the
// lines hold neither, and the pin's failure reads as any other.
std::optional<std::string_view> refusal_line(const std::vector<std::string>& lines);

}  // namespace desktop::pack
