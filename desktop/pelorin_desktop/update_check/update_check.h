#pragma once
// The update check: asks the makers' signed latest-version statement, once and only when the
// person asks, whether a newer release is out. It never downloads, installs or runs anything.
// The same statement says whether a pin the built-in witness refused as sent by a version too
// old was refused under a floor the makers announced. Nothing that cannot be read or trusted is
// ever taken as news of an update or as that confirmation; nothing here raises.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/platform/https_get.h"

namespace desktop::update {

inline constexpr std::string_view NOT_SET_UP = "Update checks are not set up in this build. Nothing was asked.";
inline constexpr std::string_view TOO_OLD =
    "This version of Pelorin is too old to pin to the witness. Update Pelorin to keep pinning. Your record is still "
    "sealed on this computer, and the witness took nothing new.";
inline constexpr std::string_view TOO_OLD_UNCONFIRMED =
    "The witness said this version of Pelorin is too old to pin, and Pelorin could not confirm that from its signed "
    "release statement. The witness took nothing new. Your record is still sealed on this computer.";

// Where the check reads from: the release keys the program was built with and the network,
// unless a test hands in others.
struct Sources {
  std::vector<std::string> keys;  // raw 32-byte Ed25519 public keys
  std::function<HttpsAnswer(const HttpsRequest&)> get = https_get;
};

enum class State { newer, current, not_set_up, untrusted, could_not_ask };
// "newer", "current", "not set up", "untrusted", "could not ask".
std::string_view state_name(State state);

struct Answer {
  State state = State::could_not_ask;
  std::string line;  // the sentence to show
  std::string version;
  std::string download;
};

Answer check(std::string_view current_version, const std::string& address, const Sources& sources);

struct Confirmation {
  bool confirmed = false;
  std::string why;  // a phrase for Pin now's note
};

Confirmation too_old_confirmed(std::string_view current_version, TimePoint now, const std::string& address,
                               const Sources& sources);

// A failure's own text as the person sees it: every character that is not printable as "?",
// at most 300 characters, no white space at the ends.
std::string shown_reason(std::string_view text);

}  // namespace desktop::update
