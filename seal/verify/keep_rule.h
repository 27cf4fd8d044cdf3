#pragma once
// Old versions: which kept copies of replaced bytes are still wanted. A copy is kept while its
// version is among the newest few of its note and younger than the window, or while a pin or a
// witness receipt points at it; every other copy may go. The rule reads and writes nothing.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"
#include "seal/public/values/keep_policy.h"
#include "seal/store/store_layout.h"

namespace seal {

inline constexpr std::int64_t MB = 1048576;
inline constexpr std::size_t NOTICE_FILES = 10;
// The row kinds that seal bytes.
inline constexpr std::array<std::string_view, 4> VERSION_KINDS = {"write", "correction", "adopted", "synced"};
inline constexpr const char* KEPT_BY_PIN = "a pin was made while it was the newest version";
inline constexpr const char* KEPT_BY_RECEIPT = "a witness receipt was made while it was the newest version";

// What is kept cannot be told, so nothing may be trimmed.
class Unclear : public std::runtime_error {
 public:
  explicit Unclear(const std::string& sentence) : std::runtime_error(sentence) {}
};

// Policy, policy() and FOREVER_LINE, the keep rule a program chooses, are public
// (seal/public/values/keep_policy.h).

// One sealed version of a note.
struct Version {
  std::int64_t index = 0;
  std::string path;
  std::string sha256;
  std::int64_t size = 0;
  std::optional<std::string> ts;  // none when the row's time is not valid
  bool current = false;
  bool operator==(const Version&) const = default;
};

// Every version the rows seal, in ledger order; Unclear for a row that cannot be read.
std::vector<Version> versions_of(const std::vector<LedgerLine>& rows);

// Row index to the reasons it is in the kept tier.
using KeptTier = std::map<std::int64_t, std::vector<std::string>>;

struct Decision {
  Policy policy;
  std::vector<Version> versions;
  std::map<std::int64_t, std::string> why;  // "current", "kept", "forever", "newest" or "rule"
  KeptTier kept;
  std::vector<std::string> remove;                       // ascending
  std::vector<std::pair<Version, std::string>> trimmed;  // ledger order
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;
  std::int64_t freed = 0;
};

// The rule. have: the name of each copy on disk to its size.
Decision decide(const std::vector<Version>& versions, const Policy& policy, Moment now, const KeptTier& kept,
                const std::map<std::string, std::int64_t>& have);

// "<k> KB", "3.5 MB", "1,234 MB": rounded to nearest, halves to even.
std::string size_text(std::int64_t bytes);

// The notice for a decision that trimmed something, or none.
std::optional<std::string> notice(const Decision& decision);

}  // namespace seal
