#pragma once
// The one-record packet: one note with only the objects that prove it (its newest row, the
// inclusion proof to the earliest head a witness signed that holds the row, or to the
// current head, that head's index, the witness's receipts and statement, the seal's own pins
// of that head, a consistency proof when the ledger grew since) and two texts for people.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/exports/manifest.h"
#include "seal/public/values/export_answers.h"

namespace seal {

class StoreCore;

inline constexpr const char* FULL_BUNDLE = "a full bundle is needed to tie this row to the witnessed head";
// What a text shows for a row that carries no "ts" text.
inline constexpr const char* NO_VALUE = "none";

struct CollectedPacket {
  Members members;  // every member but the manifest
  PacketSummary summary;
};

// The members and summary of the note's packet, made at the making time given.
CollectedPacket collect_packet(StoreCore& store, std::string_view note, const PacketOptions& options,
                               const std::string& made);

// Writes the packet to out and returns its summary with manifest and members.
PacketSummary write_packet(StoreCore& store, std::string_view note, const std::filesystem::path& out,
                           const PacketOptions& options = {});

std::string exhibit_text(const PacketSummary& summary);
std::string certification_text(const PacketSummary& summary);

}  // namespace seal
