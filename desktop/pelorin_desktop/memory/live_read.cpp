/*
 * Reads engine files by relative path, resolving each one through live_path before touching it.
 * read_live_within does the reading and reports an oversized file as no value; read_live turns
 * that case into a refusal. plain_files_in lists a folder and leaves the opening to its callers,
 * so a name it returns can still fail when read later.
 */
#include "desktop/pelorin_desktop/memory/live_read.h"

#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {

std::optional<std::string> read_live_within(Engine& engine, std::string_view rel, std::size_t most) {
  const std::filesystem::path path = live_path(engine, rel);
  try {
    // The type is taken from the open descriptor and not from the path, so the file that is
    // checked is the very one that is read, even if the name is replaced in between.
    seal::UniqueFd fd = seal::open_to_read(path);
    // A pipe or a device planted at the name is never read as if it were the file.
    if (seal::status_of(fd.get()).type != seal::EntryType::regular) refuse(std::string(rel) + " is not a plain file");
    std::string bytes;
    std::error_code ec;
    read_whole_bounded(fd.get(), most, bytes, ec);
    // Too large is told apart from other errors first, since callers word that case themselves.
    if (is_too_large(ec)) return std::nullopt;
    if (ec) throw std::system_error(ec);
    return bytes;
  } catch (const std::system_error& failure) {
    system_failure(std::string(rel) + ": " + seal::error_text(failure.code()));
  }
}

std::string read_live(Engine& engine, std::string_view rel, std::size_t most) {
  std::optional<std::string> bytes = read_live_within(engine, rel, most);
  if (!bytes) refuse(std::string(rel) + " is larger than " + std::to_string(most) + " bytes");
  return std::move(*bytes);
}

std::vector<std::string> plain_files_in(Engine& engine, std::string_view rel) {
  const std::filesystem::path folder = live_path(engine, rel);
  try {
    const std::optional<seal::FileStatus> status = seal::look(folder);
    // A missing folder is an ordinary empty result here, not a failure.
    if (!status || status->type != seal::EntryType::directory || seal::is_link_status(*status)) return {};
    std::error_code ec;
    std::vector<std::string> names = seal::folder_entry_names(folder, ec);
    if (ec) system_failure(std::string(rel) + ": " + seal::error_text(ec));
    std::vector<std::string> plain;
    for (std::string& name : names) {
      const std::optional<seal::FileStatus> entry = seal::look(folder / name);
      // An entry that vanished after the listing has no status and is passed over. The names keep
      // the order of the listing, so a caller that needs path order sorts them.
      if (entry && entry->type == seal::EntryType::regular && !seal::is_link_status(*entry)) {
        plain.push_back(std::move(name));
      }
    }
    return plain;
  } catch (const std::system_error& failure) {
    system_failure(std::string(rel) + ": " + seal::error_text(failure.code()));
  }
}

}  // namespace desktop::memory
