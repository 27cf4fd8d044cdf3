/*
 * Turns a did:key into a key id and uses that to check a release's witness list. The path runs
 * from text through base58 to the raw key and then its SHA-256, so entries are matched by key and
 * not by name. Bad input is refused with an error.
 */
#include "desktop/pelorin_desktop/witness_switch/witness_list.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/did_key.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/public/helpers.h"

namespace desktop::pins {
namespace {

constexpr std::string_view DID_LEAD = "did:key:z";
// Limits the work before base58 decoding. An Ed25519 did:key takes 56 characters, so it fits.
constexpr std::size_t DID_MAX = 64;

}  // namespace

std::string did_public_key(std::string_view did) {
  if (did.size() > DID_MAX || did.substr(0, DID_LEAD.size()) != DID_LEAD) refuse(std::string(NOT_DID_KEY));
  // A leading "1" is a zero byte, so a spelling padded with them names no key.
  const std::optional<std::string> bytes = base58_decode(did.substr(DID_LEAD.size()));
  if (!bytes) refuse(std::string(NOT_DID_KEY));
  // 34 bytes are the two-byte Ed25519 prefix 0xed 0x01 plus a 32-byte key. The cast matters
  // because char may be signed, and 0xed would then read as negative.
  if (bytes->size() != 34 || static_cast<unsigned char>((*bytes)[0]) != 0xed || (*bytes)[1] != 0x01)
    refuse(std::string(NOT_SIGNING_KEY));
  return bytes->substr(2);
}

std::string did_key_id(std::string_view did) { return seal::sha256_hex(did_public_key(did)); }

void check_witness_list(std::string_view bytes, std::string_view key_id) {
  nlohmann::json list;
  try {
    list = strict_json(bytes);
  } catch (const Error& e) {
    refuse("the witness list cannot be read: " + std::string(e.what()));
  }
  const auto witnesses = list.is_object() ? list.find("witnesses") : list.end();
  if (!list.is_object() || witnesses == list.end() || !witnesses->is_array())
    refuse("the witness list holds no list of witnesses");
  std::size_t ours = 0;
  for (const nlohmann::json& entry : *witnesses) {
    // An entry without a text id is skipped here but still counts in the list's size, so it makes
    // the final test fail.
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
    try {
      if (did_key_id(entry["id"].get_ref<const std::string&>()) == key_id) ++ours;
    } catch (const Error&) {
    }
  }
  // Both counts are needed. Ours plus a stranger gives 2 and 1, ours listed twice gives 2 and 2,
  // and a lone stranger gives 1 and 0; all are refused.
  if (witnesses->size() == 1 && ours == 1) return;
  refuse("the witness list must hold exactly one entry, ours, under key id " + std::string(key_id) + "; it holds " +
         std::to_string(witnesses->size()) + ", " + std::to_string(ours) + " of them ours");
}

}  // namespace desktop::pins
