/*
 * Runs a scripted HTTP server on a loopback port for the length of a test. One handler serves GET
 * and POST on every path: under the mutex it records the request and picks the next scripted
 * answer, then, with the lock released, waits out any delay and writes the response. The
 * constructor binds before it starts the listening thread, so the port is known by then; the
 * destructor stops the server first, because the thread's listen call returns only after that and
 * the join would otherwise hang.
 */
#include "account_double.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace desktop::account::testing {

std::string refusal(const std::string& field, const std::string& reason) {
  nlohmann::json body{{"status", "REFUSED"}, {"field", field}};
  if (!reason.empty()) body["reason"] = reason;
  return body.dump();
}

AccountDouble::AccountDouble() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_max_count(1);
  const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    Scripted next;
    {
      std::lock_guard lock(mutex_);
      std::string path = request.path;
      if (!request.params.empty()) {
        path += "?";
        for (const auto& [k, v] : request.params) path += k + "=" + v + "&";
        path.pop_back();
      }
      seen_.push_back({request.method, path, {request.headers.begin(), request.headers.end()}, request.body});
      // Looked up by the bare path, while the recorded path also carries the query.
      auto found = scripts_.find(request.path);
      if (found == scripts_.end() || found->second.empty()) {
        next = {404, refusal("path"), {}, ""};
      } else {
        next = found->second.front();
        // The last answer is never popped: of three scripted answers, the third serves request
        // three and all later ones.
        if (found->second.size() > 1) found->second.pop_front();
      }
    }
    if (next.delay.count() > 0) std::this_thread::sleep_for(next.delay);
    response.status = next.status;
    if (!next.location.empty()) response.set_header("Location", next.location);
    response.set_content(next.body, "application/json");
  };
  server_->Get(".*", answer);
  server_->Post(".*", answer);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the account double could not listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

AccountDouble::~AccountDouble() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string AccountDouble::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void AccountDouble::script(const std::string& path, std::vector<Scripted> answers) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::deque<Scripted>(answers.begin(), answers.end());
}

std::vector<Seen> AccountDouble::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace desktop::account::testing
