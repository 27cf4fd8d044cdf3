// Any bytes as a kept receipt file: the check gives the receipt or a refusal at the receipt
// step, never anything else, and it gives a receipt only for the very bytes the witness signed
// under the trusted key (the RFC 8032 test key here), for the record's name and the file's own
// number.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "seal/public/pin_evidence.h"

namespace {

const std::string NAME = "pelorin-0123456789abcdef";

const std::filesystem::path& receipt_file() {
  static const std::filesystem::path file = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-receipt-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data())) / (NAME + ".1.json");
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(receipt_file(), std::ios::binary | std::ios::trunc) << bytes;
  const std::string public_key =
      *seal::pin_evidence::hex_bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string key_id = seal::pin_evidence::key_id_of(public_key);
  try {
    const nlohmann::json receipt = desktop::pins::read_receipt(receipt_file(), public_key, key_id, NAME);
    if (seal::pin_evidence::canonical_bytes(receipt) != bytes || receipt["namespace"] != NAME ||
        receipt["key_id"] != key_id || receipt["witness_seq"] != 1 ||
        !seal::pin_evidence::signature_ok(receipt, public_key))
      std::abort();
  } catch (const desktop::pins::PinError& e) {
    if (e.step() != "receipt") std::abort();
  }
  return 0;
}
