/*
 * Puts a lock's holder and the length of a wait into words, and builds from them the error for a
 * store that another process kept locked.
 */
#include "desktop/pelorin_desktop/locks/store_busy.h"

#include <charconv>

#include "desktop/pelorin_desktop/layout/words.h"

namespace desktop {
namespace {

std::string busy_sentence(const std::string& who, std::optional<double> seconds) {
  std::string sentence = "the sealed store right now: " + who + " held its lock";
  if (seconds) sentence += " for more than " + shortest_seconds(*seconds) + " seconds";
  return sentence + "; it is checked again on the next look";
}

}  // namespace

std::string shortest_seconds(double seconds) {
  char text[32];
  // With no precision given, to_chars writes the fewest digits that read back as the same double,
  // at most 24 characters, so 32 are enough. It adds no ending null, hence the end pointer.
  const auto made = std::to_chars(text, text + sizeof text, seconds);
  return std::string(text, made.ptr);
}

std::string holder_named(const std::optional<seal::HolderRecord>& holder) {
  if (!holder) return "another program";
  std::string words;
  if (!holder->role) {
    words = "another program";
  } else if (const char* known = role_words(*holder->role)) {
    words = known;
  } else {
    words = "a " + *holder->role + " program";
  }
  return words + " (process " + std::to_string(holder->pid) + ")";
}

// The base is built first, so the sentence reads who before it is moved into who_.
StoreBusy::StoreBusy(std::string who, std::optional<double> seconds)
    : Error(ErrorKind::timed_out, busy_sentence(who, seconds)), who_(std::move(who)), seconds_(seconds) {}

StoreBusy StoreBusy::held(const seal::LockTimeout& timeout, std::optional<double> seconds) {
  return StoreBusy(holder_named(timeout.holder), seconds);
}

}  // namespace desktop
