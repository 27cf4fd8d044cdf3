#pragma once
// The pointer block Connect writes into an agent tool's instructions file, and how a block is
// found and cut again. The start line is known by its pattern, so a block written by an older
// release is still found; the end line only by its exact text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::connect {

inline constexpr std::string_view START =
    "<!-- pelorin:start (added by Pelorin; Disconnect in the app removes this block) -->";
inline constexpr std::string_view END = "<!-- pelorin:end -->";

// The block for the engine folder at root (a path as text: the folder need not be there), each
// line ended by nl (the last one too). first is the engine folder's instructions file's name;
// the caller finds it (an older engine folder has only "INSTRUCTIONS.md"). Paths are joined
// with the system's own separator.
std::string pointer_block_naming(const std::filesystem::path& root, std::string_view first, std::string_view nl);
// The same for the engine's folder, naming its instructions file as it stands on disk now.
std::string pointer_block(const Engine& engine, std::string_view nl = "\n");

// Where a block lies in a text: [begin, end).
struct BlockSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The one block of the text, taking in one line end after its end line; none when the text has
// neither marker. Anything else (two starts, two ends, a start without an end, an end before
// the start) is refused: "the Pelorin block markers in the file are broken or doubled; fix
// them by hand first".
std::optional<BlockSpan> find_block(std::string_view text);

// The text without its block and, when sep is not empty and stands just before the block,
// without sep too. A text with no block is given back as it is.
std::string cut_block(std::string_view text, std::string_view sep);

inline constexpr std::string_view BROKEN_MARKERS =
    "the Pelorin block markers in the file are broken or doubled; fix them by hand first";

}  // namespace desktop::connect
