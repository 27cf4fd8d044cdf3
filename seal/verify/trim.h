#pragma once
// Trimming old versions: after a clean verify, and under the store's lock, the copies the keep
// rule lets go are taken away, each with a line in versions_trimmed.jsonl. Only copies of bytes
// go: no row changes, and every row keeps its sha256.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "seal/store/store.h"
#include "seal/verify/keep_rule.h"
#include "seal/verify/kept_tier.h"

namespace seal {

// What a trim did.
struct Trim {
  std::optional<Decision> decision;
  bool done = false;  // a decision was made and carried out, even if it removed nothing
  std::optional<std::string> notice;
  std::optional<std::string> why;  // when nothing was decided
  std::vector<std::string> lines;  // about named folders that were not there
};

// Every copy in the store's versions folder, name to size; Unclear when the folder is a link or
// not a folder. A missing folder holds none.
std::map<std::string, std::int64_t> copies(const StoreCore& store);

struct TrimOptions {
  std::optional<Moment> now{};  // default: the store's clock
  std::optional<std::filesystem::path> pins_dir{};
  std::optional<std::filesystem::path> receipts_dir{};
  KeptTier marks{};  // more reasons to keep
  NotKept not_kept{};
  bool pinned = false;  // the caller's record shows a pin was made
};

// Refused (the store's refusal) only when versions_trimmed.jsonl is not a plain file; every
// other reason to trim nothing is said in the answer.
Trim trim(StoreCore& store, const Policy& policy, const TrimOptions& options = {});

// One line per old version: "notes/<path>, row <index>, sealed <when>: <state>".
std::vector<std::string> report(StoreCore& store);

// The bytes of an old version, or none when they are not kept or do not match their name.
std::optional<std::string> read_copy(const StoreCore& store, const std::string& sha256);

}  // namespace seal
