#pragma once
// The witness's receipts in the engine folder's receipts folder, each checked again with the
// contract's rules whatever the witness client said of it, under the witness key the client
// kept and the witness key id the person entered.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "seal/public/pin_evidence.h"

namespace desktop::pins {

using seal::pin_evidence::ReceiptFile;

// The receipt files for the name, by their names alone, lowest number first.
std::vector<ReceiptFile> receipts_for(const std::filesystem::path& root, const std::string& name);

// The receipt in the file, checked in order: read and parsed strictly (at most 4096 bytes) as a
// contract receipt, exactly its canonical bytes, for the name, signed by the trusted key id,
// verifying under the public key (32 raw bytes), and named for the place in the witness's log
// it carries. PinError at step "receipt" with the sentence of the first check that fails.
nlohmann::json read_receipt(const std::filesystem::path& path, std::string_view public_key, const std::string& key_id,
                            const std::string& name);

struct GoodReceipt {
  std::filesystem::path path;
  nlohmann::json receipt;
};
struct CheckedReceipts {
  std::vector<GoodReceipt> good;  // in the witness's order (witness_seq)
  std::vector<std::string> bad;   // one sentence per bad file, in file-number order
};
// Every receipt file for the name through read_receipt: one bad file never hides the others.
CheckedReceipts checked_receipts(const std::filesystem::path& root, std::string_view public_key,
                                 const std::string& key_id, const std::string& name);

// The witness key the client kept in receipts/witness.json: its key id and raw public key.
// PinError at step "receipt" when there is none usable, or it does not name its own key.
struct WitnessKey {
  std::string key_id;
  std::string public_key;
};
WitnessKey witness_key(const std::filesystem::path& receipts);

// The head's contract canonical bytes, as the seal's head command prints them.
std::string head_file_bytes(const nlohmann::json& head);

}  // namespace desktop::pins
