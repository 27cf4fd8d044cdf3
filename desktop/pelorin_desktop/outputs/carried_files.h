#pragma once
// The kept receipts an output carries, written into its private temporary folder in the
// shapes the seal's exporters read: a pins folder, a receipts folder and the statement file.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/outputs/outputs.h"

namespace desktop::outputs {

struct CarriedFolders {
  std::optional<std::filesystem::path> pins;
  std::optional<std::filesystem::path> receipts;
  std::optional<std::filesystem::path> statement;
  std::size_t receipt_count = 0;
  std::size_t pin_count = 0;
};

// Writes the receipts into receipts/, the pins into pins/ and the statement, when kept, as
// receipts/witness_statement.json, under the folder; with_pins false leaves the pins out.
CarriedFolders write_carried(const std::filesystem::path& folder, const KeptReceipts& kept, bool with_pins = true);

// "the receipts kept from your outside witness were left out: <why>".
std::string left_out_problem(const std::string& why);

}  // namespace desktop::outputs
