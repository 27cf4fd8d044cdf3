/*
 * Holds the wording for turning the switch on and off, for keys made, kept or copied, and for pins
 * held back. Fixed sentences are constants, and those needing a path, address or key id are
 * functions. Some pieces begin with a space because they are continuations of another sentence.
 */
#pragma once
// The Witness card's sentences for Pin to our witness, each exactly as the person reads it.
// Those with a {path}, {url}, {key} or {kid} are filled in by the functions below them.
#include <string>
#include <string_view>

namespace desktop::pins {

// Speaks of the build itself, unlike TURNED_OFF, which is about the runtime setting.
inline constexpr std::string_view NOT_READY = "Pinning to our witness is not part of this build of Pelorin.";
inline constexpr std::string_view NO_PROGRAM =
    "Pinning cannot start: the witness program is missing. Reinstall Pelorin to put it back.";
// Kept apart from NO_PROGRAM because here the program did start, so trying again can help where
// reinstalling would not.
inline constexpr std::string_view TOO_LONG = "Pinning cannot start: making your key took too long. Try again.";
// The leading space lets this follow a complete sentence; keep it when changing the words.
inline constexpr std::string_view KEPT_KEY = " The key that was already there is kept; no new key was made.";
inline constexpr std::string_view OFF_LINE =
    "Pin to our witness is off. Your key and the receipts you have stay where they are; turn it on again to carry on "
    "with the same key.";
// Also a continuation with a leading space, so it needs a sentence before it.
inline constexpr std::string_view ADMINS =
    " Your key is kept in your own profile: any program running as you, including the agent this app watches, can "
    "read it, and so can this computer's administrators.";
inline constexpr std::string_view SAVE_COPY =
    "Save a copy of your key. Your key proves the pins are yours. If this computer is lost and there is no copy, a "
    "new key can start new pins, but it cannot add to the old ones. Open the key's folder and copy owner.key to a "
    "USB stick or another safe place that is not this computer.";
inline constexpr std::string_view COPY_DONE =
    "Thank you. Pelorin cannot check that a copy was made, so keep it somewhere you will find it.";
// sending_refused gives this when the settings are the built-in witness's but the runtime setting
// is off. It covers a pin that was just held back.
inline constexpr std::string_view TURNED_OFF =
    "Nothing was pinned: pinning to our witness is turned off in this version of Pelorin. Your receipts from it are "
    "kept and still checked. Turn Pin to our witness off on the Witness card, or pin to a witness of your own.";
// The standing form of the same fact: it describes what Pin now does, without saying that a pin
// was just tried.
inline constexpr std::string_view TURNED_OFF_CARD =
    "Pinning to our witness is turned off in this version of Pelorin, so Pin now sends it nothing. Your receipts "
    "from it are kept and still checked.";

std::string no_folder_line(std::string_view path);
std::string no_key_line(std::string_view path);
// Here key is the key file's path, not its id; ids are passed as kid.
std::string on_line(std::string_view url, std::string_view key);
std::string new_key_line(std::string_view key);
std::string key_not_checked_line(std::string_view key, std::string_view kid);
std::string key_not_checked_no_id_line(std::string_view key);
std::string where_key_line(std::string_view key);

}  // namespace desktop::pins
