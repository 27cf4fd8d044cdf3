#pragma once
// What one run of a job comes to: its exit code, its result word and one line.
#include <string>

namespace desktop::runs {

struct JobAnswer {
  int code = 0;
  std::string result;
  std::string line;
  bool operator==(const JobAnswer&) const = default;
};

// Every character below 32 or equal to 127 as "?": a line that stays one line.
std::string one_line(std::string_view text);

}  // namespace desktop::runs
