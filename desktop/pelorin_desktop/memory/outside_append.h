#pragma once
// The one append to the sealed log memory/outside_reads.jsonl: the sealed copy's bytes with
// one more line, sealed through memory's one write path as the log's own write, so a shut gate
// never blocks its own log.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/words.h"

namespace desktop::memory {

// Appends entry (an object with its event) with ts set to now, sealed as by with the note
// ("outside reads: " and the event unless given); the caller holds the memory lock. Refused
// "memory/outside_reads.jsonl cannot be read, so nothing more is added to it" when the log
// does not read. Gives the entry as sealed.
nlohmann::json log_entry(Engine& engine, nlohmann::json entry, const std::string& by = std::string(BY_AGENT),
                         const std::optional<std::string>& note = std::nullopt, const Clock& clock = system_clock());

}  // namespace desktop::memory
