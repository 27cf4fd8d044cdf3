#pragma once
// The running program's side: one look for a request, the request moved aside whatever it
// holds, and its answer made by the program's own Pin now on a thread of its own, one request at
// a time.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::pin_request {

using PinNow = std::function<nlohmann::json()>;

// The request waiting at the top of the engine's folder, moved aside onto the taken file; none when nothing
// valid waited. What stood there is moved aside whether or not it is a valid request, so it is
// never looked at again; a link at either name is never read or moved.
std::optional<nlohmann::json> take_request(const Engine& engine);

// Runs the Pin now, writes its answer (every field but status) under the request's id, and gives
// the answer object. Never raises: a Pin now that raises is answered as the app's failure, and
// an answer that cannot be written is given up.
nlohmann::json answer_request(const Engine& engine, const nlohmann::json& request, const PinNow& pin_now,
                              const Clock& clock);

// The slot of the thread answering a request, for one program's life.
class RequestTaker {
 public:
  explicit RequestTaker(const Clock& clock) : clock_(clock) {}
  // Waits for a thread still answering.
  ~RequestTaker();
  RequestTaker(const RequestTaker&) = delete;
  RequestTaker& operator=(const RequestTaker&) = delete;

  // One look: with an engine and no answer still being made, a request taken and a thread
  // "pelorin-mcp-pin" started to answer it; true when one was. The engine outlives the taker.
  bool take_turn(const Engine* engine, const PinNow& pin_now);
  // An answer is being made.
  bool answering() const;

 private:
  const Clock& clock_;
  mutable std::mutex slot_lock_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> running_;
};

}  // namespace desktop::pin_request
