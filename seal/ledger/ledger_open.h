#pragma once
// The one way a ledger file is opened to read: never through a link at its name, never
// anything but a plain file, and never in a way that waits on a pipe or a device planted at
// the name. Every reader of a ledger goes through it, so a hostile entry at "ledger.jsonl"
// is refused in the store's own words instead of hanging a reader or passing for an empty
// record.
#include <filesystem>
#include <optional>
#include <string>

#include "seal/platform/link_safety.h"

namespace seal {

// "<name> is a link or a junction, so the record may be kept outside the store, and nothing
// is written through it; ..." for the file's own name (or "the store folder").
std::string link_sentence(const std::string& name);

// "<name> is not a plain file, so the record cannot be read from it and nothing is written
// to it; ..." for the file's own name.
std::string not_plain_sentence(const std::string& name);

// The sentence for what stands at the name, looked at without following it: a link that
// redirects, or anything but a plain file. None for a plain file or for nothing there.
std::optional<std::string> ledger_name_problem(const std::filesystem::path& ledger,
                                               const std::optional<FileStatus>& status);

// The ledger open to read, or an empty handle when nothing is at its name. Refused with the
// link or the not-a-plain-file sentence; other failures are the system's own.
UniqueFd open_ledger_to_read(const std::filesystem::path& ledger);

}  // namespace seal
