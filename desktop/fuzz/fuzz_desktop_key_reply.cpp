// Any bytes as the key service's reply: the desktop side refuses them at the send step or takes
// a reply, and keeping that reply either refuses at the receipt step with nothing written or
// keeps a receipt the pin state's own check takes: signed by the trusted witness (the RFC 8032
// test key here), for the record's name, at the number its file name gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/key_service/service_ask.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "seal/public/pin_evidence.h"

namespace {

const std::string NAME = "pelorin-0123456789abcdef";

const std::filesystem::path& root() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-key-reply-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data())) / "engine";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string public_key =
      *seal::pin_evidence::hex_bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string key_id = seal::pin_evidence::key_id_of(public_key);
  nlohmann::json reply;
  try {
    reply = desktop::keys::read_reply(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const desktop::pins::PinError& e) {
    if (e.step() != "send") std::abort();
    return 0;
  }
  std::filesystem::remove_all(root());
  std::filesystem::create_directories(root());
  desktop::Engine engine(root());
  try {
    desktop::keys::keep_reply(engine, reply, NAME, key_id);
  } catch (const desktop::pins::PinError& e) {
    if (e.step() != "receipt" || std::filesystem::exists(root() / "receipts" / "witness.json")) std::abort();
    return 0;
  }
  desktop::pins::read_receipt(root() / "receipts" / reply["file"].get<std::string>(), public_key, key_id, NAME);
  return 0;
}
