#pragma once
// A second launch's request that the running program open its window: show.request beside
// app.lock, one ASCII line of the asking process's number, moved into place in one replace.
// The running program looks for it four times a second on a thread of its own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr std::chrono::milliseconds SHOW_EVERY{250};
inline constexpr const char* SHOW_THREAD = "pelorin-show-requests";

// Leaves the request: the line written to show.request.tmp (made or emptied, never through a
// link at that name), then moved over show.request. A failure is desktop::Error, system kind.
void request_show(Engine& engine);

// True, once, when a request was there: it is removed. A request that cannot be removed is a
// desktop::Error, system kind.
bool take_request(Engine& engine);

// Starts the thread "pelorin-show-requests": every `every`, until its stop is asked, when
// show.request is there it calls on_show on this thread, then removes the request. Any error
// is dropped; a request whose on_show raised stays and is tried again on the next turn.
// on_show hands window work to the window's own thread. The returned thread's stop ends the
// wait at once; ending (or destroying) it stops and joins it, so it never keeps the process
// from ending.
std::jthread watch_requests(Engine& engine, std::function<void()> on_show,
                            std::chrono::milliseconds every = SHOW_EVERY);

}  // namespace desktop
