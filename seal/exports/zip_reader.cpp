/*
 * Checks a zip file's structure when it is opened, then hands out members' stored bytes in bounded
 * pieces. The constructor works from the back: the end record gives the central directory, whose
 * records lead to the local headers. A broken structure throws ZipUnreadable, but a local header
 * that only disagrees with its central record leaves data_at at 0, and read then refuses that one
 * member. The read method relies on the offsets checked at opening, so it should be given members
 * from the same reader.
 */
#include "seal/exports/zip_reader.h"

#include <algorithm>

#include "seal/core/crc32.h"
#include "seal/core/utf8.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {
namespace {

constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
// The three sizes are those of the fixed parts, before any name, extra field or comment.
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;
// Says that the writer put the checksum and sizes after the data, leaving zeros in the local
// header.
constexpr std::uint16_t DATA_DESCRIPTOR_FLAG = 1 << 3;
// A central directory larger than this is no bundle's: 65,535 entries of long names fit.
constexpr std::uint64_t DIRECTORY_CAP = 64ull << 20;

// The caller must have made sure that at + 1 lies inside b. The casts to unsigned char matter: a
// byte of 0x80 or more could otherwise widen to a negative number and spoil the upper bits.
std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t get32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(get16(b, at)) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}

const char* NOT_A_ZIP = "not a zip archive of the plain stored form";

// Exactly size bytes at offset, or false.
bool read_exact(int fd, std::string& into, std::size_t size, std::uint64_t offset) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    // A read may return fewer bytes than asked, so it is repeated; zero bytes before size is
    // reached means the file ended early.
    const IoResult r = read_some_at(fd, into.data() + got, size - got, static_cast<std::int64_t>(offset + got));
    if (r.error != 0 || r.bytes == 0) return false;
    got += r.bytes;
  }
  return true;
}

}  // namespace

