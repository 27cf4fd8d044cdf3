#pragma once
// The note's text as record_read gives it: read only from a plain file reached through no link,
// within the text cap, the very file that was looked at, and compared by its full SHA-256 with
// the note's last ledger row, so a file or a ledger that changed between two reads is withheld
// rather than passed off as sealed.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp_door/seal_door/frame/door.h"
#include "seal/public/seal.h"

namespace door {

// A note's text is returned only when its file holds at most this many bytes.
inline constexpr std::size_t TEXT_CAP = 262144;

// Adds the text fields to out (which already holds "text": null): given the note, its last
// history line (none when it has no rows), and whether the store holds and the note is fine.
void add_note_text(nlohmann::ordered_json& out, const Door& door, seal::Store& store, const std::string& note,
                   const std::optional<std::string>& last_line, bool fine);

}  // namespace door
