#pragma once
// The decline log memory/declined.jsonl: the person's "not now" for a fact waiting for them,
// one sealed line each, holding for seven days. Only the sealed copy is believed, and only
// the person writes it.
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"

namespace desktop::memory {

inline constexpr std::chrono::hours DECLINE_LASTS{24 * 7};
inline constexpr std::chrono::minutes DECLINE_AHEAD{5};
inline constexpr std::string_view UNTOUCHED = "untouched";
inline constexpr std::string_view DECLINED = "declined";
inline constexpr std::string_view RAN_OUT = "ran out";
inline constexpr std::size_t DECLINE_REASON_MAX = 300;
inline constexpr std::string_view DECLINES_UNREADABLE =
    "memory/declined.jsonl cannot be read, so no decline counts and every fact waiting for you is untouched";

struct Decline {
  std::string declined;  // the fact's full path
  std::string reason;
  std::string sha256;
  std::string ts;
  bool operator==(const Decline&) const = default;
};

// The reason rule's sentence for a reason that is not text (none), or for one given, or none
// when it passes.
std::optional<std::string> reason_problem(const std::optional<std::string>& value);

// The entries of the log's bytes, oldest first, or none when one line is not one the program
// writes.
std::optional<std::vector<Decline>> parse_declines(std::string_view bytes);

// The log's entries, oldest first; none when it cannot be read (it differs from its sealed
// copy, either is a link or not a file, or a line is not one the program writes).
std::optional<std::vector<Decline>> read_declines(Engine& engine);

// The state of a pending fact, with the decline that decides it.
std::pair<std::string_view, std::optional<Decline>> decline_state(const Fact& fact,
                                                                  const std::vector<Decline>& declines, TimePoint now);

struct Waiting {
  std::map<std::string, std::pair<std::string_view, std::optional<Decline>>> facts;  // by path
  bool readable = true;
};

// Every pending fact's state; an unreadable log counts as no declines.
Waiting waiting(Engine& engine, TimePoint now);

// The decline's time plus seven days, written like its ts; empty when ts cannot be read.
std::string declined_until(const Decline& entry);

// DECLINES_UNREADABLE when the log cannot be read, else none.
std::optional<std::string> declines_problem(Engine& engine);

struct DeclineAnswer {
  std::string path;
  std::string status;  // "pending": a decline leaves the fact as it is
  Decline declined;
  std::string until;
  std::vector<nlohmann::json> rows;
};

// The person's decline of the pending fact path whose bytes the page showed with that
// SHA-256, under the memory lock; Refused with nothing written.
DeclineAnswer decline(Engine& engine, std::string_view path, std::string_view seen_sha256,
                      const std::optional<std::string>& reason, const Clock& clock = system_clock());

}  // namespace desktop::memory
