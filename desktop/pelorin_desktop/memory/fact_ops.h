#pragma once
// The fact operations: add, update and retire (the agent's, through the memory command), and
// confirm and drop (the person's, for a fact waiting for them). Each takes the memory lock
// around the whole operation, so every read it decides on and every write it makes belong to
// one moment, and writes the fact, any fact it retires and the index as one write.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"

namespace desktop::memory {

// Fields as a caller gives them: a field named with no value is still named (an update that
// names status or supersedes is refused even so).
using GivenFields = std::map<std::string, std::optional<std::string>, std::less<>>;

struct FactAnswer {
  std::string path;    // the fact's full path
  std::string status;  // its status after the write
  std::vector<nlohmann::json> rows;
  // The line the memory command prints, for add, update and retire.
  std::string line;
  // Why a seal-log line could not be appended, when one could not.
  std::optional<std::string> log_failure;
};

// The first step of every memory operation: the index is there and the store checks out;
// Refused otherwise. It is a fact operation's one check of the store: its write, made under the
// same memory lock moments later, is not checked again (the seal's own checks under the store's
// lock still are).
void ready(Engine& engine);

// The pending fact the person was shown, found again among found: there, its bytes those of
// seen_sha256, pending, and, when well_formed, without a problem; Refused otherwise.
const Fact& pending_fact(const std::vector<Fact>& found, const std::string& path, std::string_view seen_sha256,
                         bool well_formed);

// The agent's new fact: live, or pending while the outside-read gate says wait. The date is
// today's local date by clock when none is given.
FactAnswer add(Engine& engine, const GivenFields& fields, std::string_view text,
               const std::optional<std::string>& name = std::nullopt, const std::string& by = std::string(BY_AGENT),
               const Clock& clock = system_clock());

// A live fact's fields laid over with the given ones, and its body replaced when text is given.
FactAnswer update(Engine& engine, std::string_view path, const GivenFields& fields,
                  const std::optional<std::string>& text = std::nullopt, const std::string& by = std::string(BY_AGENT));

// A live, well-formed fact retired; it stays on disk.
FactAnswer retire(Engine& engine, std::string_view path, const std::string& by = std::string(BY_AGENT));

// The person's confirm and drop of a pending fact whose bytes the page showed with that
// SHA-256 (lower-case hex).
FactAnswer confirm(Engine& engine, std::string_view path, std::string_view seen_sha256);
FactAnswer drop(Engine& engine, std::string_view path, std::string_view seen_sha256);

// A pending fact's bytes with the first line reading "status: pending" (white space allowed
// around each word) made to read retired: "pending", the white space after it and the blank
// lines directly after that line become "retired", the line break before the next line that
// is not blank kept. None when no such line is there.
std::optional<std::string> dropped_bytes(std::string_view data);

}  // namespace desktop::memory
