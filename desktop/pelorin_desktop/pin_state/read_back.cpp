#include "desktop/pelorin_desktop/pin_state/read_back.h"

#include <algorithm>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/sealing/seal_now.h"
#include "desktop/pelorin_desktop/sealing/sealed_rows.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::pins {

std::string_view verify_line_of(std::string_view verdict) {
  if (verdict == REWRITTEN) return "the witness's record does not match yours at the head it took";
  if (verdict == KEY_CHANGED)
    return "your key no longer matches the one this record was pinned with, so this pin is not counted as "
           "witnessed; check with whoever set up Pelorin on this computer before pinning again";
  if (verdict == PENDING) return "the last pin was sent; the witness's daily record has not confirmed it yet";
  if (verdict == COULD_NOT_LOOK)
    return "the last pin was sent, but the witness's record could not be read back just now; press Pin now to "
           "check again";
  if (verdict == UNLISTED)
    return "the last pin was sent, but the witness that holds it is not on this version's list, so it is not "
           "counted as witnessed; update Pelorin";
  if (verdict == NOT_CHECKED)
    return "the last pin was sent, but the witness's record has not been read back to confirm it yet; press Pin "
           "now to check again";
  return "";
}

std::optional<nlohmann::json> read_verified(const std::filesystem::path& root) {
  try {
    const LedgerRows rows = sealed_rows(root);
    if (!rows) return std::nullopt;
    const KeptLook look = look_at_kept(root, *rows, VERIFIED_FILE);
    if (look.newest == nullptr || look.newest->by() != BY_PIN || !look.equal) return std::nullopt;
    const std::optional<std::string> bytes = pin_file_bytes(root / VERIFIED_FILE, VERIFIED_FILE);
    if (!bytes) return std::nullopt;
    nlohmann::json value = strict_json(*bytes);
    if (!value.is_object()) return std::nullopt;
    const auto verdict = value.find("verdict");
    if (verdict == value.end() || !verdict->is_string() ||
        std::find(VERDICTS.begin(), VERDICTS.end(), verdict->get_ref<const std::string&>()) == VERDICTS.end())
      return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::pair<std::string, std::string> verified_said(const std::filesystem::path& root, const std::string& name,
                                                  const std::optional<nlohmann::json>& head) {
  const std::pair<std::string, std::string> unchecked{std::string(NOT_CHECKED), ""};
  const std::optional<nlohmann::json> sealed = read_verified(root);
  if (!sealed || sealed->value("namespace", nlohmann::json()) != name) return unchecked;
  const std::string verdict = (*sealed)["verdict"].get<std::string>();
  const nlohmann::json from = sealed->value("from", nlohmann::json());
  if (verdict == KEY_CHANGED && from == FROM_SEND) return {verdict, std::string(FROM_SEND)};
  if (head && !sealed->contains("from") && sealed->value("head", nlohmann::json()) == *head) return {verdict, ""};
  return unchecked;
}

std::string verified_for(const std::filesystem::path& root, const std::string& name, const nlohmann::json& head) {
  return verified_said(root, name, head).first;
}

std::string verified_bytes(const std::string& name, const nlohmann::json& head, std::string_view verdict, TimePoint at,
                           bool from_send) {
  nlohmann::json record = {
      {"at", utc_seconds_text(at)}, {"head", head}, {"namespace", name}, {"v", 1}, {"verdict", verdict}};
  if (from_send) record["from"] = FROM_SEND;
  return dump_json(record, SORTED_LINE) + "\n";
}

void save_verified(const std::filesystem::path& root, const std::string& name, const nlohmann::json& head,
                   std::string_view verdict, TimePoint at, bool from_send) {
  seal_now(root, std::string(VERIFIED_FILE), verified_bytes(name, head, verdict, at, from_send), std::string(BY_PIN),
           {{"note", from_send ? REFUSED_AT_SEND_NOTE : READ_BACK_NOTE}});
}

}  // namespace desktop::pins
