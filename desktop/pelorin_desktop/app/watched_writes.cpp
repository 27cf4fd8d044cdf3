/*
 * Lets a command that writes under connect/ work beside a running watcher. Before writing,
 * watched_for_writes polls until the watcher's first look is done; afterwards wait_until_sealed
 * compares a picture taken before the writes with one taken now and polls until each difference is
 * matched by its sealed copy. Both waits use the monotonic clock and give up when the watcher
 * stops or the deadline passes.
 */
#include "desktop/pelorin_desktop/app/watched_writes.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/instance/held_note.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/terminal.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

void pause_a_step() { std::this_thread::sleep_for(std::chrono::duration<double>(WRITES_WAIT_STEP_SECONDS)); }

// The cast drops the fraction: 20.0 reads as 20 and 2.9 as 2.
std::string whole_seconds(double seconds) { return std::to_string(static_cast<long long>(seconds)); }

void picture_files(const fs::path& folder, const std::string& rel, ConnectPicture& picture) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link to a folder is not entered; a missing
  // folder leaves the picture as it was.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = rel + "/" + it->path().filename().string();
    // A separate error code keeps one entry's failed look from ending the loop, which stops on ec;
    // that entry is skipped.
    std::error_code type_ec;
    const fs::file_type type = it->symlink_status(type_ec).type();
    if (type == fs::file_type::directory) {
      picture_files(it->path(), name, picture);
    } else if (type == fs::file_type::regular) {
      std::string bytes;
      std::string why;
      // A file that could not be read keeps its name with no bytes, so it is not mistaken for a
      // removed one.
      picture[name] =
          read_plain(it->path(), TEXT_FILE_MAX, bytes, why) == PlainRead::read ? std::optional(bytes) : std::nullopt;
    }
  }
}

// A written file whose sealed copy holds its bytes, or a removed one whose sealed copy is gone.
bool sealed_as_now(Engine& engine, const std::string& rel, const ConnectPicture& now) {
  std::string bytes;
  std::string why;
  const auto live = now.find(rel);
  const PlainRead read = read_plain(engine, sealed_copy(engine, rel), TEXT_FILE_MAX, bytes, why);
  if (live == now.end()) {
    std::error_code ec;
    // Only a definite not found counts as gone; a look that fails for another reason keeps the
    // file waiting.
    return fs::symlink_status(sealed_copy(engine, rel), ec).type() == fs::file_type::not_found;
  }
  // A live file without bytes never matches, so it waits until it can be read or the deadline
  // passes.
  return live->second && read == PlainRead::read && bytes == *live->second;
}

std::string files_count(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

bool can_ask() {
  try {
    return person_at_terminal();
  } catch (...) {
    caught_expected();
    return false;
  }
}

std::optional<std::string> watched_for_writes(Engine& engine, std::string_view command, double wait) {
  const std::string none = "refused: start pelorin --watch first (in another terminal, or the service), so what " +
                           std::string(command) + " writes is sealed";
  if (!app_running(engine)) return none;
  const SteadySeconds clock = system_monotonic();
  const double deadline = clock() + wait;
  for (;;) {
    // The note is tested before the deadline, so even a wait of 0 gets one look at it.
    if (trusted_held_note(engine)) return std::nullopt;
    // Tested again on every turn, so a watcher that stops during the wait brings the advice to
    // start one instead of the time-out's sentence.
    if (!app_running(engine)) return none;
    if (clock() >= deadline) {
      return "refused: the watcher has not finished its first look at the engine folder after " + whole_seconds(wait) +
             " seconds, so what " + std::string(command) + " writes could not be sealed; try again in a moment";
    }
    pause_a_step();
  }
}

ConnectPicture connect_files(Engine& engine) {
  ConnectPicture picture;
  picture_files(engine.root() / "connect", "connect", picture);
  return picture;
}

int wait_until_sealed(Engine& engine, const ConnectPicture& before, const std::function<void(const std::string&)>& said,
                      double wait) {
  // The list of files to wait for is fixed here. If before holds a=1, b=2, c=3 and after holds
  // a=1, b=5, d=4, the list is b and d from the first loop and c from the second; a is unchanged
  // and is not waited for.
  const ConnectPicture after = connect_files(engine);
  std::vector<std::string> waiting;
  for (const auto& [rel, bytes] : after) {
    const auto was = before.find(rel);
    if (was == before.end() || was->second != bytes) waiting.push_back(rel);
  }
  for (const auto& [rel, bytes] : before) {
    if (!after.contains(rel)) waiting.push_back(rel);
  }
  const SteadySeconds clock = system_monotonic();
  const double deadline = clock() + wait;
  for (;;) {
    // Read afresh on each turn, so a file written again while waiting is compared by its latest
    // bytes. A name once found sealed leaves the list and is not looked at again.
    const ConnectPicture now = connect_files(engine);
    std::erase_if(waiting, [&](const std::string& rel) { return sealed_as_now(engine, rel, now); });
    if (waiting.empty()) {
      said(std::string(SEALED_NOW));
      return 0;
    }
    // Comes after the empty test, so a watcher that sealed everything and then stopped still
    // counts as success.
    if (!app_running(engine)) {
      said("not sealed yet: the watcher stopped before it sealed what disconnect wrote (" +
           files_count(waiting.size()) + "); start it again and keep it running until pelorin --status is not amber");
      return 1;
    }
    if (clock() >= deadline) {
      said("not sealed yet: what disconnect wrote (" + files_count(waiting.size()) + ") is not sealed after " +
           whole_seconds(wait) + " seconds; keep the watcher running until pelorin --status is not amber");
      return 1;
    }
    pause_a_step();
  }
}

}  // namespace desktop
