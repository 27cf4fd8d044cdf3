#pragma once
// The manifest check of a bundle or packet archive: every entry's name and kind held to the
// archive's rules, the manifest read and held to its own, and every member that passed
// unpacked into a working folder, hashed on the way, and compared with what the manifest
// records. Nothing is raised for what the archive holds: it all comes back as problems.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/problem.h"
#include "seal/exports/member_names.h"
#include "seal/ledger/ledger_row.h"

namespace seal {

// The folders of a working folder a member lands in.
inline constexpr const char* STORE_COPY = "store";
inline constexpr const char* PIN_COPIES = "pin-copies";
inline constexpr const char* RECEIPT_COPIES = "receipt-copies";
inline constexpr const char* TIMESTAMP_COPIES = "timestamp-copies";

using NameRule = std::function<std::optional<NameProblem>(std::string_view)>;

struct ManifestEntry {
  std::string sha256;
  std::int64_t size = 0;
};

struct Manifest {
  std::string spec;                 // the spec text, when it is one this code knows
  std::optional<std::string> made;  // the "made" text as found
  std::map<std::string, ManifestEntry> entries;
};

struct ManifestFindings {
  Problems problems;
  std::optional<Manifest> manifest;  // when it could be read
  std::optional<std::string> spec;   // the spec text, when the manifest names a known one
  std::int64_t members = 0;          // entries the manifest lists
};

// The folder a member name lands in below the working folder, and its name there.
std::filesystem::path member_place(const std::filesystem::path& working, std::string_view name);

// The working folder's four folders made, empty.
void make_copy_folders(const std::filesystem::path& working);

// The check; bundle is shown in the sentence on an archive that does not open. The system's
// not-found error reaches the caller for a bundle that is not there.
ManifestFindings check_manifest(const std::filesystem::path& bundle, const std::filesystem::path& working,
                                const NameRule& rule = name_problem,
                                const std::vector<std::string>& required = {LEDGER_MEMBER, FOLDS_MEMBER, HEAD_MEMBER});

// The one problem of the spec floor, when a spec below 5 names contract objects among the
// names (every name listed or accepted that was not refused).
std::optional<Problem> spec_floor_problem(const std::string& spec, const std::vector<std::string>& names,
                                          const std::filesystem::path& working);

}  // namespace seal
