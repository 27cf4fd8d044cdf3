/*
 * Derives a guard's file name from the tool id and gives the SHA-256 digests of bytes in memory or
 * of a file read in pieces. Absent data or a failed read gives none, which cannot be mistaken for
 * the digest of an empty file.
 */
#include "desktop/pelorin_desktop/guard/guard_words.h"

#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/file_io.h"

namespace desktop::guard {

std::string guard_rel(std::string_view tool_id) {
  return std::string(GUARDS) + "/" + sha256_text(tool_id).substr(0, 16) + ".json";
}

std::optional<std::string> file_sha(const std::optional<std::string>& data) {
  if (!data) return std::nullopt;
  return sha256_text(*data);
}

std::optional<std::string> program_sha(const std::filesystem::path& path) {
  std::error_code ec;
  const ReadHandle handle = ReadHandle::open(path, ec);
  if (ec) return std::nullopt;
  // Asked of the open handle, so the file judged is the one read, even if the path is replaced
  // meanwhile.
  const EntryLook look = look_open(handle.fd(), ec);
  if (ec || look.kind != EntryLook::Kind::plain) return std::nullopt;
  Sha256Stream hash;
  std::string chunk(1 << 16, '\0');  // pieces of 64 KiB, as the program manifest reads
  for (;;) {
    const seal::IoResult got = seal::read_some(handle.fd(), chunk.data(), chunk.size());
    if (got.error != 0) return std::nullopt;
    if (got.bytes == 0) break;
    hash.update(chunk.data(), got.bytes);
  }
  return hash.finish();
}

}  // namespace desktop::guard
