/*
 * Appends text to an engine file in two stages. append_sealed first looks at the file, pausing
 * between looks, until it matches its sealed copy or the wait is used up. It then gives
 * seal_now_decided a callback that reads the file afresh and builds the whole new content from
 * that read, so nothing from the earlier looks reaches the write.
 */
#include "desktop/pelorin_desktop/lifecycle/sealed_append.h"

#include <chrono>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/lifecycle/handoff_text.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"

namespace fs = std::filesystem;

namespace desktop::lifecycle {
namespace {

bool matches_copy(const memory::SealedTwin& twin) { return twin.neither || twin.equal; }

std::string not_sealed_yet(const std::string& rel) {
  return rel + " has a change that is not sealed yet, so nothing was added to it";
}

}  // namespace

const Sleep& real_sleep() {
  static const Sleep sleeper = [](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  return sleeper;
}

SealAnswer append_sealed(Engine& engine, const std::string& rel, std::string_view text, const std::string& by,
                         const std::string& note, std::string_view start, double wait, const Sleep& sleep) {
  // The looks before the seal only wait for a running watcher to seal an edit in progress;
  // the look that counts is made again under the store's lock, just before the write.
  double waited = 0;
  while (!matches_copy(memory::read_with_sealed_copy(engine, rel, TEXT_FILE_MAX))) {
    // The wait adds up the pauses asked for, not clock time. With a wait of 1.0, the looks come at
    // 0, 0.5 and 1.0, and the third refuses.
    if (waited >= wait) refuse(not_sealed_yet(rel));
    sleep(APPEND_POLL);
    waited += APPEND_POLL;
  }
  const std::function<std::optional<std::string>()> decide = [&]() -> std::optional<std::string> {
    const memory::SealedTwin twin = memory::read_with_sealed_copy(engine, rel, TEXT_FILE_MAX);
    if (!matches_copy(twin)) refuse(not_sealed_yet(rel));
    // Past the check above, a twin that is not equal has neither set, so the text begins from
    // start.
    std::string bytes = twin.equal ? twin.bytes : std::string(start);
    bytes += separator_after(bytes);
    bytes += text;
    return bytes;
  };
  return seal_now_decided(engine, rel, decide, by, nlohmann::json{{"note", note}});
}

}  // namespace desktop::lifecycle
