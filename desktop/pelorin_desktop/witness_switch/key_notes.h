#pragma once
// The person's sealed notes of the switch's key: witness_key.json, the key the switch made, by
// its id; witness_key_copy.json, that the person saved a copy of it. A note is believed only
// while its live file is exactly its sealed copy, it is a JSON object, and its newest sealed row
// was written by the person. Also the settings the switch fills in, and whether turning it on
// again restores the settings sealed before the person's Off.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/witness_switch/switch_build.h"

namespace desktop::pins {

inline constexpr std::string_view KEY_FILE = "witness_key.json";
inline constexpr std::string_view COPY_FILE = "witness_key_copy.json";
inline constexpr std::string_view KEY_NOTE = "the witness key made for you, by its id";
inline constexpr std::string_view COPY_NOTE = "you saved a copy of your witness key";

// The key id of the believed witness_key.json, when its key is the key file's path as
// key_file gives it now and its key_id is 64 lower-case hex; none otherwise. Never fails.
std::optional<std::string> key_id_kept(Engine& engine, System system = this_system());

// Whether any row was ever sealed for witness_key.json. Never fails.
bool key_made_before(Engine& engine);

// Whether a row for witness_key.json was sealed with bytes other than the note of the believed
// key id; with none believed, whether any row for it was sealed. Never fails.
bool another_key_made(Engine& engine, System system = this_system());

// The note's bytes: {"key": <key file>, "key_id": <id>, "v": 1}, keys sorted, ", " and ": ",
// ASCII, one newline; and the note sealed as the person's.
std::string key_note_bytes(Engine& engine, const std::string& key_id, System system = this_system());
void save_key_id(Engine& engine, const std::string& key_id, System system = this_system());

// Whether the believed witness_key_copy.json says saved, for the key file's path and the kept
// key id (null when none is kept); and that note sealed as the person's.
bool copy_saved(Engine& engine, System system = this_system());
void save_copy_said(Engine& engine, System system = this_system());

// Whether turning on again restores exactly the settings sealed before the person's Off: two
// or more sealed rows for pinning.json, its settings trusted, the live file the off record, the
// row before the newest written by the person and carrying the digest of these settings' bytes.
// Never fails.
bool same_as_before_off(Engine& engine, const Settings& settings);

// The settings the switch fills in, checked as the card checks typed ones: the built-in
// witness's address and key id, the program as the only command word and the key file.
Settings settings_for(Engine& engine, const SwitchBuild& build, const std::filesystem::path& program);

}  // namespace desktop::pins
