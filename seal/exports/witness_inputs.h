#pragma once
// What a bundle or packet carries from outside the store: the witness's receipts for its
// namespace, the witness's signed statement, the one witness they name, and the pins folder's
// files. Each is checked for what it claims to be before it may travel; signatures of
// receipts are left to whoever checks the bundle.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "seal/contract/canonical.h"

namespace seal {

struct ReceiptMember {
  std::string name;   // the member name, "receipts/<file name>"
  std::string bytes;  // exactly as read
  Json receipt;
};

// The receipts of namespace ns in the folder, in ascending name order; BundleRefused for a
// folder that is not one or lies inside the store root, and for a file named as a receipt of
// ns that is not one in canonical bytes or does not hold what its name says.
std::vector<ReceiptMember> read_receipts(const std::filesystem::path& folder, const std::filesystem::path& store_root,
                                         const std::string& ns);

struct StatementRead {
  std::string bytes;
  Json statement;
};
// The statement file (a link is followed), read and verified; BundleRefused otherwise.
StatementRead read_statement_file(const std::filesystem::path& path);

// The one witness key id the receipts, the statement and the caller name together, or none.
std::optional<std::string> witness_of(const std::set<std::string>& receipt_key_ids,
                                      const std::optional<std::string>& statement_key_id,
                                      const std::optional<std::string>& given);

// The names of the pins folder's entries ending ".json" (files or links) in ascending order;
// none when no folder is given or it is not a folder; BundleRefused for a link among them.
std::vector<std::string> pin_file_names(const std::optional<std::filesystem::path>& folder);

// Whether path, with every link on it resolved as far as it exists, is folder or lies below it.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace seal
