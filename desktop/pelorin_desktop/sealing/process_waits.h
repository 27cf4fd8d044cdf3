#pragma once
// How long this process waits for the store's lock and the memory lock, and the role word its
// lock holder records carry. Set once at the start of the process, before any other thread
// runs; read everywhere after.
#include <optional>
#include <string>

namespace desktop {

// The wait for the store's lock (and the memory lock) in every process but a hook's.
inline constexpr double READ_LOCK_SECONDS = 30.0;
// The same wait in a hook's or a wake run's process, so a hook answers within about two seconds.
inline constexpr double HOOK_LOCK_SECONDS = 1.5;

// Marks this process as a hook's: short waits, and the role "hook" in its holder records.
void answer_quickly();
// HOOK_LOCK_SECONDS after answer_quickly, else READ_LOCK_SECONDS.
double lock_wait();

// The role word other processes see for a lock this one holds ("watcher", "setup", ...).
void set_process_role(const std::string& role);
// The word set, or none before any was set.
std::optional<std::string> process_role();

}  // namespace desktop
