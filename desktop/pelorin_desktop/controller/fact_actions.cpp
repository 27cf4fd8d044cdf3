// The Memory page's actions on facts and on the outside-read note, each the person's act run
// through the action frame: Correct and Remove a fact under the memory lock, and confirm, drop
// and decline a fact waiting for the person, I have looked, and This session has ended.
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/memory/declines.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/outside_review.h"
#include "desktop/pelorin_desktop/pages/fact_edits.h"

namespace desktop {
namespace {

using Answer = Controller::Answer;

// A name sent by the page: its text, or the quoted form of what was sent in its place, which
// no rule takes for a fact.
std::string name_of(const nlohmann::json& rel) { return rel.is_string() ? rel.get<std::string>() : rel.dump(); }

// A digest sent by the page; anything but text matches no file.
std::string digest_of(const nlohmann::json& seen) { return seen.is_string() ? seen.get<std::string>() : std::string(); }

Answer fact_done(const memory::FactAnswer& done) { return {{"path", done.path}, {"status", done.status}}; }

}  // namespace

Answer Controller::correct_fact(const nlohmann::json& rel, const nlohmann::json& text, const nlohmann::json& seen) {
  return act([&](Engine& engine) -> Answer {
    if (!text.is_string()) refuse(std::string(pages::EMPTY_CORRECTION));
    const memory::MemoryLock lock(engine);
    return {{"row", pages::correct_fact(engine, name_of(rel), text.get<std::string>(), digest_of(seen))}};
  });
}

Answer Controller::remove_fact(const nlohmann::json& rel, const nlohmann::json& seen) {
  return act([&](Engine& engine) -> Answer {
    const memory::MemoryLock lock(engine);
    return {{"row", pages::remove_fact(engine, name_of(rel), digest_of(seen))}};
  });
}

Answer Controller::confirm_fact(const nlohmann::json& rel, const nlohmann::json& seen) {
  return act([&](Engine& engine) -> Answer {
    return {{"done", fact_done(memory::confirm(engine, name_of(rel), digest_of(seen)))}};
  });
}

Answer Controller::drop_fact(const nlohmann::json& rel, const nlohmann::json& seen) {
  return act([&](Engine& engine) -> Answer {
    return {{"done", fact_done(memory::drop(engine, name_of(rel), digest_of(seen)))}};
  });
}

Answer Controller::decline_fact(const nlohmann::json& rel, const nlohmann::json& seen, const nlohmann::json& reason) {
  return act([&](Engine& engine) -> Answer {
    // A reason that is not text is the decline rule's own refusal.
    const std::optional<std::string> given =
        reason.is_string() ? std::optional<std::string>(reason.get<std::string>()) : std::nullopt;
    const memory::DeclineAnswer done = memory::decline(engine, name_of(rel), digest_of(seen), given, clock_);
    return {{"done", {{"path", done.path}, {"status", done.status}, {"until", done.until}}}};
  });
}

Answer Controller::seen_kept_working(const nlohmann::json& upto) {
  return act([&](Engine& engine) -> Answer { return {{"done", memory::seen_kept_working(engine, upto, clock_)}}; });
}

Answer Controller::session_ended(const nlohmann::json& session) {
  return act([&](Engine& engine) -> Answer { return {{"done", memory::person_clear(engine, session, clock_)}}; });
}

}  // namespace desktop
