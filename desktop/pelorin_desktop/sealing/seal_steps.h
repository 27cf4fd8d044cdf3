#pragma once
// Small steps the seal and the finishing of an unfinished seal share: the marker's presence
// and removal, the sealed copy's bytes, and the first row taken back after a failed head.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"

namespace desktop {

// The engine file's path in the store's clean note form: relative, "/" between parts, "."
// parts and doubled slashes folded away; refused for an empty or absolute path, a drive, a
// ".." part, or a name ending ".sealtmp".
std::string engine_note_path(std::string_view rel);
// Whether anything stands at seal_pending.json (a link or a folder included).
bool marker_there(Engine& engine);
// Removes seal_pending.json and makes the removal last; a marker already gone is fine.
void remove_marker(Engine& engine);
// Removes seal_pending.json as the last step of a whole seal of a write, without syncing the
// folder: a removal a power cut loses leaves the marker beside the row and the head it names,
// the state of a seal stopped after its head, which the next pass finishes (plan "head") with
// nothing lost; the next marker's own folder sync makes the removal last. Not for a removal's
// marker, whose row only some writers may finish.
void let_go_of_marker(Engine& engine);
// The bytes of sealed/notes/{path} when it is a plain file and no link of at most `most` bytes
// (ANY_SIZE: of any size); none otherwise.
std::optional<std::string> copy_bytes(Engine& engine, const std::string& path, std::size_t most);
// Removes sealed/notes/{path} when it is a plain file and no link.
void remove_copy(Engine& engine, const std::string& path);
// Sets the unheaded first row aside with the copy of path, then removes the marker, each only
// after the step before it held; never raises.
void take_back_first_row(Engine& engine, LedgerAccess& ledger, const std::string& path);

}  // namespace desktop
