#pragma once
// Reading a bundle or packet archive that may have been made by anyone: the central
// directory is taken only when it is whole, consistent with the end record and free of
// the zip's 64-bit form; a member's bytes come only from its stored data, checked against
// its local header and, when read to its end, its CRC-32, and never read past the count the
// caller allows. libzip is not used: it inflates what it is given and reads members by
// their own recorded sizes, where a bundle needs a refusal for every compressed member and
// a read bounded by the manifest's size.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "seal/platform/unique_fd.h"

namespace seal {

// Pieces a member is read and written in.
inline constexpr std::size_t CHUNK = 1048576;
// The highest zip version an entry may claim to need: 6.3.
inline constexpr std::uint16_t HIGHEST_ZIP_VERSION = 63;
// General purpose bit 11: the entry's name is UTF-8.
inline constexpr std::uint16_t UTF8_NAME_FLAG = 1 << 11;

// The archive cannot be opened as a zip.
class ZipUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ZipMember {
  std::string name;  // the name's bytes as recorded
  std::uint16_t made_by = 0, version_needed = 0, flags = 0, method = 0;
  std::uint32_t crc = 0, compressed_size = 0, size = 0, external = 0, local_offset = 0;
  // The member's data begins here; 0 when its local header is not sound.
  std::uint64_t data_at = 0;
};

// How a read ended: every byte up to the limit read (and, at the member's end, its CRC
// right), or refused.
struct MemberRead {
  bool ok = false;
  std::uint64_t bytes = 0;  // bytes handed to the sink
};

class ZipReader {
 public:
  // ZipUnreadable for anything that is not a sound zip of this form; the system's own error
  // (not found among them) as std::system_error when the file cannot be opened.
  explicit ZipReader(const std::filesystem::path& path);
  const std::vector<ZipMember>& members() const { return members_; }
  // The member's stored bytes, in pieces of at most CHUNK, at most limit of them. Not ok
  // for a member that is not stored, whose local header disagrees with the central record,
  // whose data runs short, or which is read to its end with a wrong CRC-32.
  MemberRead read(const ZipMember& member, std::uint64_t limit,
                  const std::function<void(std::string_view)>& sink) const;

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::vector<ZipMember> members_;
};

}  // namespace seal
