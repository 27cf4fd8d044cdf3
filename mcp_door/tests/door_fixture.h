#pragma once
// A store of the test's own, made in-process in a fresh folder whose store locks stay inside
// it, with one clock the store, its pins and the door all read, so a pin can be made at one
// moment and the verdict taken at another.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "door_test_support.h"
#include "mcp_door/seal_door/frame/door.h"
#include "seal/public/kept_locks.h"
#include "seal/public/seal.h"

namespace door_testing {

class DoorFixture : public ::testing::Test {
 protected:
  DoorFixture() : locks_(scratch_.path()) {}

  // The moment every row and pin the test makes is dated, and the door's now.
  seal::Moment now = seal::parse_ts("2026-03-01T12:00:00.000000Z");
  std::function<seal::Moment()> clock() {
    return [this] { return now; };
  }
  void later(std::int64_t seconds) { now += std::chrono::seconds(seconds); }

  fs::path engine() const { return scratch_.path(); }
  // The store the door serves: "store" in the scratch folder, its pins beside it in "pins".
  fs::path root() const { return scratch_ / "store"; }

  seal::Store store() { return seal::Store(root(), seal::StoreOptions{.clock = clock()}); }
  void write(const std::string& note, const std::string& text) { store().write(note, text); }
  // A pin of the head now, in the folder (default: the pins folder beside the store).
  seal::PinWritten pin(const std::optional<fs::path>& folder = std::nullopt) {
    seal::Store s = store();
    return s.pin(folder.value_or(scratch_ / "pins"));
  }

  door::DoorSettings settings() {
    door::DoorSettings made;
    made.clock = clock();
    made.pins = pins_setting;
    return made;
  }
  door::Door make_door() {
    fs::create_directories(root());
    return door::Door(root(), settings());
  }

  std::optional<fs::path> pins_setting;  // SEAL_PINS for the door

 private:
  Scratch scratch_;
  seal::KeptLocks locks_;

 protected:
  const Scratch& scratch() const { return scratch_; }
};

}  // namespace door_testing
