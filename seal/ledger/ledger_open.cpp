/*
 * Opens a ledger for reading and turns a link or a non-plain file at its name into Refused with a
 * sentence for the user. The name is looked at first, then errors of the open are sorted, and last
 * the opened handle's own type is checked.
 */
#include "seal/ledger/ledger_open.h"

#include <system_error>

#include "seal/core/refused.h"

namespace seal {

std::string link_sentence(const std::string& name) {
  return name +
         " is a link or a junction, so the record may be kept outside the store, and nothing is written through it; "
         "restore the folder from your backup, or ask for help";
}

std::string not_plain_sentence(const std::string& name) {
  return name +
         " is not a plain file, so the record cannot be read from it and nothing is written to it; restore the "
         "folder from your backup, or ask for help";
}

std::optional<std::string> ledger_name_problem(const std::filesystem::path& ledger,
                                               const std::optional<FileStatus>& status) {
  if (!status) return std::nullopt;
  const std::string name = ledger.filename().string();
  // The link test comes first, so a redirecting entry gets the link sentence whatever type its
  // status gives.
  if (redirects(ledger, &*status)) return link_sentence(name);
  if (status->type != EntryType::regular) return not_plain_sentence(name);
  return std::nullopt;
}

UniqueFd open_ledger_to_read(const std::filesystem::path& ledger) {
  if (auto problem = ledger_name_problem(ledger, look(ledger))) throw Refused(*problem);
  UniqueFd fd;
  try {
    fd = open_to_read(ledger);
  } catch (const std::system_error& e) {
    // Also reached when the file vanishes after the look; for_each_line takes the empty handle as
    // a ledger with no lines.
    if (e.code() == std::errc::no_such_file_or_directory) return UniqueFd();
    // Swapped for a link after the look: the no-follow open says so.
    if (e.code() == std::errc::too_many_symbolic_link_levels) throw Refused(link_sentence(ledger.filename().string()));
    throw;
  }
  // Swapped for something else after the look: the handle itself tells.
  if (status_of(fd.get()).type != EntryType::regular) throw Refused(not_plain_sentence(ledger.filename().string()));
  return fd;
}

}  // namespace seal
