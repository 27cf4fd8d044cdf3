#pragma once
// A tool's guard file and its sealed versions: the person's Connect records a version, the
// person's Disconnect ends it, and only a version whose newest row was sealed by one of the
// person's own guard acts is trusted. Every check compares with the newest trusted sealed
// version, never with the live guard file.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::guard {

// How every problem with one guard record starts, and what follows its path when its sealed
// copy cannot be read ("the guard record {rel} cannot be read: {reason}").
inline constexpr std::string_view RECORD_START = "the guard record ";
inline constexpr std::string_view RECORD_UNREADABLE = " cannot be read: ";

struct SealedGuard {
  std::string rel;
  // Shared with the process's cache of parsed sealed copies: a record is parsed again only when
  // its sealed copy's bytes change.
  std::shared_ptr<const nlohmann::json> shared;
  // The newest ledger row on the guard file.
  nlohmann::json row;
  const nlohmann::json& record() const { return *shared; }
};

struct SealedGuards {
  std::vector<SealedGuard> guards;
  // "the guard record {rel} was not written by Pelorin for you", "the guard record {rel}
  // cannot be read: {reason}", in name order.
  std::vector<std::string> problems;
};

// Whether a ledger row on a guard file is one of the person's own guard acts: its "guard" word
// is one of TRUSTED and its writer "person" (a removal never is).
bool trusted_row(const std::optional<nlohmann::json>& row);

// The newest ledger row whose path is rel; none when no row names it.
std::optional<nlohmann::json> newest_row(const std::vector<LedgerRow>& rows, const std::string& rel);

// Every trusted sealed guard record, and a sentence for each sealed guard file that may not be
// trusted. rows: the sealed rows when the caller has them.
SealedGuards sealed_guards(Engine& engine, const LedgerRows& rows = nullptr);

// The newest sealed version of the tool's guard file when it is trusted.
std::optional<nlohmann::json> trusted(Engine& engine, const std::string& tool_id);

// The ids of the tools with a trusted sealed guard, connected or not.
std::vector<std::string> guarded(Engine& engine);

// The target keys of the manifests of every connected trusted guard.
std::set<std::string> guarded_folders(Engine& engine);

struct RecordArgs {
  // The connected guard before this click, whose recorded programs are never replaced.
  std::optional<nlohmann::json> keep{};
  // Seal nothing when the record equals the trusted one apart from its time.
  bool skip_same = false;
};

// Reads the guard record with its programs and seals it as the person's Connect; answers it,
// or none when skip_same found nothing new. Refuses with a plain sentence, sealing nothing.
std::optional<nlohmann::json> record(Engine& engine, const connect::Tool& tool, const GuardHooks& hooks,
                                     const GuardSetting& setting, const RecordArgs& args = {});

// Seals the version that ends the tool's guard; false, writing nothing, when there is none to
// end (the sealed copy is not a plain file, or reads as JSON whose "connected" is not true).
bool forget(Engine& engine, const std::string& tool_id, const std::string& name);

// The row fields of a guard version: "guard", "tool" and the manifest fields.
nlohmann::json version_fields(std::string_view word, const std::string& name, const nlohmann::json& manifests);

}  // namespace desktop::guard
