/*
 * Finds the witness's receipt for the pin just made among those kept on disk, after checking them
 * under the kept witness key, and refuses with a PinError when none can stand for it.
 */
#include "desktop/pelorin_desktop/pin_now/pin_receipt.h"

#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/pin_state/standing.h"

namespace desktop::pins {

TakenReceipt take_receipt(Engine& engine, const Settings& settings, const nlohmann::json& pin,
                          const std::string& name) {
  const WitnessKey key = witness_key(engine.root() / RECEIPTS_DIR);
  // The key id is compared first, because receipts that check out under another witness's key
  // would say nothing about the one entered.
  if (key.key_id != settings.witness_key_id) throw PinError(STEP_RECEIPT, std::string(OTHER_WITNESS));
  const CheckedReceipts checked = checked_receipts(engine, key.public_key, key.key_id, name);
  const nlohmann::json& head = pin.at("head");
  // Walked from the back, where the highest witness number is expected, so a head pinned twice
  // gives its later receipt. With good receipts 5, 7 and 9 and this head on 7, the match is found
  // but 9 is higher, so it is refused.
  for (auto good = checked.good.rbegin(); good != checked.good.rend(); ++good) {
    if (good->receipt.at("head") != head) continue;
    const std::int64_t seq = good->receipt.at("witness_seq").get<std::int64_t>();
    const GoodReceipt& highest = checked.good.back();
    if (highest.receipt.at("witness_seq").get<std::int64_t>() > seq)
      throw PinError(STEP_RECEIPT, "the receipt for this pin carries number " + std::to_string(seq) + ", lower than " +
                                       highest.path.filename().string() +
                                       ", which was kept before; the witness's numbers never go backwards, so "
                                       "nothing was kept as pinned. " +
                                       std::string(AGAIN));
    return {good->receipt, good->path};
  }
  std::string sentence(NO_RECEIPT);
  if (!checked.bad.empty())
    sentence += "; " + std::to_string(checked.bad.size()) +
                " other receipt files did not check out, the first: " + checked.bad.front();
  throw PinError(STEP_RECEIPT, sentence);
}

}  // namespace desktop::pins
