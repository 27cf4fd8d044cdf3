#pragma once
// pinning_head.json: the last head the witness took, sealed so that an older record (a copy
// put back, a ledger cut short) is never pinned unnoticed; and the growth check against it.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::pins {

inline constexpr std::string_view HEAD_NOTE = "the last head the witness took";
inline constexpr std::string_view HEAD_NOT_OURS =
    "pinning_head.json is not the app's own record of the last head the witness took";

// The last head the witness took for the name, from the sealed copy only; none when there is no
// sealed copy or it is for another name. Refused (desktop::Error) when it cannot be read or is
// not the app's own record.
std::optional<nlohmann::json> sealed_head(Engine& engine, const std::string& name);
// The same reading of the file's bytes.
std::optional<nlohmann::json> head_in(std::string_view bytes, const std::string& name);

// A head Pin now refused, sealed beside the kept head, and when.
struct RefusedHead {
  TimePoint at;
  nlohmann::json head;
};

// The file's bytes: keys sorted, ", " and ": ", ASCII, one newline.
std::string head_bytes(const std::string& name, const nlohmann::json& head,
                       const std::optional<RefusedHead>& refused = std::nullopt);

// Writes and seals the kept head as the writer's, with the note; the caller holds the app's
// lock. The seal's refusal leaves the file as it was.
void save_head(Engine& engine, const std::string& name, const nlohmann::json& head, const std::string& writer,
               const std::optional<RefusedHead>& refused = std::nullopt,
               const std::string& note = std::string(HEAD_NOTE));

// A sentence when the record (the sealed rows, oldest first) does not grow from the kept head:
// fewer rows than it took, or another row where it took its last; empty otherwise.
std::string older_than_witnessed(const std::vector<LedgerRow>& rows, const std::optional<nlohmann::json>& head);

// Why the kept head is not as the app sealed it (never sealed, sealed by another writer, not
// readable, changed since); empty otherwise. receipts_kept: good receipts are kept, so a
// missing head is itself a problem.
std::string head_kept_problem(Engine& engine, const std::vector<LedgerRow>& rows, bool receipts_kept);

// A sentence when Pin now would refuse for the kept head (it cannot be read, or the record does
// not grow from it); empty otherwise.
std::string kept_head_ahead(Engine& engine, const std::vector<LedgerRow>& rows, const std::string& name);

}  // namespace desktop::pins
