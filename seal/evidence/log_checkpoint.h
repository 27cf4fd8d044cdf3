#pragma once
// The witness log's checkpoints in the public tlog-checkpoint form: an origin, a tree size
// and a base64 root, each on its own line, with at most one extension line, which must be an
// adoption line "adopted at size <size>, root <root>, at <time>, by <who>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace seal {

inline constexpr std::size_t HASH_LEN = 32;

// The adoption line (without its line feed); NoteRefused, field "adoption", when it would
// break the form.
std::string adoption_line(std::uint64_t size, std::string_view root, std::string_view at, std::string_view by);

// The checkpoint's text, every line ending in a line feed; an extension given is read as an
// adoption line first (its refusal passes through).
std::string checkpoint_text(std::string_view origin, std::uint64_t size, std::string_view root,
                            const std::optional<std::string>& extension = std::nullopt);

struct CheckpointRead {
  std::string origin;
  std::uint64_t size = 0;
  std::string root;  // 32 raw bytes
};
CheckpointRead parse_checkpoint(std::string_view text);

}  // namespace seal
