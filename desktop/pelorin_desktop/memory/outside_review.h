#pragma once
// The review of the outside reads log's clears: which clear a session proved false by working
// on after it, or which start cleared the note a second time; the person's "This session has
// ended" and "I have looked"; and what the Memory page shows of them.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

// A clear the log calls into question: its position in the log, the clear itself and why.
struct FlaggedClear {
  std::size_t at = 0;
  nlohmann::json clear;
  std::string why;
};

// A session that kept working after a clear: the clear's position and the session.
struct KeptPair {
  std::size_t clear_at = 0;
  std::string session;
};

// The largest upto of a seen entry that is a whole number no greater than its own position.
std::size_t seen_upto(const std::vector<nlohmann::json>& entries);

// Every use after a clear at or after seen-up-to paired with that session's last clear before
// it, in the order of the uses.
std::vector<KeptPair> unseen_kept_working(const std::vector<nlohmann::json>& entries);

// The sessions of the pairs, each once, in the order of their clears.
std::vector<std::string> kept_sessions(const std::vector<KeptPair>& pairs);

// The flagged clear of the entries, or none.
std::optional<FlaggedClear> flagged_clear(const std::vector<nlohmann::json>& entries);

// The person's "This session has ended": a clear sealed as the person's, the session taken out
// of the note. Gives the sealed entry; Refused with nothing written.
nlohmann::json person_clear(Engine& engine, const nlohmann::json& session, const Clock& clock = system_clock());

// The person's "I have looked" over the first upto entries: a seen entry sealed as the
// person's. Gives the sealed entry; Refused with nothing written.
nlohmann::json seen_kept_working(Engine& engine, const nlohmann::json& upto, const Clock& clock = system_clock());

// The Memory page's views; none of them fails on an unreadable log.
std::vector<nlohmann::json> clears(Engine& engine);
std::optional<nlohmann::json> kept_working(Engine& engine);
std::vector<nlohmann::json> holding(Engine& engine);
std::optional<std::string> holding_problem(Engine& engine);

inline constexpr std::string_view NOTE_UNREADABLE_PROBLEM =
    "outside_read.json cannot be read, so every fact your agent adds waits for you; if you did not write it, take "
    "the file away and the sealed log decides";

}  // namespace desktop::memory
