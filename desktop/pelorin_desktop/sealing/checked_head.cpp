/*
 * Keeps in memory the last head noted as checked, and tells whether the head saved on disk is
 * still that one. The process has a single record, so noting a second folder replaces the first.
 * Engines whose settings keep answers neither write nor use it.
 */
#include "desktop/pelorin_desktop/sealing/checked_head.h"

#include <chrono>
#include <mutex>
#include <string>

#include "desktop/pelorin_desktop/sealing/saved_head.h"

namespace desktop {
namespace {

struct Noted {
  std::mutex lock;
  std::string folder;
  std::optional<seal::Head> head;
  std::chrono::steady_clock::time_point at;
};

Noted& noted() {
  static Noted kept;
  return kept;
}

// Made absolute and normal, so "a/./b" and "a/b" give the same key.
std::string key_of(Engine& engine) { return std::filesystem::absolute(engine.root()).lexically_normal().string(); }

}  // namespace

void note_checked_head(Engine& engine, const seal::Head& head) {
  if (engine.settings().keeps_answers) return;
  Noted& kept = noted();
  std::string folder = key_of(engine);
  const std::lock_guard hold(kept.lock);
  kept.folder = std::move(folder);
  kept.head = head;
  kept.at = std::chrono::steady_clock::now();
}

bool saved_head_was_checked(Engine& engine) {
  if (engine.settings().keeps_answers) return false;
  std::optional<seal::Head> head;
  {
    Noted& kept = noted();
    const std::string folder = key_of(engine);
    const std::lock_guard hold(kept.lock);
    if (!kept.head || kept.folder != folder) return false;
    const std::chrono::duration<double> age = std::chrono::steady_clock::now() - kept.at;
    // An age of exactly CHECKED_HEAD_SECONDS is already too old.
    if (age.count() < 0 || age.count() >= CHECKED_HEAD_SECONDS) return false;
    head = kept.head;
  }
  // Read after the lock is let go, so disk work holds up no other thread; a failed read counts as
  // not checked.
  try {
    const std::optional<seal::Head> saved = read_head(engine);
    return saved && *saved == *head;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace desktop
