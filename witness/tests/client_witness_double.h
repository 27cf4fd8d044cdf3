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
// judges each contract pin with the witness library, keeps what it took per namespace as
// chained log rows, answers a head it already holds with the same receipt, and signs
// receipts with its own key. It serves each namespace's rows as a signed rows answer, the
// receipt of the newest row, and its newest fold of the days a test folded. Knobs let a
// test make it misbehave.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "witness/lib/contract/answers.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/folds/folds.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/rows/log_rows.h"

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
  std::function<void(Answer&)> tamper;    // changes the answer to each pin
  std::atomic<bool> close_on_pin{false};  // take the pin, then close the connection unanswered
  std::atomic<int> pin_delay_ms{0};       // wait before answering a pin
  std::optional<std::int64_t> next_seq;   // witness_seq of the next new pin
  // The witness's clock: received_at of new rows and served_at of rows answers.
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
  // Changes the answer to a GET of the given path (key, rows, receipt, fold).
  std::function<void(const std::string& path, Answer&)> tamper_get;
  // Serve the receipt of this row instead of the newest one.
  std::optional<std::int64_t> receipt_seq;

  // Takes a pin as it is, without judging it (another owner's, an older shape's); its row
  // follows the namespace's last. Gives the row's seq.
  std::int64_t add_pin(const witness::Json& pin, const std::optional<std::string>& owner_public_hex) {
    std::lock_guard guard(mutex_);
    const std::string ns = pin.find("namespace")->as_string();
    std::vector<Row>& log = logs_[ns];
    const std::int64_t seq = static_cast<std::int64_t>(log.size()) + 1;
    const std::string at = witness::contract::format_time(clock());
    witness::Json row = make_log_row(log, seq, at, pin, owner_public_hex);
    std::string receipt;
    if (witness::is_contract(pin)) {
      receipt = witness::contract::canonical(witness::contract::make_receipt(key_, ns, *pin.find("head"), seq, at));
    }
    const witness::Json* head = pin.find("head");
    const std::string owner = witness::is_contract(pin) ? pin.find("key_id")->as_string() : std::string();
    log.push_back({head ? *head : witness::Json(), owner, receipt, row});
    return seq;
  }

  // Folds one UTC day (YYYY-MM-DD) of every namespace's rows, chained to the fold before.
  void fold_day(const std::string& day) {
    std::lock_guard guard(mutex_);
    std::vector<witness::folds::DayEntry> entries;
    for (const auto& [ns, log] : logs_) {
      for (const Row& r : log) {
        if (r.row.find("received_at")->as_string().starts_with(day)) {
          entries.push_back({ns, *r.row.find("seq")->as_int64(), r.row.find("chain")->as_string()});
        }
      }
    }
    const std::string prev =
        folds_.empty() ? std::string(witness::folds::FIRST_PREV) : folds_.back().find("chain")->as_string();
    folds_.push_back(witness::folds::make_fold(key_, day, entries, prev));
  }

  // The rows kept for a namespace, oldest first.
  std::vector<witness::Json> rows(const std::string& ns) {
    std::lock_guard guard(mutex_);
    std::vector<witness::Json> out;
    for (const Row& r : logs_[ns]) out.push_back(r.row);
    return out;
  }
  // The receipt kept for a row, its canonical bytes.
  std::string receipt_of(const std::string& ns, std::int64_t seq) {
    std::lock_guard guard(mutex_);
    return logs_[ns].at(static_cast<std::size_t>(seq) - 1).receipt;
  }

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
    witness::Json row;  // the log row as stored
  };

  static witness::Json make_log_row(const std::vector<Row>& log, std::int64_t seq, const std::string& at,
                                    const witness::Json& pin, const std::optional<std::string>& public_key_hex) {
    const std::string prev =
        log.empty() ? std::string(witness::log::ZERO_CHAIN) : log.back().row.find("chain")->as_string();
    return witness::log::make_row(seq, at, pin, prev,
                                  public_key_hex ? std::optional<std::string_view>(*public_key_hex) : std::nullopt);
  }

  void answer_get(const httplib::Request& req, httplib::Response& res, Answer answer) {
    if (tamper_get) tamper_get(req.path, answer);
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  }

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
    const std::string at = witness::contract::format_time(clock());
    const witness::Json receipt = witness::contract::make_receipt(key_, ns, head, seq, at);
    witness::Json row = make_log_row(log, seq, at, pin, public_key);
    log.push_back({head, owner, witness::contract::canonical(receipt), std::move(row)});
    return {201, log.back().receipt};
  }

  void routes(httplib::Server& s) {
    s.Get("/witness/v1/key", [this](const httplib::Request& req, httplib::Response& res) {
      ++key_requests_;
      answer_get(req, res,
                 {200, "{\"id\":\"" + did() + "\",\"key_id\":\"" + key_id() + "\",\"public_key\":\"" +
                           public_key_hex() + "\"}"});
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
      Answer answer;
      {
        std::lock_guard guard(mutex_);
        auto it = logs_.find(req.matches[1].str());
        if (it == logs_.end() || it->second.empty()) {
          answer = {404, refusal("namespace", "this witness holds no pins for the namespace")};
        } else if (receipt_seq) {
          answer = {200, it->second.at(static_cast<std::size_t>(*receipt_seq) - 1).receipt};
        } else {
          answer = {200, it->second.back().receipt};
        }
      }
      answer_get(req, res, answer);
    });
    s.Get(R"(/witness/v1/pins/([a-z0-9._-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      {
        std::lock_guard guard(mutex_);
        const std::string ns = req.matches[1].str();
        auto it = logs_.find(ns);
        if (it == logs_.end() || it->second.empty()) {
          answer = {404, refusal("namespace", "this witness holds no pins for the namespace")};
        } else {
          std::vector<witness::Json> newest_first;
          for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) newest_first.push_back(r->row);
          answer = {200, witness::dumps(witness::answers::make_answer(key_, ns, newest_first,
                                                                      witness::contract::format_time(clock())))};
        }
      }
      answer_get(req, res, answer);
    });
    s.Get("/witness/v1/folds/latest", [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      {
        std::lock_guard guard(mutex_);
        answer = folds_.empty() ? Answer{404, refusal("fold", "the witness has no fold yet")}
                                : Answer{200, witness::dumps(folds_.back())};
      }
      answer_get(req, res, answer);
    });
  }

  witness::PrivateKey key_;
  std::mutex mutex_;
  std::map<std::string, std::vector<Row>> logs_;
  std::vector<witness::Json> folds_;
  std::map<std::string, std::string> last_headers_;
  std::atomic<int> key_requests_{0};
  std::atomic<int> pin_requests_{0};
  WitnessDouble server_;  // last: it stops before the state its handlers use goes
};

}  // namespace witness::client::testing
