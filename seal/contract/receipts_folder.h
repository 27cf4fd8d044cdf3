#pragma once
// What the seal reads of a witness client's receipts folder: the receipt files, found by
// their name alone, and the trusted witness's public key, from the witness's statement or
// the client's record of the witness, believed only under the key id the caller trusts.
// The seal never writes the folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/contract/canonical.h"

namespace seal {

inline constexpr const char* WITNESS_RECORD_FILE = "witness.json";
inline constexpr const char* WITNESS_STATEMENT_FILE = "witness_statement.json";
// Receipt and statement files: this much is read, and at most MAX_OBJECT_BYTES parsed.
inline constexpr std::size_t EVIDENCE_READ_CAP = 65536;

// A receipt file's name read: "<namespace>.<witness_seq>.json", witness_seq 1 to 16
// decimal digits with no leading zero, the namespace under the namespace rule.
struct ReceiptName {
  std::string ns;
  std::int64_t witness_seq = 0;
};
std::optional<ReceiptName> receipt_name(std::string_view file_name);

struct ReceiptFile {
  std::filesystem::path path;
  ReceiptName name;
};
// The receipt files of a folder, in order of name; none when it is not a folder.
std::vector<ReceiptFile> receipt_files(const std::optional<std::filesystem::path>& folder);

// The bytes of an evidence file read as a plain file with one name, or none when it is
// missing, is not such a file, cannot be read or holds more than cap bytes.
std::optional<std::string> read_evidence_file(const std::filesystem::path& file, std::size_t cap);

// The receipt a receipt file holds, read strictly as the contract's receipt and holding the
// namespace and witness_seq its name says; none otherwise. Its signature is not checked.
std::optional<Json> receipt_in(const ReceiptFile& file);

// The raw 32-byte public key of the witness whose key id is given: from the folder's
// witness statement when it reads (signature included) and names that key, else from
// witness.json's "public_key" when its SHA-256 is that key id; none otherwise.
std::optional<std::string> trusted_witness_key(const std::filesystem::path& receipts_folder,
                                               const std::string& witness_key_id);

}  // namespace seal

namespace seal {

// Every entry name of a receipts folder, in code point order; none when it is not a folder.
// The receipt checks pick receipts among them by receipt_name alone.
std::vector<std::string> receipts_folder_names(const std::filesystem::path& folder);

}  // namespace seal
