/*
 * Reads a file that goes into an export. read_plain splits the relative path at its slashes, hands
 * the parts to open_beneath, and reads from the descriptor it gets back rather than opening the
 * path again by name. A failed open becomes a BundleRefused, with the path passed through shown
 * first.
 */
#include "seal/exports/read_plain.h"

#include <system_error>
#include <vector>

#include "seal/core/quoted.h"
#include "seal/exports/bundle_refused.h"
#include "seal/platform/beneath.h"
#include "seal/platform/link_safety.h"

namespace seal {

std::string shown(const std::filesystem::path& path) { return printable(path.string()); }

std::string read_plain(const std::filesystem::path& folder, const std::string& relative, bool folder_may_be_link,
                       std::optional<std::size_t> cap) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // "a/b" gives "a" and "b"; a text with no slash gives one part, so parts is never empty.
  while (true) {
    const std::size_t slash = relative.find('/', from);
    parts.push_back(relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  // Used only in the messages; the open goes by folder and parts.
  const std::filesystem::path path = folder / relative;
  BeneathError error;
  UniqueFd fd = open_beneath(folder, parts, folder_may_be_link, error);
  if (!fd) {
    if (error.kind == BeneathError::Kind::not_regular)
      throw BundleRefused(shown(path) + " is not a plain file, and export only carries plain files");
    throw BundleRefused(shown(path) + " cannot be opened as a plain file without following a link: " +
                        error_text(std::error_code(error.error, std::generic_category())) +
                        "; export never follows a link");
  }
  return cap ? read_at_most(fd.get(), *cap) : read_whole(fd.get());
}

}  // namespace seal
