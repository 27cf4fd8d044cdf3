#pragma once
// The walk's reasons for an entry it will not seal. Each follows the entry's path after a
// blank ("memory/ is a link, and a link is not followed").
#include <cstddef>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view IS_LINK = "is a link, and a link is not followed";
inline constexpr std::string_view SEAL_TMP_NAME = "ends with .sealtmp, which the seal keeps for itself";
inline constexpr std::string_view NOT_OWN_THEME = "is not the app's own theme file, so it is not left out of the seal";
inline constexpr std::string_view NOT_PLAIN =
    "is not a plain file (a pipe, a socket or a device), so it cannot be sealed";
inline constexpr std::string_view NOT_PLAIN_NOW = "is no longer a plain file, so it cannot be sealed";
inline constexpr std::string_view UNREADABLE = "cannot be read: ";
inline constexpr std::string_view UNREADABLE_COPY = "its sealed copy cannot be read: ";
// Followed by the seal library's shared next step for a file with a second hard link.
inline constexpr std::string_view HARD_LINKED_OPENING =
    "has another name somewhere else (a hard link), so its bytes may not be the engine folder's own and it is not "
    "sealed; ";
std::string hard_linked_reason();
// A file past the bound of its read: "is larger than {most} bytes".
std::string too_large_reason(std::size_t most);

}  // namespace desktop
