/*
 * Adds one stamped line to the outside reads log by building the grown bytes and sealing them as a
 * whole file. The bytes it extends must agree with their sealed copy and parse as a log, unless
 * the twin reports neither.
 */
#include "desktop/pelorin_desktop/memory/outside_append.h"

#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/log_line.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::memory {

nlohmann::json log_entry(const std::filesystem::path& root, nlohmann::json entry, const std::string& by,
                         const std::optional<std::string>& note, const Clock& clock) {
  const SealedTwin twin = read_with_sealed_copy(root, READS_LOG, TEXT_FILE_MAX);
  if (!twin.neither && (!twin.equal || !parse_log(twin.bytes))) {
    throw Refused("memory/outside_reads.jsonl cannot be read, so nothing more is added to it");
  }
  // Set here, so a "ts" the caller put in the entry is replaced.
  entry["ts"] = utc_micro_text(clock.now());
  const std::string event = entry.value("event", std::string());
  const std::string bytes = grown_log(twin.bytes, log_line(entry));
  // The log flag lets this write through seal_memory while the gate is shut.
  seal_memory(root, {{std::string(READS_LOG), bytes}}, by,
              {.note = note ? *note : "outside reads: " + event, .log = true});
  return entry;
}

}  // namespace desktop::memory
