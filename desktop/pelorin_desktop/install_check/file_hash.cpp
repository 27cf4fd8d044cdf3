/*
 * Feeds an open file to one running SHA-256, each read starting where the last one ended.
 */
#include "desktop/pelorin_desktop/install_check/file_hash.h"

#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::own_files {

std::string sha256(const std::filesystem::path& path) {
  std::error_code ec;
  const ReadHandle file = ReadHandle::open(path, ec);
  if (ec) throw std::system_error(ec, path.string());
  std::vector<char> block(HASH_BLOCK);
  Sha256Stream hash;
  std::int64_t offset = 0;
  for (;;) {
    const std::size_t got = file.read_at(offset, block.data(), block.size(), ec);
    if (ec) throw std::system_error(ec, path.string());
    // Only a read of no bytes ends the loop, not a short one. An empty file gives the digest of no
    // bytes.
    if (got == 0) break;
    hash.update(block.data(), got);
    offset += static_cast<std::int64_t>(got);
  }
  return hash.finish();
}

}  // namespace desktop::own_files
