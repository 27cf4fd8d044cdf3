#include "desktop/pelorin_desktop/app/process_role.h"

#include <algorithm>

#include "seal/public/locks.h"

namespace desktop {
namespace {

bool has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

ProcessRole role_for(const std::vector<std::string>& words) {
  if (has(words, "--hook") || has(words, "--wake")) return {"hook", true};
  if (has(words, "--setup")) return {"setup", false};
  for (const std::string& word : words) {
    if (word == "--connect-door" || word.starts_with("--connect-door=")) return {"door", false};
  }
  // An option line is the watcher's (the window, --watch, --schedule, ...) unless it runs a
  // one-off check or job.
  if (words.empty() || (words.front().starts_with("-") && !has(words, "--self-test") && !has(words, "--job") &&
                        !has(words, "--status"))) {
    return {"watcher", false, true};
  }
  return {"command", false};
}

EngineSettings engine_settings(const ProcessRole& role) {
  return EngineSettings{.lock_wait = role.quick ? HOOK_LOCK_SECONDS : READ_LOCK_SECONDS,
                        .keeps_answers = role.keeps_answers};
}

ProcessRole as_process(const std::vector<std::string>& words) {
  ProcessRole role = role_for(words);
  // The word the seal library writes into this process's holder records.
  seal::set_role(role.word);
  return role;
}

}  // namespace desktop
