#pragma once
// The scope lines of the engine folder's store: the door's renderer handed the desktop's own
// view of the same record (the sealed rows as the row cache holds them, the pins of the
// engine folder's pins folder), so the window, the proof bundle's readme and the door's
// verify answer show the same bytes for the same record.
#include <filesystem>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "mcp_door/seal_door/scope/scope_lines.h"

namespace desktop::scope {

// Shown when this install has no pin reader to hand the renderer.
inline constexpr const char* NOT_SHOWN =
    "Sealed in this record: not shown, a part of this install is missing.\n"
    "Newest pin kept on this computer, outside the record: not shown.\n"
    "Rows since that pin: not shown.";

// The three lines for the engine folder root, joined by line feeds. Never raises: any failure
// reading the rows or the pins gives the could-not-read lines.
std::string text(Engine& engine, const door::scope::PinFileReader& pin_reader);
// The same with the seal library's own pin reader.
std::string text(Engine& engine);

}  // namespace desktop::scope
