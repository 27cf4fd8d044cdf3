/*
 * Passes a request from one process to another through a file in the engine folder: request_show
 * leaves it, and either take_request or the thread from watch_requests picks it up and removes it.
 * The file's presence is the message; its line with the process number is not read here.
 */
#include "desktop/pelorin_desktop/instance/show_request.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/replace_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/thread_name.h"

namespace desktop {
namespace {

bool request_there(const std::filesystem::path& request) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link to nothing still counts as a request; a
  // failed look counts as none.
  return std::filesystem::symlink_status(request, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

void request_show(Engine& engine) {
  const std::filesystem::path temporary = engine.folder().show_request_tmp();
  std::string line = std::to_string(seal::process_number());
  line.push_back('\n');
  std::error_code ec;
  // Written under a temporary name and renamed at the end, so the watcher finds the request only
  // once its line is complete.
  seal::UniqueFd file = open_emptied(temporary, ec, 0600);
  if (ec) system_failure("could not leave a show request: " + ec.message());
  const int error = seal::write_every_byte(file.get(), line.data(), line.size()).error;
  if (error != 0) system_failure("could not leave a show request: " + std::generic_category().message(error));
  try {
    file.close_checked();
  } catch (const std::system_error& e) {
    system_failure(std::string("could not leave a show request: ") + e.code().message());
  }
  seal::rename_entry(temporary, engine.folder().show_request(), ec);
  if (ec) system_failure("could not leave a show request: " + ec.message());
}

bool take_request(Engine& engine) {
  std::error_code ec;
  const bool removed = std::filesystem::remove(engine.folder().show_request(), ec);
  if (ec) system_failure("could not take the show request: " + ec.message());
  return removed;
}

std::jthread watch_requests(Engine& engine, std::function<void()> on_show, std::chrono::milliseconds every) {
  const std::filesystem::path request = engine.folder().show_request();
  // Only copies go into the thread, so it does not touch the engine; destroying the returned
  // jthread asks the stop and joins.
  return std::jthread([request, on_show = std::move(on_show), every](std::stop_token stop) {
    seal::name_this_thread(SHOW_THREAD);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // Ends the wait at once when the stop is asked.
      wake.wait_for(lock, stop, every, [] { return false; });
      if (stop.stop_requested()) return;
      try {
        if (!request_there(request)) continue;
        // The file goes only after this returns, so requests left during the call merge into it.
        on_show();
        std::error_code ec;
        std::filesystem::remove(request, ec);
      } catch (...) {
        // The thread's last guard: the request stays and is tried again on the next turn.
      }
    }
  });
}

}  // namespace desktop
