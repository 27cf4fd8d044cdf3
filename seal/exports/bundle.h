#pragma once
// The export bundle: the whole store as one zip file anyone can check without the store.
// The ledger, folds, notes and tree head are read under one hold of the store's lock, so
// every member describes one moment; nothing is written until every member is read and
// every name checked, and the file appears at its name only when it is whole.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/exports/manifest.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/public/values/export_answers.h"

namespace seal {

class StoreCore;

struct ExportSummary {
  std::int64_t rows = 0;
  std::int64_t notes = 0;
  std::int64_t pins = 0;
  nlohmann::ordered_json head;
  nlohmann::ordered_json manifest;
};

// Writes the bundle to out; BundleRefused with its sentence, and the store lock's timeout
// as the lock's own error.
ExportSummary export_bundle(StoreCore& store, const std::filesystem::path& out, const ExportOptions& options = {});

// Every member but the manifest, by name.
Members collect_bundle(StoreCore& store, const ExportOptions& options);

// The contract head after the first n rows (the zero head for 0), or none when n is beyond
// the rows or row n-1 gives no head.
std::optional<Json> ledger_head_at(const std::vector<Row>& rows, std::int64_t n);
// The same over the ledger's lines as the store hands them out; an unreadable line gives no head.
std::optional<Json> ledger_head_at(const std::vector<LedgerLine>& lines, std::int64_t n);

// The ledger or folds file's bytes as export reads them (the caller holds the store's lock):
// empty when missing; BundleRefused for a link or anything that is not a plain file.
std::string read_store_file(const std::filesystem::path& path);

// The refusals of an output path shared by export and packet: one that exists or is a link,
// one inside the notes folder, one inside the pins folder given.
void check_output_path(StoreCore& store, const std::filesystem::path& out,
                       const std::optional<std::filesystem::path>& pins, const std::string& already_there);

}  // namespace seal
