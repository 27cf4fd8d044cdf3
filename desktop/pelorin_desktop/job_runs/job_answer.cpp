/*
 * Masks control bytes one for one, so the text keeps its length.
 */
#include "desktop/pelorin_desktop/job_runs/job_answer.h"

namespace desktop::runs {

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Unsigned, or UTF-8 bytes above 127 could compare as negative and be masked too.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return out;
}

}  // namespace desktop::runs
