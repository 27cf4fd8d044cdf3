/*
 * Tests whether files in the engine folder still match what was sealed under the person's writer
 * word, and seals newly written ones under it. as_sealed_by_person() is the test the rest builds
 * on: read_sealed_record() asks it about the connection record, check_backup_sealed() about a
 * backup's listing and then the copy listed for one path. backup_files() names what a backup
 * folder holds, and seal_written() seals such names in one write, reading the bytes back from
 * disk, so it must run after the files are saved.
 */
#include "desktop/pelorin_desktop/connecting/connect_seal.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/agent_tools/connect_backups.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::connecting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::size_t WRITE_ID_DIGITS = 12;

// The newest row on rel: its writer word, or none when no row names rel.
std::optional<std::string> newest_writer(Engine& engine, const std::string& rel) {
  const LedgerRows rows = sealed_rows(engine);
  const LedgerRow* row = rows ? newest_row_on(*rows, rel) : nullptr;
  if (!row) return std::nullopt;
  const std::optional<std::string_view> by = row->by();
  // A row without a writer word answers an empty string, which keeps it apart from no row at all.
  return by ? std::string(*by) : std::string();
}

// The backup folder an item names, when it stands directly in this engine folder's backups.
std::optional<std::string> backup_rel(Engine& engine, const Json& item) {
  const auto named = item.find("backup");
  if (named == item.end() || !named->is_string()) return std::nullopt;
  const fs::path folder(named->get<std::string>());
  // The folder must be a direct child of BACKUPS: BACKUPS/a passes, while BACKUPS/a/b has the
  // parent BACKUPS/a and is turned away. Paths are compared as written, so BACKUPS/.. gets past
  // this line and is stopped by the name test below.
  if (folder.parent_path() != engine.root() / std::string(connect::BACKUPS)) return std::nullopt;
  const std::string name = folder.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(connect::BACKUPS) + "/" + name;
}

}  // namespace

bool as_sealed_by_person(Engine& engine, const std::string& rel) {
  try {
    const memory::SealedTwin twin = memory::read_with_sealed_copy(engine, rel, TEXT_FILE_MAX);
    const std::optional<std::string> by = newest_writer(engine, rel);
    // With no live file and no sealed copy, a ledger row that still names rel makes the answer
    // false.
    if (twin.neither) return !by.has_value();
    return twin.equal && by == PERSON;
  } catch (...) {
    caught_expected();
    return false;
  }
}

Json read_sealed_record(Engine& engine, const std::optional<fs::path>& home) {
  if (!as_sealed_by_person(engine, std::string(connect::RECORD))) {
    throw connect::ConnectError(std::string(connect::RECORD) + " was changed outside Connect");
  }
  return connect::read_record(engine, home);
}

void check_backup_sealed(Engine& engine, const Json& item) {
  const std::optional<std::string> folder = backup_rel(engine, item);
  if (!folder) return;
  const std::string listing_rel = *folder + "/backup.json";
  if (!as_sealed_by_person(engine, listing_rel))
    throw connect::ConnectError(listing_rel + " was changed outside Connect");
  const memory::SealedTwin twin = memory::read_with_sealed_copy(engine, listing_rel, TEXT_FILE_MAX);
  // as_sealed_by_person() also passes a listing that exists nowhere, so equality is asked again
  // before the bytes are parsed.
  if (!twin.equal) return;
  Json listing;
  try {
    listing = connect::read_backup_listing(twin.bytes);
  } catch (const Error&) {
    return;
  }
  const std::string path = item.value("path", std::string());
  for (const auto& file : listing["files"]) {
    // An entry without a copy is passed over; the first one with both the item's path and a copy
    // decides.
    if (file["from"].get<std::string>() != path || !file.contains("copy")) continue;
    const std::string copy_rel = *folder + "/" + file["copy"].get<std::string>();
    if (!as_sealed_by_person(engine, copy_rel)) throw connect::ConnectError(copy_rel + " was changed outside Connect");
    return;
  }
}

std::vector<std::string> backup_files(Engine& engine, const fs::path& folder) {
  std::vector<std::string> rels;
  std::error_code ec;
  const fs::path backups = engine.root() / std::string(connect::BACKUPS);
  if (folder.parent_path() != backups) return rels;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status does not follow links, so a link inside the backup folder is left out, as is
    // a subfolder.
    if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
    rels.push_back(std::string(connect::BACKUPS) + "/" + folder.filename().string() + "/" +
                   it->path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted to give a repeatable one.
  std::sort(rels.begin(), rels.end());
  return rels;
}

std::optional<std::string> seal_written(Engine& engine, const std::vector<std::string>& rels, const std::string& note) {
  try {
    std::vector<WriteItem> items;
    // Every file is read before seal_many() is called, so one unreadable file means nothing in the
    // list is sealed.
    for (const std::string& rel : rels) {
      std::string bytes;
      std::string why;
      if (read_plain(engine, engine.root() / rel, TEXT_FILE_MAX, bytes, why) != PlainRead::read)
        return rel + " could not be read again: " + why;
      items.push_back({rel, std::move(bytes)});
    }
    seal_many(engine, items, std::string(PERSON), random_hex(WRITE_ID_DIGITS), {{"note", note}});
    return std::nullopt;
  } catch (...) {
    const std::exception& e = caught_expected();
    const std::string why = e.what();
    return why.empty() ? std::string("the seal failed") : why;
  }
}

}  // namespace desktop::connecting
