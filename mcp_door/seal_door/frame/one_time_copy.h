#pragma once
// The one-time copy of the pins and receipts an older door, or the seal's own commands, kept
// inside the store: copied out once when the door starts, never moved, with the note
// outside_copy.json left in the store to say where they went. The copied pins go to a folder
// of their own beside the pins folder, never into it: they lay inside the store, where
// anything that can rewrite the ledger could reach them, so they show no origin outside it.
// The record that the copy happened is the target folder itself, outside the store.
#include <optional>
#include <string>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

inline constexpr const char* OUTSIDE_COPY_NOTE = "outside_copy.json";
// The largest file copied.
inline constexpr std::size_t MAX_COPIED_BYTES = 1048576;

// Runs the copy when there is something to copy; a line for standard error when it could not
// be made (the door starts either way and tries again at its next start), else none.
std::optional<std::string> copy_out_once(const Door& door);

// After the door's first pin outside a plain store: leaves outside_copy.json saying where the
// store's pins are kept, when nothing of that name is in the store yet. Never fails.
void note_the_outside(const Door& door);

// Whether a receipt file name is one the copy takes: a namespace, a dot, a witness sequence
// number with no leading zero, and ".json".
bool is_receipt_name(const std::string& name);

}  // namespace door
