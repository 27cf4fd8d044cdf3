#pragma once
// What the witness log's tests share: a data folder per test, owner keys, and contract
// pins made and signed the way an owner's client makes them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/log/log.h"
#include "witness/tests/client_test_folder.h"

namespace witness::testing {

// An owner's key from a seed byte, so tests are repeatable.
inline PrivateKey owner_key_of(std::uint8_t seed_byte) {
  Bytes seed(SEED_LEN, seed_byte);
  return private_from_bytes(seed);
}

inline std::string public_hex(const PrivateKey& key) { return to_hex(public_bytes(key)); }

// A head chain for n that differs per variant.
inline std::string chain_for(std::int64_t n, int variant = 0) {
  return sha256_hex(as_bytes("head " + std::to_string(n) + " " + std::to_string(variant)));
}

inline std::chrono::system_clock::time_point at_time(std::string_view text) { return contract::parse_time(text); }

inline Json pin_of(const PrivateKey& key, std::string_view ns, std::int64_t n, int variant = 0,
                   std::string_view issued_at = "2026-12-14T10:00:00Z",
                   std::optional<std::string> root = std::nullopt) {
  Json head = contract::make_head(n, chain_for(n, variant));
  if (root) return contract::make_pin(key, ns, head, at_time(issued_at), *root, n);
  return contract::make_pin(key, ns, head, at_time(issued_at));
}

// The placed row; a refusal ends the test (as an exception gtest reports).
inline Placed placed(const std::variant<Placed, Verdict>& answer) {
  if (const auto* v = std::get_if<Verdict>(&answer)) throw std::runtime_error("refused: " + v->text());
  return std::get<Placed>(answer);
}

inline Verdict refused(const std::variant<Placed, Verdict>& answer) {
  if (std::holds_alternative<Placed>(answer)) {
    ADD_FAILURE() << "accepted where a refusal was expected";
    return Verdict::accept("");
  }
  return std::get<Verdict>(answer);
}

// A data folder per test and a log over it with no room check.
class LogFolder : public witness::client::testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    data_ = dir_ / "data";
  }
  std::unique_ptr<Log> open(LogOptions options = {}) {
    if (!keep_room_) options.room = nullptr;
    return make_store(data_, std::move(options));
  }
  std::variant<Placed, Verdict> pin(Log& log, const PrivateKey& key, std::string_view ns, std::int64_t n,
                                    std::string_view received_at = "2026-12-14T10:00:00Z", int variant = 0) {
    Json p = pin_of(key, ns, n, variant);
    return log.append_placed(p, received_at, Json(public_hex(key)), contract::canonical(p));
  }
  std::filesystem::path log_file(std::string_view ns) const { return data_ / (std::string(ns) + ".jsonl"); }

  std::filesystem::path data_;
  bool keep_room_ = false;
};

}  // namespace witness::testing
