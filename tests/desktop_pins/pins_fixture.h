#pragma once
// An engine folder made by the engine's own setup in a home folder of the test's own, the test
// witness service on the loopback with a key of a known seed and a clock the test sets, and an
// owner key made by the built witness client outside the engine folder. Pins go through the
// client as a child process; receipts the service cannot sign come from odd_receipts.py. A
// fixture that sets over_https serves the witness over HTTPS under an authority made for the
// test, which the client's process alone trusts through SSL_CERT_FILE, as a built-in witness
// is reached.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/program_search.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "tests/support/store_locks.h"
#include "witness/lib/keys/keys.h"
#include "witness/tests/test_ca.h"
#include "witness/tests/witness_service.h"

namespace pins_testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Words = std::vector<std::string>;

// The test witness's seed, so odd_receipts.py can sign as the witness does.
inline constexpr const char* WITNESS_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// Another witness's seed.
inline constexpr const char* STRANGER_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The sentence of the library's refusal the act raised; empty when it raised none.
inline std::string refusal_of(const std::function<void()>& act) {
  try {
    act();
  } catch (const desktop::Error& e) {
    return e.what();
  }
  return "";
}

// Waits, up to half a minute, until the condition is met; whether it is.
inline bool within_half_a_minute(const std::function<bool()>& met) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!met() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return met();
}

// Another process holding the lock of the engine's sealed store until the test lets go of it,
// or the holder goes; its files are kept in the folder.
class OtherLockHolder {
 public:
  OtherLockHolder(desktop::Engine& engine, const fs::path& folder)
      : ready_(folder / "holding"), done_(folder / "let-go") {
    const fs::path lock_file = desktop::fresh_store(engine)->lock_file();
    fs::create_directories(lock_file.parent_path());
    held_ = std::async(std::launch::async, [lock_file, ready = ready_, done = done_] {
      desktop::ChildRun run;
      run.program = {"/usr/bin/flock", lock_file.string(), "-c",
                     "touch '" + ready.string() + "'; while [ ! -e '" + done.string() + "' ]; do sleep 0.05; done"};
      run.time_limit = std::chrono::seconds(60);
      return desktop::run_child(run);
    });
  }
  ~OtherLockHolder() {
    if (held_.valid()) let_go();
  }
  OtherLockHolder(const OtherLockHolder&) = delete;
  OtherLockHolder& operator=(const OtherLockHolder&) = delete;
  // Whether it took the lock within half a minute.
  bool holding() const {
    return within_half_a_minute([&] { return fs::exists(ready_); });
  }
  // Lets go; the holder's exit code.
  std::optional<int> let_go() {
    std::ofstream(done_).flush();
    return held_.get().exit_code;
  }

 private:
  fs::path ready_, done_;
  std::future<desktop::ChildResult> held_;
};