ZipReader::ZipReader(const std::filesystem::path& path) : fd_(open_to_read(path)) {
  std::int64_t size = 0;
  if (int e = size_of_open_file(fd_.get(), size)) throw std::system_error(e, std::generic_category(), path.string());
  size_ = static_cast<std::uint64_t>(size);
  // Also keeps the subtractions of END_SIZE below from wrapping around.
  if (size_ < END_SIZE) throw ZipUnreadable(NOT_A_ZIP);
  // The end record: the last place its signature stands with the comment running exactly to
  // the end of the file.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size_, END_SIZE + 0xffff));
  std::string tail;
  if (!read_exact(fd_.get(), tail, tail_size, size_ - tail_size)) throw ZipUnreadable(NOT_A_ZIP);
  std::optional<std::size_t> end_at;
  // Runs from the last place an end record fits down to 0. The signature may turn up by chance
  // inside the comment, so the comment length at byte 20 must also reach exactly to the end of the
  // tail.
  for (std::size_t i = tail_size - END_SIZE + 1; i-- > 0;) {
    if (get32(tail, i) == END_SIGNATURE && i + END_SIZE + get16(tail, i + 20) == tail_size) {
      end_at = i;
      break;
    }
  }
  if (!end_at) throw ZipUnreadable(NOT_A_ZIP);
  const std::string_view end = std::string_view(tail).substr(*end_at, END_SIZE);
  const std::uint64_t end_offset = size_ - tail_size + *end_at;
  const std::uint16_t disk = get16(end, 4), directory_disk = get16(end, 6);
  const std::uint16_t here = get16(end, 8), total = get16(end, 10);
  const std::uint32_t directory_size = get32(end, 12), directory_at = get32(end, 16);
  // Split archives and the 64-bit form (its markers are all ones) are not a bundle's.
  if (disk != 0 || directory_disk != 0 || here != total || total == 0xffff || directory_size == 0xffffffff ||
      directory_at == 0xffffffff)
    throw ZipUnreadable(NOT_A_ZIP);
  // The directory must touch the end record: one at 100 of size 50 needs the end record at 150, so
  // an archive with other bytes put before it is refused unless its offsets count them. The cap is
  // tested before memory is set aside for the directory.
  if (std::uint64_t{directory_at} + directory_size != end_offset || directory_size > DIRECTORY_CAP)
    throw ZipUnreadable(NOT_A_ZIP);
  std::string directory;
  if (!read_exact(fd_.get(), directory, directory_size, directory_at)) throw ZipUnreadable(NOT_A_ZIP);

  std::size_t at = 0;
  members_.reserve(total);
  for (std::uint32_t i = 0; i < total; ++i) {
    // The bounds test comes first so that the field reads below stay inside the directory. An end
    // record that claims more members than there are records also stops here.
    if (at + CENTRAL_SIZE > directory.size() || get32(directory, at) != CENTRAL_SIGNATURE)
      throw ZipUnreadable(NOT_A_ZIP);
    ZipMember m;
    m.made_by = get16(directory, at + 4);
    m.version_needed = get16(directory, at + 6);
    m.flags = get16(directory, at + 8);
    m.method = get16(directory, at + 10);
    m.crc = get32(directory, at + 16);
    m.compressed_size = get32(directory, at + 20);
    m.size = get32(directory, at + 24);
    const std::size_t name_size = get16(directory, at + 28), extra_size = get16(directory, at + 30),
                      comment_size = get16(directory, at + 32);
    const std::uint16_t start_disk = get16(directory, at + 34);
    m.external = get32(directory, at + 38);
    m.local_offset = get32(directory, at + 42);
    const std::size_t record = CENTRAL_SIZE + name_size + extra_size + comment_size;
    // The three lengths come from the file, so the whole record must fit before the name is cut
    // out.
    if (at + record > directory.size()) throw ZipUnreadable(NOT_A_ZIP);
    m.name = directory.substr(at + CENTRAL_SIZE, name_size);
    at += record;
    if (m.version_needed > HIGHEST_ZIP_VERSION || start_disk != 0) throw ZipUnreadable(NOT_A_ZIP);
    if (m.compressed_size == 0xffffffff || m.size == 0xffffffff || m.local_offset == 0xffffffff)
      throw ZipUnreadable(NOT_A_ZIP);
    if ((m.flags & UTF8_NAME_FLAG) && !is_strict_utf8(m.name)) throw ZipUnreadable(NOT_A_ZIP);
    members_.push_back(std::move(m));
  }
  // The records fill the directory exactly: a directory that says more or less than its
  // end record is not believed.
  if (at != directory.size()) throw ZipUnreadable(NOT_A_ZIP);

  // Each member's local header, and the room its data takes: members lie one after another
  // before the directory and never share bytes, so no byte of the file is unpacked twice.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  std::string local;
  for (ZipMember& m : members_) {
    // A provisional end, used when the local header cannot be read: it supposes a name of the
    // recorded length and no extra field, so the member still takes part in the overlap check.
    std::uint64_t end_of = std::uint64_t{m.local_offset} + LOCAL_SIZE + m.name.size() + m.compressed_size;
    if (std::uint64_t{m.local_offset} + LOCAL_SIZE <= directory_at &&
        read_exact(fd_.get(), local, LOCAL_SIZE, m.local_offset) && get32(local, 0) == LOCAL_SIGNATURE) {
      const std::uint16_t flags = get16(local, 6), method = get16(local, 8);
      const std::uint32_t crc = get32(local, 14), compressed = get32(local, 18), plain = get32(local, 22);
      const std::size_t name_size = get16(local, 26), extra_size = get16(local, 28);
      // Zeros are accepted only with the flag set, and the central record's values are then the
      // ones used.
      const bool sizes_later = (m.flags & DATA_DESCRIPTOR_FLAG) && crc == 0 && compressed == 0 && plain == 0;
      const bool sizes_agree = crc == m.crc && compressed == m.compressed_size && plain == m.size;
      std::string name;
      // Uses the local header's own lengths, since its extra field may differ from the central
      // one. With offset 0, a 5-byte name and no extra field, data starts at 35; a real start is
      // at least 30, which leaves 0 free to mean unsound.
      const std::uint64_t data_at = std::uint64_t{m.local_offset} + LOCAL_SIZE + name_size + extra_size;
      end_of = data_at + m.compressed_size;
      // A mismatch does not throw: the member stays listed with data_at 0, and only reading it
      // fails.
      if (flags == m.flags && method == m.method && (sizes_agree || sizes_later) && name_size == m.name.size() &&
          read_exact(fd_.get(), name, name_size, std::uint64_t{m.local_offset} + LOCAL_SIZE) && name == m.name)
        m.data_at = data_at;
    }
    // Data that would run into the directory refuses the whole archive, not just the member.
    if (end_of > directory_at) throw ZipUnreadable(NOT_A_ZIP);
    spans.emplace_back(m.local_offset, end_of);
  }
  // Once sorted by start, comparing neighbours is enough. Spans 0 to 40 and 40 to 90 may touch,
  // but 0 to 41 and 40 to 90 share a byte; two records for the same local header overlap too.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) throw ZipUnreadable(NOT_A_ZIP);
}

MemberRead ZipReader::read(const ZipMember& m, std::uint64_t limit,
                           const std::function<void(std::string_view)>& sink) const {
  MemberRead result;
  // Refused before anything reaches the sink, so the result is not ok with 0 bytes.
  if (m.data_at == 0 || m.method != 0 || m.compressed_size != m.size) return result;
  const std::uint64_t want = std::min<std::uint64_t>(m.size, limit);
  std::string piece;
  Crc32 crc;
  while (result.bytes < want) {
    // A limit of 2,500,000 on a larger member gives steps of 1,048,576, 1,048,576 and 402,848.
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, want - result.bytes));
    if (!read_exact(fd_.get(), piece, step, m.data_at + result.bytes)) return result;
    crc.update(piece);
    // The sink gets each piece before the checksum is known, so the caller must look at ok before
    // relying on what it received.
    sink(piece);
    result.bytes += step;
  }
  // A read cut short by limit cannot be checked against the CRC and is still ok: size 10 with
  // limit 4 gives ok and 4 bytes. For an empty member the loop does not run, and the recorded CRC
  // must be that of no bytes.
  result.ok = want < m.size || crc.value() == m.crc;
  return result;
}

}  // namespace seal
