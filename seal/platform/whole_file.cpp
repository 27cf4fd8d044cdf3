#include "seal/platform/whole_file.h"

#include <cstdio>
#include <optional>

#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {
namespace {

using Stage = WholeFileRefused::Stage;

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::error_code code_of(const std::system_error& e) { return e.code(); }

// Makes the temporary file new; something at the name (now or by the time a failure is
// seen) is "in the way", reported as nullopt.
std::optional<UniqueFd> try_open_new(const std::filesystem::path& temporary, unsigned mode) {
  try {
    return open_new(temporary, mode);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::file_exists) return std::nullopt;
    std::optional<FileStatus> there;
    try {
      there = look(temporary);
    } catch (const std::system_error&) {
    }
    if (there) return std::nullopt;
    throw WholeFileRefused(Stage::cannot_open_temporary, code_of(e),
                           "cannot open " + temporary.filename().string() + " safely: " + error_text(e.code()));
  }
}

}  // namespace

std::filesystem::path temporary_beside(const std::filesystem::path& target, const WholeFileOptions& options) {
  std::string name = options.temporary_name.empty() ? target.filename().string() + ".tmp" : options.temporary_name;
  return target.parent_path() / name;
}

void write_whole_file(const std::filesystem::path& target, std::string_view bytes, const WholeFileOptions& options) {
  const std::filesystem::path temporary = temporary_beside(target, options);
  const std::string in_way = temporary.string() + " is in the way, move it aside by hand";

  if (!options.replace_link) {
    std::optional<FileStatus> at_target;
    try {
      at_target = look(target);
    } catch (const std::system_error& e) {
      throw WholeFileRefused(Stage::cannot_put_in_place, e.code(),
                             "cannot put " + target.string() + " in place: " + error_text(e.code()));
    }
    if (at_target && is_link_status(*at_target)) {
      throw WholeFileRefused(Stage::target_is_link, {},
                             target.string() + " is a link, so nothing is written through it");
    }
    if (at_target && at_target->type == EntryType::regular && at_target->links > 1) {
      throw WholeFileRefused(Stage::target_has_other_names, {},
                             target.string() +
                                 " has another name somewhere else (a hard link), so nothing "
                                 "is written to it; " +
                                 std::string(HARD_LINK_NEXT_STEP));
    }
  }

  std::optional<UniqueFd> fd = try_open_new(temporary, options.mode);
  if (!fd && options.clear_temporary) {
    options.clear_temporary(temporary);
    fd = try_open_new(temporary, options.mode);
  }
  if (!fd) throw WholeFileRefused(Stage::temporary_in_way, {}, in_way);
  if (!made_here(fd->get(), temporary)) {
    // Not the file just made: leave whatever stands there alone.
    throw WholeFileRefused(Stage::temporary_in_way, {}, in_way);
  }

  try {
    write_all_and_sync(fd->get(), bytes);
    fd->close_checked();
    std::error_code ec;
    rename_entry(temporary, target, ec);
    if (ec) throw std::system_error(ec, "rename");
  } catch (const std::system_error& e) {
    fd->reset();
    std::remove(temporary.c_str());
    throw WholeFileRefused(Stage::cannot_put_in_place, e.code(),
                           "cannot put " + target.string() + " in place: " + error_text(e.code()));
  }
  sync_folder(folder_of(target));
}

}  // namespace seal
