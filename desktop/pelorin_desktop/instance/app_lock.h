#pragma once
// One running desktop program per engine folder. app.lock at the top of the engine folder is
// kept open and locked by the running program for as long as it runs, and holds one line: its
// process number, a blank, its start word ("-" when that could not be read) and a line feed.
// The system drops the lock however the process ends, so a crash never blocks the next launch.
// Whether a program runs is the lock; which one runs is the number, believed only for the
// process that has it and started when the line says.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/instance/show_request.h"
#include "desktop/pelorin_desktop/instance/start_word.h"
#include "seal/platform/unique_fd.h"

namespace desktop {

std::filesystem::path app_lock_path(Engine& engine);

// How a guard tries the lock: tries times without waiting, pause between tries (none after the
// last).
struct GuardTries {
  int tries = 25;
  std::chrono::milliseconds pause{20};
};

// The guard of the engine folder at root. One thread uses a guard at a time.
class Guard {
 public:
  explicit Guard(Engine& engine, GuardTries tries = {});
  // Lets go, as release() does.
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // This guard holds the lock.
  bool held() const { return static_cast<bool>(file_); }
  // True when this process is now the one program (at once when already held); false when
  // another running program holds the lock through every try. Makes the engine folder private
  // and app.lock (0600, never through a link at its name) when missing; a folder or lock file
  // that cannot be made, opened or written raises desktop::Error of the system kind, its
  // sentence the system's reason for the caller to put after its own words. Once held, the
  // file holds this process's line and a show request left from an earlier run is removed.
  bool acquire();
  // Lets go of the lock and closes the file, which stays; safe to call twice.
  void release();

 private:
  Engine& engine_;
  GuardTries tries_;
  seal::UniqueFd file_;
};

// The line a process writes when it takes the lock: "{pid} {started}\n", "-" for no start word.
std::string lock_line(long long pid, const std::optional<std::string>& started);

// What a lock file's bytes claim: the number when its first word is all ASCII digits (and fits);
// for lock_claim, the number and start word only when the bytes hold exactly two words, the
// first all digits and the second not "-". Pure: these read no process.
std::optional<long long> lock_number(std::string_view bytes);
struct LockClaim {
  long long pid = 0;
  std::string started;
};
std::optional<LockClaim> lock_claim(std::string_view bytes);

// The number written in app.lock, for a person to read; whether to believe it is named_holder.
// None when the file is missing or unreadable.
std::optional<long long> holder(Engine& engine);

// The number in app.lock only when the line claims a number and start word (lock_claim) and a
// process with that number runs now with exactly that start word; otherwise none, which is
// unknown and never equals a number.
std::optional<long long> named_holder(Engine& engine);

// Whether a running program holds the lock of this engine folder right now: app.lock opened
// (never made), the lock tried once without waiting and let go at once when had. A missing or
// unopenable file, a lock had, or any failure: false.
bool app_running(Engine& engine);

}  // namespace desktop
