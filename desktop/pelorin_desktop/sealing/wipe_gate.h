#pragma once
// The empty or wiped record and the one gate through which a row may start an empty ledger.
// A set-up folder beside an empty store means the record was wiped, unless a first setup was
// cut off before its first seal (seal_setup.pending); the gate refuses a first row beside
// evidence of an earlier record unless the person acknowledged the wipe in this setup run,
// and otherwise says what the first row carries, so the record itself says it started again.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/engine/per_thread.h"
#include "desktop/pelorin_desktop/sealing/seal_log.h"

namespace desktop {

// The evidence sentences: what outside sealed/ shows that a record existed before.
inline constexpr std::string_view EVIDENCE_LOG_AND_MARK =
    "sealed/ holds no sealed rows and seal_head.json is missing, and seal_setup.pending says a first setup did not "
    "finish, but seal_log.txt shows seals finished here before: the sealed record was wiped";
inline constexpr std::string_view EVIDENCE_LOG_NO_CONFIG =
    "engine.json is missing and sealed/ holds no sealed rows and seal_head.json is missing, but seal_log.txt shows "
    "seals finished here before: the folder's setup and its sealed record were wiped";
inline constexpr std::string_view EVIDENCE_CONFIG_NO_MARK =
    "sealed/ holds no sealed rows and seal_head.json is missing, but engine.json shows this folder was set up, and "
    "setup always seals: the sealed record was wiped";
inline constexpr std::string_view GO_ON =
    "; to start the record again, run setup with --acknowledge-wipe and your reason, which is sealed with the first "
    "row of the new record";
inline constexpr std::string_view FINISH_SETUP =
    "sealed/ holds no sealed rows and seal_head.json is missing, and seal_setup.pending says a first setup did not "
    "finish: run setup again to finish it. If setup did finish on this computer before, the sealed record was wiped";
inline constexpr std::string_view FOUND_EMPTY =
    "setup found the sealed record empty and started it: a first setup cut off before its first seal, or, if setup "
    "had finished on this computer before, the record was wiped";
inline constexpr std::string_view WIPED_ACKED = "setup found the sealed record wiped, and the person acknowledged it";
// Every refusal of the gate begins so.
inline constexpr std::string_view NOTHING_SEALED = "nothing was sealed: ";

// The one refusal the person can clear with a reason: setup found a wipe and was given no
// acknowledgement.
class WipeRefused : public Error {
 public:
  explicit WipeRefused(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

// The person's acknowledgement of a wipe, trimmed; refused when it is not text, empty, longer
// than 1000 characters or holding a control character.
std::string clean_wipe_ack(const nlohmann::json& value);

// What the thread's setup run says: depth above 0 means inside setup's own run.
struct SetupState {
  int depth = 0;
  std::optional<std::string> ack;
  bool resumed = false;
  std::optional<std::string> wiped;
  bool operator==(const SetupState&) const = default;
};

// The setup run each thread of an engine is inside.
struct SetupRuns {
  PerThread<SetupState> state;
};

// The calling thread's state on the engine.
SetupState setup_state(Engine& engine);

// Setup's own run of the engine, for this thread, for the life of the value; the thread's
// values before it come back when it ends.
class SetupRun {
 public:
  SetupRun(Engine& engine, std::optional<std::string> ack, bool resumed, std::optional<std::string> wiped);
  ~SetupRun();
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

 private:
  PerThread<SetupState>& runs_;
  SetupState before_;
};

// What outside sealed/ tells of an earlier record.
struct FolderEvidence {
  bool config = false;  // engine.json is a file
  bool mark = false;    // seal_setup.pending is there
  LogState log;
};
FolderEvidence read_folder_evidence(Engine& engine);

// The evidence sentence, or none: pure over what was read.
std::optional<std::string> evidence_of(const FolderEvidence& folder);
// Why no row may start an empty record here now, or none: pure over what was read.
std::optional<std::string> policy_of(const FolderEvidence& folder, const SetupState& setup);
// The fields a first row carries, for an empty ledger with no saved head; refused ("nothing
// was sealed: " and the policy's sentence) where no row may start the record.
nlohmann::json first_row_fields(const FolderEvidence& folder, const SetupState& setup);

std::optional<std::string> log_problem(Engine& engine);
std::optional<std::string> wipe_evidence(Engine& engine);
std::optional<std::string> first_row_refused(Engine& engine);

// Whether the row carries exactly the gate's fields: after_wipe and wipe_ack each equal to
// the gate's, and absent where the gate gives none.
bool carries(const nlohmann::json& row, const nlohmann::json& fields);

// How many whole rows (lines ending in a line feed) sealed/ledger.jsonl holds, counting no
// further than up_to; 0 when the ledger or its folder is missing. Raises a desktop::Error of
// the system kind when it cannot be read.
std::int64_t whole_rows(Engine& engine, std::int64_t up_to);

// The ledger's first row when it says the record was started again, else none.
std::optional<nlohmann::json> started_again(Engine& engine);

// The refusal of a first row beside a saved head: sealed rows were deleted.
std::string rows_deleted_sentence(std::int64_t saved_rows);

}  // namespace desktop
