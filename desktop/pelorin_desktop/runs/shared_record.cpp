#include "desktop/pelorin_desktop/runs/shared_record.h"

namespace desktop::runs {

RunningProgram running_program(const std::filesystem::path&) {
  // Until the single-instance lock and its held note are read here, no running program is
  // believed: every change is judged as one nothing is sealing.
  return {};
}

}  // namespace desktop::runs
