#include "desktop/pelorin_desktop/app/instance_seams.h"

namespace desktop {

NoteSeams program_note_seams() { return {}; }

StatusLookSeams program_status_seams() { return {}; }

WatchSeams program_watch_seams() {
  WatchSeams seams;
  seams.signals = true;
  return seams;
}

}  // namespace desktop
