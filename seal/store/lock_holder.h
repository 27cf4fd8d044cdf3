#pragma once
// Who holds a lock: the process's role word and the holder record written beside a store's
// lock file while it is held, so that a waiter that gives up can say who held it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "seal/public/values/errors.h"

namespace seal {

inline constexpr const char* HOLDER_SUFFIX = ".holder";

// The role word: set once for the process, or named by one thread for a block.
void set_role(std::optional<std::string> word);
// The calling thread's word when it named one, else the process's word.
std::optional<std::string> current_role();

// A scope in which the calling thread is known by another word (or by none of its own, so
// the process's word shows). The thread's previous word comes back when the scope ends.
class ActingAs {
 public:
  explicit ActingAs(std::optional<std::string> word);
  ~ActingAs();
  ActingAs(const ActingAs&) = delete;
  ActingAs& operator=(const ActingAs&) = delete;

 private:
  std::optional<std::string> previous_;
  bool had_previous_;
};
ActingAs acting_as(std::optional<std::string> word);

// HolderRecord, the record as read back, is a public value type (seal/public/values/errors.h).

// Where the holder record of the lock file at lock_path goes: beside it, named by the
// lower-case hex SHA-256 of the lock file's real path and ".holder".
std::filesystem::path holder_file(const std::filesystem::path& lock_path);

// The record's text: {"pid": 12, "role": "watcher", "since": 1765700000.123}.
std::string holder_record_text(std::int64_t pid, const std::optional<std::string>& role, double since);

// The record read from text, or nullopt for anything that is not a usable record.
std::optional<HolderRecord> parse_holder_record(const std::string& text);

// The record of whoever holds the lock at lock_path now, or nullopt when none can be read.
std::optional<HolderRecord> read_holder(const std::filesystem::path& lock_path);

// "process <pid> (<role>)", or "process <pid>" without a role.
std::string holder_words(const HolderRecord& record);

// A scope, taken inside a held lock, that writes this process's holder record for the lock
// at lock_path and takes it away again when it ends. A record that cannot be written is left
// out; the lock stays held all the same. The lock folder is never made here.
class HolderNote {
 public:
  explicit HolderNote(const std::filesystem::path& lock_path);
  ~HolderNote();
  HolderNote(const HolderNote&) = delete;
  HolderNote& operator=(const HolderNote&) = delete;
  // Whether a record was written.
  bool written() const { return written_; }

 private:
  std::filesystem::path file_;
  bool written_ = false;
};
HolderNote noting_holder(const std::filesystem::path& lock_path);

// A number of seconds as it was given: 30.0 shows as "30.0", 1.5 as "1.5", 0.05 as "0.05".
std::string seconds_text(double seconds);

}  // namespace seal
