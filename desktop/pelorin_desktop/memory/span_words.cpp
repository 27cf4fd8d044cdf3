/*
 * Turns a number of seconds into words, picking singular or plural for each unit.
 */
#include "desktop/pelorin_desktop/memory/span_words.h"

namespace desktop::memory {
namespace {

std::string counted(std::int64_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

}  // namespace

std::string in_words(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return counted(seconds, "second");
  const std::int64_t hours = seconds / 3600;
  // For 3725 seconds, hours is 1 and the remaining 125 seconds give 2 minutes, so the result is "1
  // hour 2 minutes".
  const std::int64_t minutes = seconds % 3600 / 60;
  std::string words;
  if (hours > 0) words = counted(hours, "hour");
  if (minutes > 0) words += (words.empty() ? "" : " ") + counted(minutes, "minute");
  return words;
}

}  // namespace desktop::memory
