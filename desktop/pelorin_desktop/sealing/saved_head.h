#pragma once
// The engine store's tree head saved outside the store, in seal_head.json at the top of the
// engine folder: every check compares the ledger with it, so a ledger deleted, emptied, cut,
// changed or extended behind the program shows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "seal/public/seal.h"

namespace desktop {

inline constexpr std::string_view HEAD_IS_REDIRECT =
    "seal_head.json is a link or a junction, so the saved head may not be this record's; restore the folder from your "
    "backup, or ask for help from the Help page";
inline constexpr std::string_view HEAD_IS_LINK =
    "seal_head.json is a link, and a link is not followed; restore the folder from your backup, or ask for help from "
    "the Help page";
inline constexpr std::string_view HEAD_NOT_PLAIN =
    "seal_head.json is not a plain file; restore the folder from your backup, or ask for help from the Help page";
inline constexpr std::string_view HEAD_KEPT_CHANGING =
    "seal_head.json changed between being looked at and being opened; check again";
inline constexpr std::string_view HARD_LINKED_HEAD_OPENING =
    "seal_head.json has another name somewhere else (a hard link), so it may not be this record's own head; ";
inline constexpr std::string_view HEAD_TMP_IN_THE_WAY =
    "seal_head.json.tmp is in the way: it is not a plain file, so the seal's head cannot be saved; move it aside by "
    "hand, and nothing is sealed until then";

// The saved head, or none (no file, a link that leads nowhere, or a head of size 0). Every
// other problem is a refusal whose sentence names the file.
std::optional<seal::Head> read_head(Engine& engine);

// The size and root the file's bytes give, checked as the head type checks them: none for a
// head of size 0; refused as read_head refuses ("seal_head.json is not readable JSON: ...",
// "seal_head.json: field v is not 1", "seal_head.json: a head's size is a whole number, 0 or
// more: <value>", "seal_head.json: a head's root is 64 lowercase hex characters: <value>").
struct HeadFields {
  std::int64_t size = 0;
  std::string root;
};
std::optional<HeadFields> parse_head(std::string_view bytes);

// The file's exact bytes for a head: {"v": 1, "size": n, "root": "<hex>"} and a line feed.
std::string head_file_text(const seal::Head& head);

// Writes seal_head.json whole through a fresh seal_head.json.tmp; refused when something
// other than a plain leftover stands at the temporary name. On any failure seal_head.json is
// as it was.
void save_head(Engine& engine, const seal::Head& head);

}  // namespace desktop
