#pragma once
// A real witness service for the tests only: HTTP (or HTTPS under a test authority) on
// 127.0.0.1 at a free port, serving the
// endpoints the witness client calls from a files-backend log through the log's rules,
// signing receipts and row answers with its own key. Never installed; no delivered
// program starts it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "witness/lib/core/verdict.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/log/key_pins.h"
#include "witness/lib/log/log.h"

namespace httplib {
class Server;
}

namespace witness::testing {

struct WitnessServiceOptions {
  std::filesystem::path data;  // the data folder, made when missing (storage "files")
  // Where the log is kept: "files" in data, or "sql" in the database file dsn.
  std::string storage = "files";
  std::optional<std::string> dsn;
  // The witness's key; a fresh one when none is given.
  std::optional<PrivateKey> key;
  // The witness clock; the system clock when none is given.
  std::function<std::chrono::system_clock::time_point()> clock;
  // How free room is measured; none switches the check off.
  log::RoomMeasure room;
  // Daily plan limits, or none.
  std::shared_ptr<const usage::Plans> plans;
  // Served over HTTPS with this server certificate and key (PEM files) instead of plain HTTP.
  std::optional<std::string> tls_cert;
  std::optional<std::string> tls_key;
};

// The HTTP status a refusal of a pin is answered with.
int status_of(const Verdict& refusal);

class WitnessService {
 public:
  explicit WitnessService(WitnessServiceOptions options);
  ~WitnessService();
  WitnessService(const WitnessService&) = delete;
  WitnessService& operator=(const WitnessService&) = delete;

  // The base address, e.g. "http://127.0.0.1:41234", or https:// when served over TLS.
  std::string base() const;
  const PrivateKey& key() const { return key_; }
  Bytes public_key() const { return public_bytes(key_); }
  std::string id() const;
  Log& log() { return *log_; }

 private:
  void routes();
  std::string now() const;

  WitnessServiceOptions options_;
  PrivateKey key_;
  std::unique_ptr<Log> log_;
  std::unique_ptr<key_pins::OwnerIndex> owners_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace witness::testing
