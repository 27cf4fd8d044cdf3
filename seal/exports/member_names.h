#pragma once
// The names a bundle or a packet may hold, the printable form of a name, the check of a whole
// set of names before anything is written, and how many pins a pins folder's file names hold.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace seal {

// The members every bundle has (besides those under notes/, pins/, receipts/, timestamps/).
inline constexpr const char* MANIFEST_MEMBER = "manifest.json";
inline constexpr const char* LEDGER_MEMBER = "ledger.jsonl";
inline constexpr const char* FOLDS_MEMBER = "folds.jsonl";
inline constexpr const char* HEAD_MEMBER = "head.json";
inline constexpr const char* INDEX_MEMBER = "bundle_index.json";
inline constexpr const char* STATEMENT_MEMBER = "witness_statement.json";
// The members only a one-record packet has.
inline constexpr const char* ROW_MEMBER = "row.json";
inline constexpr const char* PROOF_MEMBER = "proof.json";
inline constexpr const char* CONSISTENCY_MEMBER = "consistency.json";
inline constexpr const char* EXHIBIT_MEMBER = "EXHIBIT.txt";
inline constexpr const char* CERTIFICATION_MEMBER = "CERTIFICATION.txt";

// Why a name may not be a member: the problem code and the reason.
struct NameProblem {
  std::string code;  // MEMBER_UNSAFE or MEMBER_UNKNOWN
  std::string reason;
  bool operator==(const NameProblem&) const = default;
};

// None for a name a bundle may hold.
std::optional<NameProblem> name_problem(std::string_view name);
// The same for a one-record packet: its own five names allowed, the ledger and folds refused.
std::optional<NameProblem> packet_name_problem(std::string_view name);

// The name itself when every character prints; else its quoted form without the quotes, with
// every character beyond ASCII escaped too, so a printed name is one line of plain ASCII.
std::string printable_name(std::string_view name);

// BundleRefused for the first name (ascending) the bundle rule refuses, then for the first
// pair of names (or a folder above a name) that meet when letter case is ignored.
void check_names(const std::set<std::string>& names);

// How many pins a pins folder's file names hold: complete files left out, a send file counted
// only when its pin's file is not among the names, every other name once.
std::int64_t pin_count(const std::vector<std::string>& file_names);

}  // namespace seal
