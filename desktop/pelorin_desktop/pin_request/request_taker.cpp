/*
 * Takes a waiting request by renaming it, runs the Pin now handed in, and writes the result under
 * the request's id. RequestTaker does the taking on the caller's thread and the answering on its
 * own. A mutex guards the thread slot, and a shared flag tells later turns whether that thread is
 * still at work.
 */
#include "desktop/pelorin_desktop/pin_request/request_taker.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_request/request_files.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/thread_name.h"

namespace desktop::pin_request {
namespace fs = std::filesystem;

std::optional<nlohmann::json> take_request(const Engine& engine) {
  const fs::path& root = engine.root();
  const fs::path request = root / REQUEST;
  const fs::path taken = root / TAKEN;
  std::error_code ec;
  const fs::file_status there = fs::symlink_status(request, ec);
  if (ec || !fs::exists(there) || fs::is_symlink(there)) return std::nullopt;
  // Read before the rename but judged after it, so an invalid request is still moved out of the
  // way and frees the name for the next asker.
  const std::optional<nlohmann::json> found = read_small(request);
  if (fs::is_symlink(fs::symlink_status(taken, ec))) return std::nullopt;
  fs::rename(request, taken, ec);
  if (ec) return std::nullopt;
  if (!valid_request(found)) return std::nullopt;
  return found;
}

nlohmann::json answer_request(const Engine& engine, const nlohmann::json& request, const PinNow& pin_now,
                              const Clock& clock) {
  nlohmann::json answer;
  try {
    const nlohmann::json result = pin_now();
    // Thrown to the catch below, so a result that is no object also becomes a failure answer.
    if (!result.is_object()) throw Error(ErrorKind::system, "Pin now gave no answer");
    answer = result;
    answer.erase("status");
    // Passed through JSON's text once, so what is written is what any reader reads.
    answer = nlohmann::json::parse(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const std::exception& e) {
    // A request's top: the asker is answered whatever Pin now met, a bug too, rather than left
    // to wait until it gives up.
    answer = {{"ok", false},
              {"step", "check"},
              {"error", std::string("Could not pin: the app failed while pinning (") + e.what() + ")."}};
  }
  // The request must be one that valid_request passed: value() throws when id is there but is not
  // text.
  const nlohmann::json made = {
      {"v", 1}, {"id", request.value("id", "")}, {"answered_at", utc_seconds_text(clock.now())}, {"answer", answer}};
  try {
    write_atomic(engine, ANSWER, ANSWER_TMP, made);
  } catch (...) {
    caught_expected();
    // The asker then says the app did not answer.
  }
  return made;
}

RequestTaker::~RequestTaker() {
  // Destroying a std::thread that is still joinable ends the program, so the destructor waits.
  if (thread_.joinable()) thread_.join();
}

bool RequestTaker::answering() const {
  // The flag pointer is empty until the first request is taken, hence the test before it is read.
  const std::lock_guard<std::mutex> held(slot_lock_);
  return running_ && *running_;
}

bool RequestTaker::take_turn(const Engine* engine, const PinNow& pin_now) {
  if (!engine) return false;
  const std::lock_guard<std::mutex> held(slot_lock_);
  if (running_ && *running_) return false;
  // The flag is cleared as the thread's last act, so this join is brief. Without it, assigning a
  // new thread over a joinable one would end the program.
  if (thread_.joinable()) thread_.join();
  const std::optional<nlohmann::json> request = take_request(*engine);
  if (!request) return false;
  running_ = std::make_shared<std::atomic<bool>>(true);
  // The request, the Pin now and the flag pointer are copied into the thread, but the engine and
  // the clock are only referred to, so both must live until the thread is joined.
  thread_ = std::thread([engine, request = *request, pin_now, running = running_, &clock = clock_] {
    seal::name_this_thread("pelorin-mcp-pin");
    answer_request(*engine, request, pin_now, clock);
    *running = false;
  });
  return true;
}

}  // namespace desktop::pin_request
