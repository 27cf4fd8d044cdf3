/*
 * Gathers what the Wake page shows into one record and turns that record into JSON. The check is
 * judged once, and the same status fills the status line and goes to health, so the two cannot
 * disagree. Without an engine, the heartbeat and resume texts give the reason and health is still
 * asked.
 */
#include "desktop/pelorin_desktop/lifecycle/wake_info.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace fs = std::filesystem;

namespace desktop::lifecycle {

nlohmann::json WakeInfo::as_json() const {
  nlohmann::json items = nlohmann::json::array();
  for (const HealthItem& item : health) {
    items.push_back(
        {{"key", item.key}, {"line", item.line}, {"since", item.since}, {"age", item.age}, {"choice", item.choice}});
  }
  // The status's age key carries checked, a clock time in words, while the heartbeat's age is an
  // elapsed time.
  return {{"status", {{"state", state}, {"line", line}, {"age", checked}}},
          {"backup", {{"kind", backup.kind}, {"line", backup.line}, {"last_ok", backup.last_ok}}},
          {"heartbeat", {{"found", heartbeat_found}, {"text", heartbeat_text}, {"age", heartbeat_age}}},
          {"resume", {{"found", resume_found}, {"text", resume_text}}},
          {"health", items}};
}

WakeInfo wake_info(Engine* engine, const Check& check, TimePoint now, const HealthSources& sources) {
  WakeInfo info;
  const Status status = judge(check);
  info.state = std::string(state_value(status.state()));
  info.line = status.line();
  // Takes eight characters from offset 11, past a ten-character date and a separator: "2031-04-05
  // 06:07:08" gives "06:07:08".
  info.checked = "checked at " + local_text(now).substr(11, 8) + ", just now";
  if (!engine) {
    info.heartbeat_text = "could not find the engine folder";
    info.resume_text = "could not find the engine folder";
    info.health = health(engine, status, now, true, sources);
    return info;
  }
  const HeartbeatEntry entry = sources.heartbeat ? sources.heartbeat(*engine) : HeartbeatEntry{};
  // The failure is tested before the missing time, so an unreadable journal is not reported as one
  // with no entry.
  if (entry.failure) {
    info.heartbeat_text = heartbeat_unreadable(*entry.failure);
  } else if (!entry.at) {
    info.heartbeat_text = "no heartbeat entry yet";
  } else {
    info.heartbeat_found = true;
    info.heartbeat_text = entry.text.value_or("");
    info.heartbeat_age = jobs::age_text(std::chrono::duration<double>(now - *entry.at).count());
  }
  if (sources.backup) info.backup = sources.backup(*engine, now);
  try {
    info.resume_text = resume_top(*engine);
    // Set only after resume_top has returned; a throw leaves it false, with the reason as the
    // text.
    info.resume_found = true;
  } catch (...) {
    const std::exception& e = caught_expected();
    info.resume_text = std::string("RESUME.md cannot be read: ") + e.what();
  }
  info.health = health(engine, status, now, true, sources);
  return info;
}

}  // namespace desktop::lifecycle
