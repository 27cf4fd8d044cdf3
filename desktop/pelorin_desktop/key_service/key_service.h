#pragma once
// One running key service: it answers the one request, pin, by reading the engine folder's
// ledger itself, pinning only a record that grows what it pinned last, through the witness
// client run under its own account, and replying with the receipt's and the witness record's
// bytes. It writes nothing into the engine folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/guard/program_search.h"
#include "desktop/pelorin_desktop/key_service/service_config.h"

namespace desktop::keys {

inline constexpr std::string_view LEDGER_COPY = "ledger_copy.jsonl";
inline constexpr std::string_view HEADS_DIR = "heads";
inline constexpr std::string_view SERVICE_RECEIPTS = "receipts";
inline constexpr std::chrono::seconds PIN_SPACING{60};

// A reply, refused: its field and sentence.
nlohmann::json refused_reply(const std::string& field, const std::string& sentence);

// What the service is handed at its start.
struct ServiceSeams {
  // Where its log lines go (its standard output in the program).
  std::function<void(const std::string& line)> log = [](const std::string&) {};
  // The search path the client's first word is found on, when it has no folder part.
  guard::SearchSetting search{};
  // The monotonic clock the one-pin-a-minute rule reads.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // The client's time limit, in seconds: the pin wait.
  double pin_wait = 15;
};

class Service {
 public:
  Service(Config config, std::filesystem::path engine_root, ServiceSeams seams = {});

  // The reply to one request's raw bytes; never fails for a bad request.
  nlohmann::json answer(std::string_view raw);
  // The one request: a pin's reply, or a Refusal (or the pin steps' PinError).
  nlohmann::json pin();

  const Config& config() const { return config_; }
  const std::filesystem::path& engine_root() const { return engine_root_; }
  void log(const std::string& line) const { seams_.log(line); }

 private:
  Config config_;
  std::filesystem::path engine_root_;
  ServiceSeams seams_;
  std::optional<std::chrono::steady_clock::time_point> last_try_;
};

}  // namespace desktop::keys
