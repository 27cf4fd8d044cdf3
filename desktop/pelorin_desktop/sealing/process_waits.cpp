#include "desktop/pelorin_desktop/sealing/process_waits.h"

#include <atomic>

#include "seal/public/seal.h"

namespace desktop {
namespace {

std::atomic<bool> quick{false};
std::atomic<bool> keeps_answers{false};
// Written once before other threads start, as the header says; read-only afterwards.
std::optional<std::string>& role_word() {
  static std::optional<std::string> word;
  return word;
}

}  // namespace

void answer_quickly() {
  quick.store(true);
  set_process_role("hook");
}

double lock_wait() { return quick.load() ? HOOK_LOCK_SECONDS : READ_LOCK_SECONDS; }

void set_process_role(const std::string& role) {
  role_word() = role;
  // The word the seal library writes into this process's holder records.
  seal::set_role(role);
}

std::optional<std::string> process_role() { return role_word(); }

void keep_verify_answers() { keeps_answers.store(true); }

bool keeps_verify_answers() { return keeps_answers.load(); }

}  // namespace desktop
