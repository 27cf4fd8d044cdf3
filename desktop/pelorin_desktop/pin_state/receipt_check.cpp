/*
 * Checks the witness's receipts on disk and the witness key they are checked under. receipts_for
 * picks files by name, read_receipt puts one file through every check, and checked_receipts runs
 * it over the picked files and sorts the outcomes into good and bad. The public key and key id
 * passed in come from the caller; witness_key loads the pair the client kept and proves that they
 * belong together. Refusals are PinError at the receipt step, which checked_receipts turns into
 * sentences.
 */
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"

#include <algorithm>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/plain_file.h"

namespace desktop::pins {
namespace {

namespace evidence = seal::pin_evidence;

constexpr std::size_t WITNESS_RECORD_LIMIT = 65536;

// Never returns, so read_receipt can call it as a plain statement and rely on the failed check
// going no further.
[[noreturn]] void bad_receipt(const std::string& sentence) { throw PinError(STEP_RECEIPT, sentence); }

}  // namespace

std::vector<ReceiptFile> receipts_for(Engine& engine, const std::string& name) {
  std::vector<ReceiptFile> files;
  for (ReceiptFile& file : evidence::receipt_files(engine.root() / RECEIPTS_DIR))
    if (file.name.ns == name) files.push_back(std::move(file));
  // Sorted by number, not by file name text, so 10 comes after 9; files with the same number keep
  // the order they were listed in.
  std::stable_sort(files.begin(), files.end(),
                   [](const ReceiptFile& a, const ReceiptFile& b) { return a.name.witness_seq < b.name.witness_seq; });
  return files;
}

nlohmann::json read_receipt(const std::filesystem::path& path, std::string_view public_key, const std::string& key_id,
                            const std::string& name) {
  const std::string file = path.filename().string();
  const std::string opening = "the receipt " + file;
  std::string bytes;
  nlohmann::json receipt;
  try {
    // One byte past the cap, so the reader says the file is too large.
    bytes = seal::read_plain_file(path, evidence::OBJECT_LIMIT + 1);
    // The raw bytes are kept beside the parsed object because the canonical check below compares
    // the two.
    receipt = evidence::parse(bytes, "receipt", evidence::OBJECT_LIMIT);
  } catch (const seal::FileReadError& e) {
    bad_receipt(opening + " cannot be read: " + e.what());
  } catch (const seal::Error& e) {
    bad_receipt(opening + " cannot be read: " + e.what());
  }
  try {
    // This must come before the fields are used: the lines below take "namespace" as a string and
    // "witness_seq" as an integer without testing their types.
    evidence::read_receipt(receipt);
  } catch (const evidence::ContractRefused& e) {
    bad_receipt(opening + " is not a receipt: field " + e.field() + ": " + e.reason());
  } catch (const seal::Error& e) {
    bad_receipt(opening + " is not a receipt: " + e.what());
  }
  // A receipt with the right values but other spacing or key order parses well and is still
  // refused here.
  if (!evidence::is_canonical(receipt, bytes)) bad_receipt(opening + " is not exactly the bytes the witness signed");
  const std::string& ns = receipt["namespace"].get_ref<const std::string&>();
  if (ns != name) bad_receipt(opening + " is for another name, " + ns);
  if (receipt["key_id"] != key_id) bad_receipt(opening + " is signed by another witness than the one trusted");
  if (!evidence::signature_ok(receipt, public_key)) bad_receipt(opening + " does not verify under the witness's key");
  const std::optional<evidence::ReceiptName> named = evidence::receipt_name(file);
  const std::int64_t seq = receipt["witness_seq"].get<std::int64_t>();
  // Other code goes by the number in the file name alone, so it has to be the signed one: a file
  // named for 7 that carries 5 is refused.
  if (!named || named->witness_seq != seq)
    bad_receipt(opening + " is named for another place in the witness's log than the one it carries, " +
                std::to_string(seq));
  return receipt;
}

CheckedReceipts checked_receipts(Engine& engine, std::string_view public_key, const std::string& key_id,
                                 const std::string& name) {
  CheckedReceipts checked;
  for (const ReceiptFile& file : receipts_for(engine, name)) {
    try {
      checked.good.push_back({file.path, read_receipt(file.path, public_key, key_id, name)});
    } catch (const PinError& e) {
      // Only PinError becomes a bad sentence; any other exception leaves this function and ends
      // the whole check.
      checked.bad.emplace_back(e.what());
    }
  }
  std::stable_sort(checked.good.begin(), checked.good.end(), [](const GoodReceipt& a, const GoodReceipt& b) {
    return a.receipt["witness_seq"].get<std::int64_t>() < b.receipt["witness_seq"].get<std::int64_t>();
  });
  return checked;
}

WitnessKey witness_key(const std::filesystem::path& receipts) {
  const std::string unusable = "the witness client kept no usable witness key in receipts/witness.json";
  nlohmann::json record;
  try {
    record = strict_json(seal::read_plain_file(receipts / "witness.json", WITNESS_RECORD_LIMIT));
  } catch (...) {
    // A missing, oversized or badly formed file gives the same sentence as one with wrong fields.
    caught_expected();
    throw PinError(STEP_RECEIPT, unusable);
  }
  if (!record.is_object() || !record.contains("public_key") || !record["public_key"].is_string() ||
      !record.contains("key_id") || !record["key_id"].is_string())
    throw PinError(STEP_RECEIPT, unusable);
  const std::optional<std::string> key = evidence::hex_bytes(record["public_key"].get<std::string>());
  if (!key) throw PinError(STEP_RECEIPT, unusable);
  const std::string key_id = record["key_id"].get<std::string>();
  // The id must be the one computed from the key itself. A caller that compares the key id with a
  // trusted one has thereby tied down the public key as well.
  if (key->size() != 32 || key_id != evidence::key_id_of(*key))
    throw PinError(STEP_RECEIPT, "the witness key in receipts/witness.json does not name its own public key");
  return {key_id, *key};
}

std::string head_file_bytes(const nlohmann::json& head) { return evidence::canonical_bytes(head); }

}  // namespace desktop::pins
