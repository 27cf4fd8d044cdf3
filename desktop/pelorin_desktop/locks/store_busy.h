#pragma once
// Another process held the engine store's lock past this process's wait. Never green and never
// red: the status shows it as amber, could not check, and looks again next time.
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "seal/public/seal.h"

namespace desktop {

// The holder of a lock in words: "the Pelorin watcher (process 4121)", "a nightly program
// (process 7)" for a role the table does not know, "another program (process 7)" for a record
// with no role, and "another program" with no record at all.
std::string holder_named(const std::optional<seal::HolderRecord>& holder);

class StoreBusy : public Error {
 public:
  // "the sealed store right now: <who> held its lock for more than <seconds> seconds; it is
  // checked again on the next look", the seconds in their shortest form.
  explicit StoreBusy(std::string who = "another program", std::optional<double> seconds = std::nullopt);
  // The StoreBusy for a store lock not had within seconds, naming its holder.
  static StoreBusy held(const seal::LockTimeout& timeout, std::optional<double> seconds);

  const std::string& who() const { return who_; }
  std::optional<double> seconds() const { return seconds_; }

 private:
  std::string who_;
  std::optional<double> seconds_;
};

// A number of seconds in its shortest form: 30 as "30", 1.5 as "1.5".
std::string shortest_seconds(double seconds);

}  // namespace desktop
