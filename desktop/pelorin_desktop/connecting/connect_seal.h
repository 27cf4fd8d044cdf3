#pragma once
// The connection record and the backups are the person's: no seal pass seals a change to them,
// Connect, Disconnect and the clean-up seal what they write there themselves as "person", and
// Disconnect acts on them only while each stands as it was sealed so. An agent that edits the
// record or a backup copy can therefore never choose what Disconnect writes back into the
// person's files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::connecting {

// The writer word of every seal made here.
inline constexpr std::string_view PERSON = "person";

// Whether the engine file rel stands as the person last sealed it: its live file and its sealed
// copy are plain files with the same bytes and the newest ledger row on rel is by "person";
// or neither the file nor a sealed copy nor a row exists. Never raises.
bool as_sealed_by_person(Engine& engine, const std::string& rel);

// The connection record, only while it stands as the person sealed it; otherwise refused
// (ConnectError): "connect/connections.json was changed outside Connect". The record's own
// refusals pass on.
nlohmann::ordered_json read_sealed_record(Engine& engine, const std::optional<std::filesystem::path>& home);

// Refuses (ConnectError) "{rel} was changed outside Connect" unless the backup listing of a
// recorded file item, and the copy it lists for the item's path, stand as the person sealed
// them. An item naming no usable backup folder passes: reading it refuses on its own terms.
void check_backup_sealed(Engine& engine, const nlohmann::ordered_json& item);

// The engine-relative names of every plain file under a backup folder of this engine folder.
std::vector<std::string> backup_files(Engine& engine, const std::filesystem::path& folder);

// Seals the files under connect/ just written (their bytes as they are on disk now) as the
// person's, in one write with the note; answers the refusal's sentence, or none when sealed.
std::optional<std::string> seal_written(Engine& engine, const std::vector<std::string>& rels, const std::string& note);

}  // namespace desktop::connecting
