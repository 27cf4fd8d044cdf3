#pragma once
// The program's own writes of engine files: the bytes go to the live file and are sealed at
// once as the writer's own, under one check of the store, instead of being found later by the
// watcher and sealed as "watcher". The caller holds the lock that keeps the watcher from
// sealing the same change first (the controller's lock, or the memory lock for memory/).
//
// Given bytes are the decision: they are written to the live file only inside the seal, under
// the store's lock and after its checks (no unfinished seal, the ledger at its saved head, the
// first-row gate), so a seal that refuses or whose lock is not had in time leaves the live
// file exactly as it was.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"

namespace desktop {

// Rows sealed by one call, in order, and the first seal-log failure met after them (a log
// line that cannot be appended never fails a seal; it is answered once).
struct SealedRows {
  std::vector<nlohmann::json> rows;
  std::optional<std::string> log_failure;
};

// With data: writes it to rel's live file inside the seal and seals it. Without: seals the
// bytes on disk now (a change the person approved). Refused (desktop::Error) with nothing
// written when the path, sealed/, the store check or the file's presence fails.
// checked: called once the store was checked and before the seal takes its lock, where
// another writer's row may land (tests); none in the program.
SealAnswer seal_now(Engine& engine, const std::string& rel, const std::optional<std::string>& data,
                    const std::string& by, const nlohmann::json& extra = nlohmann::json::object(),
                    const std::function<void()>& checked = {});

// As seal_now with bytes, but the bytes come from decide(), called under the store's lock once
// the ledger was found at its saved head; decide must not take the store's lock.
SealAnswer seal_now_decided(Engine& engine, const std::string& rel,
                            const std::function<std::optional<std::string>()>& decide, const std::string& by,
                            const nlohmann::json& extra = nlohmann::json::object());

// One file of an approval: its path, its row's extra fields and, when the person was shown
// its bytes, their SHA-256 (lower-case hex).
struct ApprovalItem {
  std::string rel;
  nlohmann::json extra = nlohmann::json::object();
  std::optional<std::string> seen_sha256{};
};

// Seals each file as it is on disk now, checking the store once. A file whose bytes differ
// from what the person saw goes on moved and is left unsealed; each path goes on sealed as
// soon as its row is written, so a caller told of a failure partway knows what was sealed.
// checked as for seal_now, once the store was checked for the whole batch.
SealedRows seal_approved(Engine& engine, const std::vector<ApprovalItem>& items, const std::string& by,
                         std::vector<std::string>& sealed, std::vector<std::string>& moved,
                         const std::function<void()>& checked = {});

// One file of a write of several: its path and its new bytes.
struct WriteItem {
  std::string rel;
  std::string data;
};

// Who checks the whole store before a write of several files: seal_many itself, or the caller,
// which checked it moments before in the same operation (a fact operation's readiness, under
// the memory lock it still holds). The seal's own checks under the store's lock (no unfinished
// seal, the ledger at its saved head, the first-row gate) are made either way.
enum class StoreCheckedBy : bool { seal_many, caller };

// Seals the files as one write: every row carries write and part "{n} of {count}". Nothing is
// written when a path, sealed/ or the store check fails; a later seal that fails leaves the
// earlier files written and sealed.
// checked as for seal_now, once before the first file's seal.
SealedRows seal_many(Engine& engine, const std::vector<WriteItem>& items, const std::string& by,
                     const std::string& write, const nlohmann::json& extra = nlohmann::json::object(),
                     const std::function<void()>& checked = {}, StoreCheckedBy store_check = StoreCheckedBy::seal_many);

// The sentences of these refusals that callers and tests compare.
inline constexpr std::string_view SEALED_MISSING = "sealed/ is missing, so nothing can be sealed";
inline constexpr std::string_view STORE_DOES_NOT_CHECK = "nothing was sealed, the sealed store does not check out: ";

}  // namespace desktop
