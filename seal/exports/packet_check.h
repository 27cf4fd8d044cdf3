#pragma once
// The check of a one-record packet with no store at all: its manifest held to the packet's
// rules, then the note against its row, the row's form and chain, the inclusion proof, the
// head, the index, the witness statement and receipts, the pins and the consistency proof;
// last, its two texts rebuilt from what was checked and compared byte for byte, so a packet
// can carry no words its check does not back.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "seal/core/problem.h"
#include "seal/public/values/export_answers.h"

namespace seal {

// The members every packet holds.
inline const std::vector<std::string> REQUIRED = {"row.json",          "proof.json",  "head.json",
                                                  "bundle_index.json", "EXHIBIT.txt", "CERTIFICATION.txt"};

// The system's not-found error for a packet that is not there.
PacketChecked check_packet(const std::filesystem::path& packet);

// True for an archive that opens as a zip and holds row.json and proof.json but no ledger.
bool is_packet(const std::filesystem::path& path);

}  // namespace seal
