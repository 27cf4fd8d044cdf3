#pragma once
// The kit's three seal stores as its writers use them: a notes adapter whose rows carry the
// writer's word, the rows and copies read back, and the covered paths recomputed from them.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/public/seal.h"

namespace desktop::kit {

struct KitConfig;

// The seal's lock wait the kit's stores are opened with (the process's command wait).
struct KitSettings {
  double lock_wait = 30.0;
};

// A notes adapter over the store folder whose every note row carries "by" with the writer
// word (none: no word), with extra fields laid over the row.
seal::Sealed sealed_by(const std::filesystem::path& store, std::optional<std::string> by, const nlohmann::json& extra,
                       const KitSettings& settings);
// A store handle over the folder with the kit's settings.
seal::Store store_at(const std::filesystem::path& store, const KitSettings& settings);

// The store's rows, or none when its ledger is missing.
std::optional<std::vector<seal::Row>> store_rows(const std::filesystem::path& store);
// Every note path whose newest note row is not a removal.
std::vector<std::string> sealed_paths(const std::vector<seal::Row>& rows);
// The store's copy of a note, or none when it is missing.
std::optional<std::string> copy_bytes(const std::filesystem::path& store, const std::string& note);
// Puts bytes at a store's note path, whole.
void mirror(const std::filesystem::path& store, const std::string& note, std::string_view bytes);

// {"n": rows, "chain": the last row's chain, or ""}.
nlohmann::json head_of(const std::vector<seal::Row>& rows);

// Each covered rules file's live path by note name; store rows add what the store sealed.
std::map<std::string, std::filesystem::path> rule_paths(const std::filesystem::path& folder, const KitConfig& config,
                                                        const std::vector<seal::Row>* rules_rows);
// Each covered memory file's live path by relative path, the store's sealed paths added.
std::map<std::string, std::filesystem::path> memory_paths(const std::filesystem::path& folder, const KitConfig& config,
                                                          const std::vector<seal::Row>& memory_rows);

}  // namespace desktop::kit
