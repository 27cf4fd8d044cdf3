#pragma once
// Who holds a lock, for any lock file of the system: the role word a process writes into its
// holder records, and the records read back. Taking a lock is seal::Lock (seal/public/seal.h).
#include <filesystem>
#include <optional>
#include <string>

#include "seal/public/values/errors.h"

namespace seal {

// The role word every lock this process takes from now on writes into its holder record
// ("setup", "door", "watcher", "command", "hook"), or none.
void set_role(std::optional<std::string> word);
// Where the holder record of the lock file at lock_path goes, named by the lower-case hex
// SHA-256 of the lock file's real path and ".holder": beside a store's lock file, and in the
// user's lock folder for any other lock file.
std::filesystem::path holder_file(const std::filesystem::path& lock_path);
// The record of whoever holds the lock at lock_path now, or none when none can be read.
std::optional<HolderRecord> read_holder(const std::filesystem::path& lock_path);
// "process <pid> (<role>)", or "process <pid>" without a role.
std::string holder_words(const HolderRecord& record);
// The store's lock file: named by the SHA-256 of the store folder's real path, in the user's
// lock folder. Nothing is made.
std::filesystem::path store_lock_path(const std::filesystem::path& store_folder);

}  // namespace seal
