#pragma once
// The pin settings in pinning.json at the top of the engine folder: where the desktop program
// sends its pins, either to a witness through a witness client it runs itself, or through a
// key service a second account runs. The file names a command that a pin runs, so it is read
// strictly, written only in its own exact bytes and sealed as the person's.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::pins {

inline constexpr std::string_view PINNING_FILE = "pinning.json";
inline constexpr int SETTINGS_FORM = 2;
inline constexpr std::string_view SETTINGS_NOTE = "the witness settings";
inline constexpr std::string_view OFF_NOTE = "pin to our witness turned off";

// The sentences of the checks, each a refusal on its own.
inline constexpr std::string_view BAD_URL = "the witness address must start with http:// or https://";
inline constexpr std::string_view KEY_NOT_NAMED = "the key file is not named";
inline constexpr std::string_view KEY_NOT_FULL = "the key file must be named by its full path";
inline constexpr std::string_view KEY_INSIDE =
    "the key file must not be inside the engine folder: a key never sits beside the data";
inline constexpr std::string_view BAD_KEY_ID =
    "the witness key id must be the 64 characters your witness gives you, 0 to 9 and a to f";
inline constexpr std::string_view ADDRESS_EMPTY = "the key service address is empty";
inline constexpr std::string_view BAD_PIPE =
    R"(the key service address must be a pipe name such as \\.\pipe\pelorin-key)";
inline constexpr std::string_view BAD_SOCKET = "the key service address must be the full path of its socket file";
inline constexpr std::string_view NOT_FORM_TWO = "pinning.json: field v is not 2; set the witness again in Settings";

// Where the pins go. With a key service only service and witness_key_id are set; otherwise the
// witness's address, the client command, the owner key file and the witness key id.
struct Settings {
  std::string url;                  // "http://" or "https://", a host, an optional path
  std::vector<std::string> client;  // the witness client command, word by word
  std::string key;                  // the owner key file, a full path outside the engine folder
  std::string witness_key_id;       // 64 lower-case hex: the SHA-256 of the witness's public key
  std::string service;              // the key service's address; empty when the client is run here

  bool uses_service() const { return !service.empty(); }
  // The record written into the file: service, v 2 and witness_key_id with a key service;
  // otherwise client, key, url, v 2 and witness_key_id.
  nlohmann::json as_json() const;
  bool operator==(const Settings&) const = default;
};

// Client settings checked in order (address, command, key file, witness key id), each fault
// refused (desktop::Error) with its sentence. Values arrive as JSON, as the file or the page
// gives them; an absent one is null. The record keeps the address without white space at its
// ends, the words, the key path as the system writes it and the key id in lower case.
Settings check_settings(Engine& engine, const nlohmann::json& url, const nlohmann::json& client,
                        const nlohmann::json& key, const nlohmann::json& witness_key_id, System system = this_system());

// Key service settings: the witness key id first, then the address.
Settings check_service_settings(const nlohmann::json& address, const nlohmann::json& witness_key_id,
                                System system = this_system());

// The key service's address without blanks at its ends: on Windows a pipe name
// \\.\pipe\<1 to 200 of A-Z a-z 0-9 . _ ->, elsewhere a full path.
std::string check_address(const nlohmann::json& address, System system = this_system());

// Whether the text is a witness address: "http" or "https" (lower case only), "://", a host of
// characters that are neither white space nor "/", then optionally "/" and anything without
// white space.
bool witness_address(std::string_view url);

// Exactly 64 characters of 0 to 9 and a to f: a key id.
bool lower_hex64(std::string_view text);

// The bytes of a pin file of the engine folder, read only as a plain file with one name; none
// when nothing is at the name. Any other failure is refused (desktop::Error) as "<name> cannot
// be read: <reason>".
std::optional<std::string> pin_file_bytes(const std::filesystem::path& path, std::string_view name);

// Whether the path, every link resolved as far as it exists, is the engine's folder (also
// resolved) or lies inside it.
bool inside_engine_folder(const Engine& engine, const std::filesystem::path& path);

// The settings in pinning.json; none when the file is missing or is exactly the off form
// {"off": true, "v": 2}. Refused (desktop::Error) with a sentence beginning "pinning.json" when
// it cannot be read or its settings do not pass their check.
std::optional<Settings> read_settings(Engine& engine, System system = this_system());
// The same reading of bytes already read from the file.
std::optional<Settings> settings_from_bytes(std::string_view bytes, Engine& engine, System system = this_system());

// The file's exact bytes: keys sorted, two blanks a level, non-ASCII as \u escapes, a newline.
std::string settings_bytes(const Settings& settings);
std::string off_bytes();

// Writes and seals pinning.json in one act, as the person's: the settings, or the off form.
// The seal's refusal leaves the file and the store as they were.
void save_settings(Engine& engine, const Settings& settings);
void save_off(Engine& engine);

}  // namespace desktop::pins
