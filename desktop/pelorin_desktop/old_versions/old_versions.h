#pragma once
// The person's one choice over the seal's keep rule for old versions, Keep old versions
// forever (off by default), kept in jobs/old-versions.json; the trim under the choice in force;
// the plain notice of the last trim in jobs/old-versions-notice.json; and the Settings card.
// The choice is meant to follow the person's account, but no account carries it in this build:
// the account's choice is always none and nothing is offered to it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "seal/public/seal.h"

namespace desktop::old_versions {

inline constexpr std::string_view CHOICE_FILE = "old-versions.json";
inline constexpr std::string_view NOTICE_FILE = "old-versions-notice.json";
inline constexpr int FILE_FORM = 2;
inline constexpr std::int64_t TRIM_EVERY_SECONDS = 3600;
// The account's setting for the choice, when an account carries it.
inline constexpr std::string_view ACCOUNT_SETTING = "keep_old_versions_forever";
inline constexpr std::string_view FROM_ACCOUNT = "account";
inline constexpr std::string_view FROM_HERE = "this computer";

// The choice in force and where it came from.
struct Choice {
  bool forever = false;
  std::string from = std::string(FROM_HERE);
  bool operator==(const Choice&) const = default;
};

// The account's choice when it gives one, else this computer's; the default with no engine
// folder.
Choice read_choice(Engine* engine);
// This computer's choice: the file only when it is a plain file (never a link) reading as an
// object whose v is exactly 2 and whose forever is exactly true or false; otherwise the default,
// forever off.
Choice read_local(Engine& engine);
// The account seam: none, since no account carries the choice here.
std::optional<bool> account_choice(Engine& engine);
// The account seam: nothing is sent, so the choice is never taken.
bool offer_to_account(Engine& engine, bool forever);

// The choice file's bytes: {"forever": ..., "v": 2}, ", " and ": ", a line feed.
std::string choice_bytes(bool forever);

struct Saved {
  bool forever = false;
  bool offered = false;  // whether the account took it
};
// Keeps this computer's choice, then offers it to the account. Refused (desktop::Error) for
// anything but true or false: "keep old versions forever is on or off, not <value>"; a failure
// of the file system (the jobs folder's words) when it cannot be kept.
Saved save_choice(Engine& engine, const nlohmann::json& forever);

// The seal's keep rule for a choice: forever only when it is exactly on.
seal::Policy policy_of(const Choice& choice);

// Whether a row is left out of what pins and receipts keep: the heartbeat journal's, whoever
// sealed it, whose old versions expire like any file's.
bool not_kept(const LedgerRow& row);

// Versions the person stamped by hand, trades and filed records, by row: none are recorded yet.
std::map<std::int64_t, std::vector<std::string>> kept_marks(Engine& engine);

// Whether the record says a pin was made: the sealed count of receipts kept is above 0, or a
// last head the witness took is sealed, for the name the pins go under. Yes when either cannot
// be read, so nothing is trimmed on a guess.
bool was_pinned(Engine& engine);

struct Trimmed {
  bool done = false;
  std::optional<std::string> notice;
  std::vector<std::string> lines;
};
// The seal's trim of the engine store under the choice in force, at the moment given (the
// store's clock when none), with the engine folder's pins and receipts folders; its text kept as
// the notice when there is any. No ledger yet: not done, and nothing written.
Trimmed trim_now(Engine& engine, const std::optional<TimePoint>& at = std::nullopt);

// Whether a trim is due after a seal pass that sealed: none began yet, or the last began at
// least TRIM_EVERY_SECONDS ago, or is dated ahead of the clock.
bool trim_due(const std::optional<TimePoint>& last_began, TimePoint now);

struct Notice {
  std::optional<std::string> at;  // "%Y-%m-%d %H:%M UTC"
  std::string notice;
};
// The last notice, or none for a missing, linked, unreadable or foreign file (not an object, v
// not 1, or notice not text).
std::optional<Notice> read_notice(Engine* engine);
// The notice file's bytes.
std::string notice_bytes(TimePoint at, const std::string& notice);

// The Settings card: title, toggle, the choice in force, its lines and the last notice.
nlohmann::json view(Engine& engine);

}  // namespace desktop::old_versions