// A fresh folder of the test's own, removed with it.
class TopFolder {
 public:
  TopFolder() {
    char name[] = "/tmp/pelorin-pins-XXXXXX";
    path_ = fs::canonical(::mkdtemp(name));
  }
  ~TopFolder() {
    pelorin_testing::remove_locks_of(path_);
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The search path the program would hand down: the tester's own.
inline desktop::guard::SearchSetting tester_search() {
  desktop::guard::SearchSetting search;
  if (const char* path = ::getenv("PATH")) search.own = path;
  return search;
}

// Runs python3 with the words; its standard output, or a failure of the test.
inline std::string python(const Words& words) {
  desktop::ChildRun run;
  run.program = {"/usr/bin/env", "python3"};
  run.program.insert(run.program.end(), words.begin(), words.end());
  run.time_limit = std::chrono::seconds(60);
  const desktop::ChildResult result = desktop::run_child(run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

class PinsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home = top.path() / "home";
    desktop::setup(engine, {.person = "Ana", .agent = "Bo"});
    name = *desktop::pins::sealed_namespace(engine);
    witness::testing::WitnessServiceOptions options;
    options.data = top.path() / "witness-data";
    const witness::Bytes seed = hex_bytes(WITNESS_SEED);
    options.key = witness::private_from_bytes(seed);
    options.clock = [this] { return witness_now; };
    if (over_https) {
      fs::create_directories(top.path() / "authority");
      const witness::testing::TestCa ca = witness::testing::make_test_ca(top.path() / "authority", "witness");
      options.tls_cert = ca.cert;
      options.tls_key = ca.key;
      // The variable is the client's alone: this process and every other child keep theirs.
      client = {"/usr/bin/env", "SSL_CERT_FILE=" + ca.ca, WITNESS_PROGRAM};
    }
    service = std::make_unique<witness::testing::WitnessService>(std::move(options));
    witness_id = witness::key_id(service->public_key());
    key = top.path() / "owner" / "owner.key";
    fs::create_directories(key.parent_path());
    const desktop::pins::ClientRun made =
        desktop::pins::run_client(client, desktop::pins::card_keygen_arguments(key), 60, search);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }

  static witness::Bytes hex_bytes(const std::string& hex) {
    witness::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
  }

  // The settings the person would type for the service, sealed as the person's.
  desktop::pins::Settings settings() {
    return desktop::pins::check_settings(engine, service->base(), Words{client}, key.string(), witness_id);
  }
  void save_witness_settings() { desktop::pins::save_settings(engine, settings()); }

  // Rows sealed by the watcher, so the record grows.
  void grow(int rows = 1) {
    for (int i = 0; i < rows; ++i)
      desktop::seal_now(engine, "notes.txt", "version " + std::to_string(++grown) + "\n", "watcher");
  }

  desktop::LedgerRows rows() { return desktop::sealed_rows(engine); }

  // The contract head of the record's first n rows (all of them when n is below 0).
  Json head_of(std::int64_t n = -1) {
    const desktop::LedgerRows all = rows();
    if (n < 0) n = static_cast<std::int64_t>(all->size());
    return seal::pin_evidence::head_after(n,
                                          n == 0 ? std::string_view() : (*all)[static_cast<std::size_t>(n - 1)].line());
  }

  // The head pinned by the built client to the service, as a card's typed witness is; the
  // receipt file it kept.
  fs::path pin(const Json& head) {
    const fs::path head_file = top.path() / "heads" / ("head-" + std::to_string(++pins_made) + ".json");
    write_file(head_file, desktop::pins::head_file_bytes(head));
    const desktop::pins::ClientRun run = desktop::pins::run_client(
        client,
        desktop::pins::typed_pin_arguments(head_file, name, key.string(), service->base(), engine.root() / "receipts"),
        60, search);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::vector<desktop::pins::ReceiptFile> kept = desktop::pins::receipts_for(engine, name);
    return kept.empty() ? fs::path() : kept.back().path;
  }
  fs::path pin_now() { return pin(head_of()); }

  // Receipts signed by odd_receipts.py, each with its seed, written at the receipts folder's
  // files, in one run of python3.
  struct OddReceipt {
    std::string file;
    Json fields;
    const char* seed = WITNESS_SEED;
  };
  void odd_receipts(const std::vector<OddReceipt>& receipts) {
    Words words = {std::string(PINS_TEST_SOURCE_DIR) + "/odd_receipts.py"};
    fs::create_directories(engine.root() / "receipts");
    for (const OddReceipt& receipt : receipts) {
      words.push_back(receipt.seed);
      words.push_back((engine.root() / "receipts" / receipt.file).string());
      words.push_back(receipt.fields.dump());
    }
    python(words);
  }

  TopFolder top;
  fs::path home, key;
  // The engine of the folder setup makes in the test's home.
  desktop::Engine engine{top.path() / "home" / ".local" / "share" / "pelorin"};
  std::string name;
  std::chrono::system_clock::time_point witness_now = *desktop::parse_utc_seconds("2026-05-06T12:00:00Z");
  std::unique_ptr<witness::testing::WitnessService> service;
  std::string witness_id;
  desktop::guard::SearchSetting search = tester_search();
  Words client = {WITNESS_PROGRAM};
  // Set by a fixture before SetUp: the witness over HTTPS.
  bool over_https = false;
  int grown = 0;
  int pins_made = 0;
};

}  // namespace pins_testing
