/*
 * Lays kept receipts out on disk, so that callers can copy the paths handed back into the seal's
 * export options. With no receipts nothing is written and each path stays unset, even when pins or
 * a statement are kept.
 */
#include "desktop/pelorin_desktop/outputs/carried_files.h"

#include "seal/platform/whole_file.h"

namespace desktop::outputs {
namespace {

void put(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(folder);
  // Only the last part of the name is used, so sub/x.json is written as x.json straight in the
  // folder, the one folder made here.
  seal::write_whole_file(folder / std::filesystem::path(name).filename(), bytes);
}

}  // namespace

CarriedFolders write_carried(const std::filesystem::path& folder, const KeptReceipts& kept, bool with_pins) {
  CarriedFolders carried;
  if (kept.receipts.empty()) return carried;
  carried.receipts = folder / "receipts";
  std::filesystem::create_directories(*carried.receipts);
  for (const auto& [name, bytes] : kept.receipts) put(*carried.receipts, name, bytes);
  carried.receipt_count = kept.receipts.size();
  if (kept.statement) {
    carried.statement = *carried.receipts / "witness_statement.json";
    seal::write_whole_file(*carried.statement, *kept.statement);
  }
  if (with_pins) {
    carried.pins = folder / "pins";
    std::filesystem::create_directories(*carried.pins);
    for (const auto& [name, bytes] : kept.pins) put(*carried.pins, name, bytes);
    carried.pin_count = kept.pins.size();
  }
  return carried;
}

std::string left_out_problem(const std::string& why) {
  return "the receipts kept from your outside witness were left out: " + why;
}

}  // namespace desktop::outputs
