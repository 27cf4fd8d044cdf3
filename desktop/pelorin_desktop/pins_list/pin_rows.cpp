/*
 * Checks a list of pins entry by entry and turns it into rows of text. check_entries tests the
 * shape of each entry and passes those with a receipt or a pin to checked_row, which compares the
 * two signed objects with each other, with the entry and with the expected keys. Any failure
 * throws PinsRefused with a field name, and the rows gathered so far are lost with it, so a list
 * is accepted whole or not at all. refused_line and summary give the text for the two outcomes.
 */
#include "desktop/pelorin_desktop/pins_list/pin_rows.h"

#include <set>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pins_list/pins_refused.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/public/pin_evidence.h"

namespace desktop::pins_list {

namespace pe = seal::pin_evidence;

namespace {

// Zero takes the plural: "0 pins", "1 pin", "2 pins".
std::string plural(std::size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The object read by the contract reader from its own copy; PinsRefused at field otherwise.
nlohmann::json read_own_copy(const nlohmann::json& value, bool receipt) {
  try {
    const nlohmann::json copy = value;
    return receipt ? pe::read_receipt(copy) : pe::read_signed_pin(copy);
  } catch (...) {
    caught_expected();
    // A pin that cannot be read is refused under "receipt" as well; "pin" is kept for a signature
    // that does not verify.
    throw PinsRefused("receipt");
  }
}

PinRow checked_row(const nlohmann::json& entry, const std::string& ns, std::int64_t seq,
                   const std::string& witness_public_key, const std::string& witness_key_id,
                   const std::string& my_key_id, const std::string& my_public_key, const ZoneOffset& zone) {
  const auto receipt_at = entry.find("receipt");
  const auto pin_at = entry.find("pin");
  // An entry with just one of the two reaches this point and is refused, not treated as an older
  // row.
  if (receipt_at == entry.end() || pin_at == entry.end()) throw PinsRefused("receipt");
  const nlohmann::json receipt = read_own_copy(*receipt_at, true);
  const nlohmann::json pin = read_own_copy(*pin_at, false);
  // The witness's signature is checked before any value of the receipt is compared or shown.
  if (receipt["key_id"] != witness_key_id || !pe::signature_ok(receipt, witness_public_key)) {
    throw PinsRefused("receipt");
  }
  // Both signatures can be good and still belong to different pins, so name, number and head must
  // agree between the entry, the receipt and the pin.
  if (receipt["namespace"] != ns || pin["namespace"] != ns || receipt["witness_seq"] != seq ||
      !pe::same_head(receipt["head"], pin["head"])) {
    throw PinsRefused("receipt");
  }
  // Another key id means the pin is someone else's, field "by"; the right id with a signature that
  // fails is field "pin".
  if (pin["key_id"] != my_key_id) throw PinsRefused("by");
  if (!pe::signature_ok(pin, my_public_key)) throw PinsRefused("pin");
  const std::string chain = receipt["head"]["chain"].get<std::string>();
  return {ns, seq, true,
          ns + ", pin " + std::to_string(seq) + ": head " + std::to_string(receipt["head"]["n"].get<std::int64_t>()) +
              ", chain " + chain.substr(0, 12) + ", received " +
              service_local_time(receipt["received_at"].get<std::string>(), zone) + ", receipt checked"};
}

}  // namespace

std::string refused_line(std::string_view field) {
  return "The list of pins was refused, field " + std::string(field) + ": nothing in it is shown as checked.";
}

std::string service_local_time(const std::string& text, const ZoneOffset& zone) {
  const auto at = parse_utc_seconds(text);
  // A time that does not parse is returned as it came, so the row still shows what the receipt
  // says.
  return at ? local_time(*at, true, zone) : text;
}

CheckedEntries check_entries(const nlohmann::json& entries, const std::string& witness_public_key,
                             const std::string& witness_key_id, const std::string& my_public_key,
                             const ZoneOffset& zone) {
  if (!entries.is_array()) throw PinsRefused("pins");
  // Worked out from the public key passed in, not read from the list, so an entry cannot choose
  // which key its pin is held to.
  const std::string my_key_id = pe::key_id_of(my_public_key);
  CheckedEntries checked;
  for (const nlohmann::json& entry : entries) {
    if (!entry.is_object()) throw PinsRefused("pins");
    const auto ns = entry.find("namespace");
    const auto seq = entry.find("seq");
    if (ns == entry.end() || !ns->is_string() || seq == entry.end() || !seq->is_number_integer()) {
      throw PinsRefused("pins");
    }
    const std::string name = ns->get<std::string>();
    const std::int64_t number = seq->get<std::int64_t>();
    // Both must be absent. An entry that carries either one has to pass the full check.
    if (!entry.contains("receipt") && !entry.contains("pin")) {
      const auto digest = entry.find("row_digest");
      if (digest == entry.end() || !digest->is_string() || !pins::lower_hex64(digest->get<std::string>())) {
        throw PinsRefused("pins");
      }
      // The false marks the row as unchecked, which keeps it out of the pin and namespace counts
      // in summary.
      checked.rows.push_back(
          {name, number, false, name + ", row " + std::to_string(number) + ": " + std::string(BEFORE_RECEIPTS)});
      ++checked.before_receipts;
      continue;
    }
    checked.rows.push_back(
        checked_row(entry, name, number, witness_public_key, witness_key_id, my_key_id, my_public_key, zone));
  }
  return checked;
}

std::string summary(const CheckedEntries& checked) {
  std::size_t pins = 0;
  // A set, so a name with several pins counts once: checked rows for a, a and b give "3 pins in 2
  // namespaces".
  std::set<std::string> names;
  for (const PinRow& row : checked.rows) {
    if (!row.checked) continue;
    ++pins;
    names.insert(row.ns);
  }
  std::string text = plural(pins, "pin") + " in " + plural(names.size(), "namespace") + ", every receipt checked.";
  // Rows without a receipt get their own sentence, because the first one says that every receipt
  // was checked.
  if (checked.before_receipts > 0) {
    text += " " + plural(checked.before_receipts, "row") + " " + std::string(BEFORE_RECEIPTS) +
            ", shown without a receipt.";
  }
  return text;
}

}  // namespace desktop::pins_list
