#pragma once
// How long this process waits for the store's lock and the memory lock, and the role word its
// lock holder records carry. Set once at the start of the process, before any other thread
// runs; read everywhere after.
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"

namespace desktop {

// Marks this process as a hook's: short waits, and the role "hook" in its holder records.
void answer_quickly();
// HOOK_LOCK_SECONDS after answer_quickly, else READ_LOCK_SECONDS.
double lock_wait();

// The role word other processes see for a lock this one holds ("watcher", "setup", ...).
void set_process_role(const std::string& role);
// The word set, or none before any was set.
std::optional<std::string> process_role();

// Marks this process as one that runs on and asks for the store's verdict again and again (the
// watcher, the window): it keeps each verify answer with the store's fingerprint and gives it
// again while nothing changed. A one-off run verifies once and keeps nothing, since taking the
// fingerprint reads every byte under sealed/ twice for an answer nobody asks for again.
void keep_verify_answers();
bool keeps_verify_answers();

}  // namespace desktop
