#pragma once
// Which of a ledger's heads a named witness has signed for: the receipts a ledger's owner
// keeps for one namespace, each verified under the key of the witness's signed statement
// and compared with the ledger by the replay table. Nothing is written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/problem.h"
#include "seal/ledger/ledger_copy.h"
#include "seal/ledger/ledger_line.h"

namespace seal {

// The statement's name in sentences.
inline constexpr const char* STATEMENT_FILE = "the witness statement";

struct Witnessed {
  Problems problems;
  std::vector<std::string> lines;
  std::optional<Json> newest;                          // the witnessed head with the largest n
  std::vector<Json> heads;                             // every witnessed head, in the order found
  std::vector<std::pair<Json, std::string>> received;  // (head, received_at) of each
  // The ledger as the check read it, when it got that far: its line count and the rows at
  // the indexes read (the receipts' and those the caller asked for besides).
  std::optional<std::int64_t> ledger_lines;
  std::map<std::int64_t, LedgerLine> rows;
};

// None when the settings can be checked against, else the reason as one sentence. No
// receipts folder named means receipts are simply not checked.
std::optional<std::string> receipts_usable(const std::optional<std::string>& receipts,
                                           const std::optional<std::string>& statement,
                                           const std::optional<std::string>& witness_key_id,
                                           const std::optional<std::filesystem::path>& store_root);

// The ledger's line count and the line at each wanted index (read by the store's line
// reader: a row, or an unreadable line with none; an index past the end is simply absent).
// A missing ledger has no lines.
// copy: the ledger's bytes held for several such reads, read through it.
std::pair<std::int64_t, std::map<std::int64_t, LedgerLine>> ledger_rows_at(const std::filesystem::path& ledger,
                                                                           const std::vector<std::int64_t>& wanted,
                                                                           LedgerCopy* copy = nullptr);

// The check; the caller holds the store's lock so the ledger does not grow meanwhile. The
// rows at the indexes also_rows are read in the same pass, for the caller (Witnessed::rows).
Witnessed check_receipts(const std::filesystem::path& ledger, const std::filesystem::path& receipts,
                         const std::filesystem::path& statement, const std::string& witness_key_id,
                         const std::string& ns, const std::vector<std::int64_t>& also_rows = {},
                         LedgerCopy* copy = nullptr);

}  // namespace seal
