#pragma once
// A span of time in plain words: "45 seconds", "1 hour 1 minute", "2 hours".
#include <cstdint>
#include <string>

namespace desktop::memory {

// Under a minute in seconds; otherwise whole hours and whole minutes, each left out when 0,
// the leftover seconds dropped. A span below zero reads as zero seconds.
std::string in_words(std::int64_t seconds);

}  // namespace desktop::memory
