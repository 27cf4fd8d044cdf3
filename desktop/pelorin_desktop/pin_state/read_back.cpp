/*
 * Reads and writes the sealed record of the last read back of the witness's record, and turns its
 * verdict into a line for the person. save_verified builds the bytes with verified_bytes and seals
 * them; read_verified takes them back if the seal and the shape hold; verified_said then decides
 * whether that record speaks for the name and head asked about. Doubt at any of these steps ends
 * as NOT_CHECKED, so a caller is never told AGREES without a matching sealed record.
 */
#include "desktop/pelorin_desktop/pin_state/read_back.h"

#include <algorithm>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::pins {

std::string_view verify_line_of(std::string_view verdict) {
  if (verdict == REWRITTEN) return NOT_MATCHING;
  if (verdict == KEY_CHANGED) return KEY_NO_LONGER_MATCHES;
  if (verdict == PENDING) return PIN_PENDING;
  if (verdict == COULD_NOT_LOOK)
    return "the last pin was sent, but the witness's record could not be read back just now; press Pin now to "
           "check again";
  if (verdict == UNLISTED) return WITNESS_UNLISTED;
  if (verdict == NOT_CHECKED)
    return "the last pin was sent, but the witness's record has not been read back to confirm it yet; press Pin "
           "now to check again";
  return "";
}

std::optional<nlohmann::json> read_verified(Engine& engine) {
  try {
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return std::nullopt;
    const KeptLook look = look_at_kept(engine, *rows, VERIFIED_FILE);
    // seal_now may have sealed this path for another writer since; a newest row not written by
    // "pin" makes the whole record count for nothing.
    if (look.newest == nullptr || look.newest->by() != BY_PIN || !look.equal) return std::nullopt;
    const std::optional<std::string> bytes = pin_file_bytes(engine.root() / VERIFIED_FILE, VERIFIED_FILE);
    if (!bytes) return std::nullopt;
    nlohmann::json value = strict_json(*bytes);
    if (!value.is_object()) return std::nullopt;
    const auto verdict = value.find("verdict");
    // verified_said takes the verdict out as a string without looking again, so a missing,
    // non-string or unknown verdict has to be stopped here.
    if (verdict == value.end() || !verdict->is_string() ||
        std::find(VERDICTS.begin(), VERDICTS.end(), verdict->get_ref<const std::string&>()) == VERDICTS.end())
      return std::nullopt;
    return value;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

std::pair<std::string, std::string> verified_said(Engine& engine, const std::string& name,
                                                  const std::optional<nlohmann::json>& head) {
  const std::pair<std::string, std::string> unchecked{std::string(NOT_CHECKED), ""};
  const std::optional<nlohmann::json> sealed = read_verified(engine);
  // A missing "namespace" reads as null, which equals no name, so it ends as unchecked too.
  if (!sealed || sealed->value("namespace", nlohmann::json()) != name) return unchecked;
  const std::string verdict = (*sealed)["verdict"].get<std::string>();
  const nlohmann::json from = sealed->value("from", nlohmann::json());
  // Tested before the head, because a refusal of the key holds whatever head was sent. This is
  // also the one answer besides NOT_CHECKED that a caller passing no head can get.
  if (verdict == KEY_CHANGED && from == FROM_SEND) return {verdict, std::string(FROM_SEND)};
  if (head && !sealed->contains("from") && sealed->value("head", nlohmann::json()) == *head) return {verdict, ""};
  return unchecked;
}

std::string verified_for(Engine& engine, const std::string& name, const nlohmann::json& head) {
  return verified_said(engine, name, head).first;
}

std::string verified_bytes(const std::string& name, const nlohmann::json& head, std::string_view verdict, TimePoint at,
                           bool from_send) {
  nlohmann::json record = {
      {"at", utc_seconds_text(at)}, {"head", head}, {"namespace", name}, {"v", 1}, {"verdict", verdict}};
  // The key is left out for an ordinary read back, not written empty: verified_said accepts a
  // verdict for a head only when "from" is absent.
  if (from_send) record["from"] = FROM_SEND;
  return dump_json(record, SORTED_LINE) + "\n";
}

void save_verified(Engine& engine, const std::string& name, const nlohmann::json& head, std::string_view verdict,
                   TimePoint at, bool from_send) {
  // BY_PIN is what read_verified demands of the newest row; sealed under another writer, the
  // record would read as none.
  seal_now(engine, std::string(VERIFIED_FILE), verified_bytes(name, head, verdict, at, from_send), std::string(BY_PIN),
           {{"note", from_send ? REFUSED_AT_SEND_NOTE : READ_BACK_NOTE}});
}

}  // namespace desktop::pins
