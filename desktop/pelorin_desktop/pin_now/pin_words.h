#pragma once
// The sentences Pin now shows for its steps, the red line of a read back, the way back from a
// red that comes only from a read back, and the one rule of where a pack's pin key may go.
#include <string>
#include <string_view>

namespace desktop::pins {

inline constexpr std::string_view PIN_WAITING = "Waiting for the witness... this can take up to about 15 seconds";
inline constexpr std::string_view PIN_BUSY =
    "Nothing was sent: a pin is already waiting for the witness. Its answer shows in the window when it comes.";
inline constexpr std::string_view PIN_TIMED_OUT =
    "The witness did not answer within 15 seconds, so this pin is not counted: no signed receipt came back, and "
    "nothing was sealed as pinned. If the pin reached the witness before the wait ran out, the witness may hold it, "
    "which does no harm. Press Pin now again in a minute.";
inline constexpr std::string_view SENT_WAITING = "Sent. Waiting for the witness's receipt.";
inline constexpr std::string_view NOT_SET_UP = "Could not pin: the witness client is not set up on this computer.";
inline constexpr std::string_view NAME_TAKEN =
    "the witness says another key already holds this record's name on that witness, so nothing was pinned. If this "
    "record was pinned there before, check that the key on the Witness card is the one it was first pinned with";
inline constexpr std::string_view NAME_HELD =
    "the witness says another key already holds this record's name, so nothing was pinned. This computer has no "
    "record of a pin there. If this record was pinned there before from another computer, or this computer's record "
    "of it was reset, the key on the Witness card may not be the one it was first pinned with";
inline constexpr std::string_view NOT_PINNED =
    "the witness client did not pin; check that the witness address on the Witness card is right and the witness is "
    "up, then try again";
inline constexpr std::string_view PACK_OVER_HTTP =
    "Nothing was pinned: a pack's pin key is never sent over plain http, and this witness's address does not start "
    "with https://.";
inline constexpr std::string_view WAY_BACK_KEY_CHANGED =
    "Nothing was pinned: your key no longer matches the one this record was pinned with. Ask whoever set up Pelorin "
    "on this computer to put that key back where it was, then press Pin now to check again.";
inline constexpr std::string_view WAY_BACK_REWRITTEN =
    "Nothing was pinned: the witness's record does not match yours at the head it took. Make a proof bundle to keep "
    "what you have, then press Pin now to check again.";

// One pin try a minute, in seconds.
inline constexpr double COOLDOWN = 60;

// The verdict's line (NOT_CHECKED's for a verdict without one) with a capital first letter and
// a full stop.
std::string red_line(std::string_view verdict);

// What Pin now says when it will not pin because the red comes only from a read back with this
// verdict (KEY_CHANGED's sentence for KEY_CHANGED, REWRITTEN's for any other).
std::string_view way_back(std::string_view verdict);

// True only for an https address with a host.
bool pack_key_url_ok(std::string_view url);

}  // namespace desktop::pins
