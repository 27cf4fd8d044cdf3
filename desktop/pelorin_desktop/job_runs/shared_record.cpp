/*
 * The lock is asked about first and the note is looked up only once a program is known to run, so
 * a leftover note alone never yields a record.
 */
#include "desktop/pelorin_desktop/job_runs/shared_record.h"

#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/instance/held_note.h"

namespace desktop::runs {

RunningProgram running_program(Engine& engine) {
  RunningProgram program;
  program.running = app_running(engine);
  if (!program.running) return program;
  if (const std::optional<HeldRecord> note = trusted_held_note(engine)) {
    program.record = SharedRecord{.held = note->held, .pending = note->pending, .light = note->light};
  }
  return program;
}

}  // namespace desktop::runs
