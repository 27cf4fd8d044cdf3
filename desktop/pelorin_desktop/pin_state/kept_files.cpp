/*
 * Gathers the facts the kept pin state files are judged by: whether a number is in range, how a
 * file stands beside its sealed copy, and who sealed it last. look_at_kept gives no verdict; its
 * callers weigh the fields in their own order.
 */
#include "desktop/pelorin_desktop/pin_state/kept_files.h"

#include <limits>
#include <system_error>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::pins {

bool whole_from_zero(const nlohmann::json& value) {
  // An unsigned value can be too large for int64: 9223372036854775807 passes, while
  // 9223372036854775808 is refused here instead of turning negative when read later.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

KeptLook look_at_kept(Engine& engine, const std::vector<LedgerRow>& rows, std::string_view rel) {
  KeptLook look;
  look.newest = newest_row_on(rows, rel);
  std::error_code ec;
  // Links are not followed, so a broken link counts as there, and so does a status that fails for
  // a reason other than not found.
  look.live_there =
      std::filesystem::symlink_status(engine.root() / rel, ec).type() != std::filesystem::file_type::not_found;
  std::string live;
  std::string sealed;
  std::string why;
  look.both_read = read_plain(engine, engine.root() / rel, STATE_FILE_MAX, live, why) == PlainRead::read &&
                   read_plain(engine, sealed_copy(engine, rel), STATE_FILE_MAX, sealed, why) == PlainRead::read;
  // Without both_read, two failed reads could leave two empty texts that compare equal.
  look.equal = look.both_read && live == sealed;
  return look;
}

std::string writer_of(const LedgerRow& row) {
  const std::optional<std::string_view> by = row.by();
  return by ? shown_text(*by) : std::string("no one named");
}

// A row that names no writer holds an empty optional, which equals neither word.
bool by_pin_or_person(const LedgerRow& row) { return row.by() == BY_PIN || row.by() == BY_PERSON; }

}  // namespace desktop::pins
