#pragma once
// A small witness service on the loopback address for the client's tests: the test gives
// the routes, the double listens on a free port of 127.0.0.1 and stops when it goes.
// The system's cpp-httplib is a compiled library built with TLS support; its build flags
// (from pkg-config) switch the same support on in the header.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace witness::client::testing {

class WitnessDouble {
 public:
  using Routes = std::function<void(httplib::Server&)>;

  explicit WitnessDouble(const Routes& routes) : WitnessDouble(std::make_unique<httplib::Server>(), routes, "http") {}

  // The same over TLS with the given certificate and key files.
  WitnessDouble(const std::string& cert_file, const std::string& key_file, const Routes& routes)
      : WitnessDouble(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str()), routes, "https") {}

  ~WitnessDouble() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  WitnessDouble(const WitnessDouble&) = delete;
  WitnessDouble& operator=(const WitnessDouble&) = delete;

  // The base address, e.g. "http://127.0.0.1:41234".
  std::string base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  WitnessDouble(std::unique_ptr<httplib::Server> server, const Routes& routes, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {
    if (!server_->is_valid()) throw std::runtime_error("the test witness could not start");
    server_->set_keep_alive_max_count(1);
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test witness found no free port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Bounded wait until it answers.
    for (int i = 0; i < 200 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace witness::client::testing

// A witness double that answers pins the way a witness service does: it serves its key,
// judges each contract pin with the witness library, keeps what it took per namespace,
// answers a head it already holds with the same receipt, and signs receipts with its own
// key. Knobs let a test make it misbehave.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "witness/lib/contract.h"
#include "witness/lib/did_key.h"
#include "witness/lib/keys.h"
#include "witness/lib/pins.h"

namespace witness::client::testing {

class PinningWitness {
 public:
  // The answer to a pin as the double made it; a test's tamper hook may change it.
  struct Answer {
    int status = 200;
    std::string body;
  };

  explicit PinningWitness(witness::PrivateKey key = witness::generate())
      : key_(std::move(key)), server_([this](httplib::Server& s) { routes(s); }) {}

  std::string base() const { return server_.base(); }
  std::string key_id() const { return witness::key_id(witness::public_bytes(key_)); }
  std::string public_key_hex() const { return witness::to_hex(witness::public_bytes(key_)); }
  std::string did() const { return witness::did_from_public(witness::public_bytes(key_)); }
  const witness::PrivateKey& key() const { return key_; }

  // Knobs.
  std::function<void(Answer&)> tamper;       // changes the answer to each pin
  std::atomic<bool> close_on_pin{false};     // take the pin, then close the connection unanswered
  std::atomic<int> pin_delay_ms{0};          // wait before answering a pin
  std::optional<std::int64_t> next_seq;      // witness_seq of the next new pin

  // What it saw.
  int key_requests() const { return key_requests_; }
  int pin_requests() const { return pin_requests_; }
  std::string last_header(const std::string& name) {
    std::lock_guard guard(mutex_);
    auto it = last_headers_.find(name);
    return it == last_headers_.end() ? std::string() : it->second;
  }
  bool header_sent(const std::string& name) {
    std::lock_guard guard(mutex_);
    return last_headers_.count(name) != 0;
  }
  std::size_t held(const std::string& ns) {
    std::lock_guard guard(mutex_);
    return logs_[ns].size();
  }

 private:
  struct Row {
    witness::Json head;
    std::string owner;
    std::string receipt;
  };

  static std::string refusal(const std::string& field, const std::string& reason) {
    return witness::contract::canonical(witness::Json(witness::JsonObject{{"field", field}, {"reason", reason}}));
  }

  Answer take_pin(const httplib::Request& req) {
    const std::string public_key = req.get_header_value("Public-Key");
    witness::Json pin;
    try {
      pin = witness::contract::parse(req.body, "pin");
    } catch (const witness::contract::ContractError& e) {
      return {400, refusal(e.field(), e.reason())};
    }
    const witness::Verdict verdict = witness::check_contract_pin(pin, witness::Json(public_key), req.body);
    if (!verdict.accepted()) return {400, refusal(verdict.field.value_or("pin"), verdict.reason)};
    const std::string ns = pin.find("namespace")->as_string();
    const std::string owner = pin.find("key_id")->as_string();
    const witness::Json& head = *pin.find("head");
    std::lock_guard guard(mutex_);
    std::vector<Row>& log = logs_[ns];
    if (!log.empty() && log.front().owner != owner) {
      return {422, refusal("key_id", "this namespace belongs to another pinner's key")};
    }
    for (const Row& row : log) {
      if (row.head == head) return {200, row.receipt};
    }
    const std::int64_t seq = next_seq.value_or(static_cast<std::int64_t>(log.size()) + 1);
    next_seq.reset();
    const witness::Json receipt = witness::contract::make_receipt(
        key_, ns, head, seq, witness::contract::format_time(std::chrono::system_clock::now()));
    log.push_back({head, owner, witness::contract::canonical(receipt)});
    return {201, log.back().receipt};
  }

  void routes(httplib::Server& s) {
    s.Get("/witness/v1/key", [this](const httplib::Request&, httplib::Response& res) {
      ++key_requests_;
      res.set_content("{\"id\":\"" + did() + "\",\"key_id\":\"" + key_id() + "\",\"public_key\":\"" +
                          public_key_hex() + "\"}",
                      "application/json");
    });
    s.Post("/witness/v1/pins", [this](const httplib::Request& req, httplib::Response& res) {
      ++pin_requests_;
      {
        std::lock_guard guard(mutex_);
        last_headers_.clear();
        for (const auto& [name, value] : req.headers) last_headers_[name] = value;
      }
      Answer answer = take_pin(req);
      if (tamper) tamper(answer);
      if (pin_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pin_delay_ms.load()));
      if (close_on_pin) {
        // Headers go out, then the connection ends before the body.
        res.set_content_provider(answer.body.size() + 1, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      }
      res.status = answer.status;
      res.set_content(answer.body, "application/json");
    });
    s.Get(R"(/witness/v1/pins/([a-z0-9._-]+)/receipt)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(mutex_);
      auto it = logs_.find(req.matches[1].str());
      if (it == logs_.end() || it->second.empty()) {
        res.status = 404;
        res.set_content(refusal("namespace", "this witness holds no pins for the namespace"), "application/json");
        return;
      }
      res.set_content(it->second.back().receipt, "application/json");
    });
  }

  witness::PrivateKey key_;
  std::mutex mutex_;
  std::map<std::string, std::vector<Row>> logs_;
  std::map<std::string, std::string> last_headers_;
  std::atomic<int> key_requests_{0};
  std::atomic<int> pin_requests_{0};
  WitnessDouble server_;  // last: it stops before the state its handlers use goes
};

}  // namespace witness::client::testing
