#pragma once
// A bought pack's pin key: whoever holds it may spend the pack, so it is kept only in the
// account folder (never the engine folder, which the agent can write), in a file only the
// person can read, beside a note of the account signed in when it was added. It is used only
// while that same account is signed in. No sentence, note or log here ever holds the key.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::pack {

inline constexpr std::string_view KEY_FILE = "pack.pinkey";
inline constexpr std::string_view NOTE_FILE = "pack.pinkey.json";
inline constexpr std::size_t KEY_LENGTH = 43;
// The most a source file may hold around the key.
inline constexpr std::size_t MAX_SOURCE_BYTES = 200;

inline constexpr std::string_view NOT_A_KEY = "that file does not hold a pack's pin key (43 letters, digits, - and _)";
inline constexpr std::string_view CANNOT_READ = "the pack key file cannot be read: ";
inline constexpr std::string_view SIGN_IN_FIRST =
    "sign in to your account first: a pack key is kept for the account it was bought on";
inline constexpr std::string_view CANNOT_KEEP = "the pack key could not be kept on this computer: ";
inline constexpr std::string_view KEPT_NOTE =
    "The pack key stays on this computer when you sign out, unused until you sign in again; Remove pack key "
    "takes it off.";

// A key that cannot be added or read: refused for what the file holds, system for what the file
// system would not do. Its sentence never holds the key.
class PackKeyError : public Error {
 public:
  using Error::Error;
};

// What add keeps beside the key.
struct KeyNote {
  std::string account;
  std::string key_sha256;  // lower-case hex SHA-256 of the key's 43 ASCII characters
  bool operator==(const KeyNote&) const = default;
};

// Whether text is exactly a pin key: 43 characters of A-Z, a-z, 0-9, "-" and "_".
bool is_key(std::string_view text);

// The key in the first bytes of a source (at most MAX_SOURCE_BYTES + 1 of them are looked at):
// one line end at the very end is taken off, and what is left must be exactly a key.
std::string key_from_source(std::string_view first_bytes);

// The key a file holds: at most 201 bytes are read, one line end at the very end is taken off,
// and what is left must be exactly a key. A link at the name is followed (the person names the
// file).
std::string read_key(const std::filesystem::path& file);

// Copies the key in source into the account folder (made private when missing) for the account
// signed in now, each file written whole through its temporary with mode 0600; the source is
// left as it was. Refused with nothing written while no account is signed in.
KeyNote add(const std::filesystem::path& account_folder, const std::filesystem::path& source,
            const std::optional<std::string>& signed_in);

// The account a whole key is kept for: the note names it, and the kept key reads back whole with
// the note's digest. None for no folder or anything else; never fails.
std::optional<std::string> kept_for(const std::optional<std::filesystem::path>& account_folder) noexcept;

// The kept key's file to pin with, only while the account it was kept for is signed in; none
// otherwise, and on any failure.
std::optional<std::filesystem::path> usable(const std::optional<std::filesystem::path>& account_folder,
                                            const std::optional<std::string>& signed_in) noexcept;

// Deletes the key, its note and both temporaries; a missing one is skipped. Any other failure of
// the file system is a PackKeyError of the system kind.
void remove(const std::filesystem::path& account_folder);

}  // namespace desktop::pack
