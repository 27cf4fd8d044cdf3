#pragma once
// Kept verify answers: the seal's verify of the engine store given again without verifying
// while every byte under sealed/ is what the last verify read and that verify is less than
// 300 seconds old; and, on the watcher's minute, without reading a byte while every name,
// size and time under sealed/ is what it was at a full read less than 60 seconds ago and
// nothing there was written in the last two seconds. While the ledger's size keeps moving (a
// seal after each check) no answer can be given again, so no fingerprint is taken: the verify
// alone reads the folder, once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "seal/public/seal.h"

namespace desktop {

using MonotonicTime = std::chrono::steady_clock::time_point;

// The clock the kept answers' ages are measured by: it never runs back.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonotonicTime now() const = 0;
};
const MonotonicClock& steady_clock_source();

// One per engine, kept by the engine and used under its process verify lock.
class VerifyCache {
 public:
  struct Clocks {
    const MonotonicClock& monotonic;
    const Clock& wall;  // for the look digest's two-second rule
  };

  // The problems of the store folder sealed, from a kept answer or from verify(). quick: a
  // look-only answer may be given (the watcher's minute). The caller holds the process verify
  // lock.
  seal::Problems answer(const std::filesystem::path& sealed, bool quick, const std::function<seal::Problems()>& verify,
                        const Clocks& clocks);

  // How many answers are kept (at most STORES_KEPT, the earliest made dropped first).
  std::size_t kept() const { return kept_.size(); }

 private:
  struct Kept {
    std::string folder;
    // None for an answer kept only to say the ledger's size it was verified at: given again
    // never, it only spares the next check a fingerprint while the ledger keeps growing.
    std::optional<std::string> fingerprint;
    // The ledger's size in bytes when the answer was asked for; a different size proves a
    // change (an equal one proves nothing).
    std::optional<std::uintmax_t> ledger_size;
    MonotonicTime verified_at;
    seal::Problems problems;
    std::optional<std::string> look;
    MonotonicTime read_at;
  };
  Kept* find(const std::string& folder);
  void drop(const std::string& folder);
  void keep(Kept kept);  // the newest; the earliest made dropped past STORES_KEPT

  std::vector<Kept> kept_;  // in the order they were made
};

}  // namespace desktop
