/*
 * Builds the tray's tooltip, status line and menu from the values handed in and keeps nothing
 * between calls. The light's line and the headline come from the words functions; here they are
 * cut or joined with other text. The menu's third row is status_row's line, and the TrayInfo form
 * of menu_rows only unpacks its fields for the longer form.
 */
#include "desktop/pelorin_desktop/tray/tray_rows.h"

#include "desktop/pelorin_desktop/words/ring_words.h"
#include "desktop/pelorin_desktop/words/status_words.h"

namespace desktop::tray {
namespace {

// The first cap bytes, never ending inside a UTF-8 character.
std::string first_characters(std::string text, std::size_t cap) {
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < text.size() && characters < cap) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells how far to step: "é" starts with 0xC3, so at moves by 2 and one
    // character is counted. A stray continuation byte steps by 1, so the loop moves on in
    // malformed text too.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    at += length;
    ++characters;
  }
  // A sequence broken off at the end can carry at past the size; without min, resize would pad the
  // text with zero bytes.
  text.resize(std::min(at, text.size()));
  return text;
}

}  // namespace

std::string tooltip(const Status& status, std::string_view here) {
  return first_characters(words::light_words(status, here), words::TIP_CAP);
}

std::string status_row(const Status& status, const std::optional<TimePoint>& checked, std::string_view here,
                       const ZoneOffset& zone) {
  std::string row;
  if (!here.empty()) row.append(here).append(". ");
  row += words::words(status).headline;
  row += " Checked ";
  row += checked ? local_time(*checked, false, zone) : "just now";
  row += ".";
  return row;
}

std::vector<Row> menu_rows(const Status& status, int count, const std::optional<TimePoint>& checked,
                           std::string_view backup_line, std::string_view here, const ZoneOffset& zone) {
  std::vector<Row> rows;
  rows.reserve(ACTIONS.size());
  // Label and action are paired by position alone, so adding or moving a row means changing
  // ACTIONS and these indexes together.
  rows.push_back({std::string(OPEN), ACTIONS[0], true, true});
  rows.push_back({std::string(QUIT), ACTIONS[1]});
  rows.push_back({status_row(status, checked, here, zone), ACTIONS[2], false});
  rows.push_back({backup_line.empty() ? std::string(NOT_BACKED_UP) : std::string(backup_line), ACTIONS[3]});
  rows.push_back({std::string(SEE_CHANGES) + " (" + std::to_string(count) + ")", ACTIONS[4]});
  rows.push_back({std::string(CHECK_NOW), ACTIONS[5]});
  rows.push_back({std::string(PROOF), ACTIONS[6]});
  rows.push_back({std::string(PAUSE), ACTIONS[7]});
  rows.push_back({std::string(SETTINGS), ACTIONS[8]});
  rows.push_back({std::string(HELP), ACTIONS[9]});
  return rows;
}

std::vector<Row> menu_rows(const Status& status, const TrayInfo& info, const ZoneOffset& zone) {
  return menu_rows(status, info.count, info.checked, info.backup_line, info.here, zone);
}

}  // namespace desktop::tray
