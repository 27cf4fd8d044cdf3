#pragma once
// The sentences that say a connected tool's file no longer holds what Connect put there: said
// both by Connect's own look before it writes and by the guard's comparison, which the status
// words read to say what to do.
#include <string_view>

namespace desktop::connect {

// "{path} is gone", "{path} cannot be read: {why}".
inline constexpr std::string_view FILE_GONE = " is gone";
inline constexpr std::string_view FILE_UNREADABLE = " cannot be read";
// "the Pelorin block is gone from {path}".
inline constexpr std::string_view BLOCK_GONE = "the Pelorin block is gone from ";
// "the Pelorin {event} hook is gone from {path}".
inline constexpr std::string_view HOOK_GONE_START = "the Pelorin ";
inline constexpr std::string_view HOOK_GONE_END = " hook is gone from ";
// "{path} is not readable JSON as the agent tool reads it: {why}".
inline constexpr std::string_view NOT_READABLE_JSON = " is not readable JSON as the agent tool reads it";

}  // namespace desktop::connect
