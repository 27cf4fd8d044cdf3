/*
 * Writes a stored-only zip to a sink in one forward pass, and places such an archive on disk under
 * its final name once it is complete. Each member's header and bytes go out while its checksum,
 * size and offset are remembered; the central directory and end record are then built from those.
 * A refusal can come after pieces have already reached the sink, so the receiver must be able to
 * discard them, as the file writer does by removing its temporary file.
 */
#include "seal/exports/zip_archive.h"

#include <atomic>
#include <cerrno>
#include <limits>
#include <system_error>

#include "seal/core/crc32.h"
#include "seal/core/utf8.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/zip_reader.h"
#include "seal/platform/beneath.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {
namespace {

constexpr std::uint16_t VERSION_NEEDED = 10;              // 1.0: stored entries, no folders
constexpr std::uint16_t VERSION_MADE_BY = (3 << 8) | 20;  // Unix, zip 2.0
// In these 32-bit fields the all-ones value is itself the zip's mark for the 64-bit form, so the
// checks refuse at this value, not only above it.
constexpr std::uint64_t LIMIT_32 = std::numeric_limits<std::uint32_t>::max();

// Zip numbers are stored low byte first; shifting gives that on any host, so 0x0403 becomes the
// bytes 03 04.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t crc_of(std::string_view bytes) { return crc32_of(bytes); }

bool plain_ascii(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Kept from the local header pass so that the central directory repeats the same values without
// computing the checksum again.
struct Written {
  std::uint32_t crc = 0, size = 0, offset = 0;
  std::uint16_t flags = 0;
};

// The fields a local header and a central record share, from "version needed" to the name's length.
void put_common(std::string& out, const Written& w, std::string_view name) {
  // Both headers are filled by this one function so they cannot drift apart; ZipReader refuses to
  // read a member whose two headers differ.
  put16(out, VERSION_NEEDED);
  put16(out, w.flags);
  put16(out, 0);  // stored
  put16(out, FIXED_DOS_TIME);
  put16(out, FIXED_DOS_DATE);
  put32(out, w.crc);
  put32(out, w.size);  // compressed size: stored, so the same
  put32(out, w.size);
  put16(out, static_cast<std::uint16_t>(name.size()));
  put16(out, 0);  // no extra field
}

// Tells apart temporary files made by one process; the process number in the name tells processes
// apart.
std::atomic<unsigned> temporary_counter{0};

}  // namespace

void write_zip(const std::vector<ZipEntry>& entries, const std::function<void(std::string_view)>& sink) {
  // The end record counts members in 16 bits and 0xffff marks the 64-bit form, so 65,534 is the
  // most allowed.
  if (entries.size() >= 0xffff) throw BundleRefused("an archive of this many members needs the zip's 64-bit form");
  std::vector<Written> written;
  written.reserve(entries.size());
  std::uint64_t offset = 0;
  std::string header;
  for (const auto& [name, bytes] : entries) {
    // Tested before any of the member is sent, so the narrowing casts below lose nothing.
    if (bytes.size() >= LIMIT_32 || name.size() > 0xffff || offset >= LIMIT_32)
      throw BundleRefused("the member " + std::string(name) +
                          " is too large for a plain zip archive, and export writes no 64-bit zip");
    Written w{crc_of(bytes), static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(offset),
              plain_ascii(name) ? std::uint16_t{0} : UTF8_NAME_FLAG};
    header.clear();
    put32(header, 0x04034b50);
    put_common(header, w, name);
    header.append(name);
    sink(header);
    sink(bytes);
    // Must count exactly what the sink was given: a one-byte member named "a" takes 30 + 1 + 1
    // bytes, so the next header starts at 32.
    offset += header.size() + bytes.size();
    written.push_back(w);
  }
  const std::uint64_t directory_at = offset;
  std::string directory;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = entries[i].first;
    const Written& w = written[i];
    put32(directory, 0x02014b50);
    put16(directory, VERSION_MADE_BY);
    put_common(directory, w, name);
    put16(directory, 0);  // no comment
    put16(directory, 0);  // disk 0
    put16(directory, 0);  // no internal attributes
    // The upper 16 bits hold the Unix mode, so 0100644 becomes 0x81a40000.
    put32(directory, FILE_MODE << 16);
    put32(directory, w.offset);
    directory.append(name);
  }
  if (directory_at + directory.size() >= LIMIT_32)
    throw BundleRefused("the archive is too large for a plain zip archive, and export writes no 64-bit zip");
  // Taken before the end record is appended to the same string, or the size would be 22 bytes too
  // large.
  const auto directory_size = static_cast<std::uint32_t>(directory.size());
  put32(directory, 0x06054b50);
  put16(directory, 0);
  put16(directory, 0);
  put16(directory, static_cast<std::uint16_t>(entries.size()));
  put16(directory, static_cast<std::uint16_t>(entries.size()));
  put32(directory, directory_size);
  put32(directory, static_cast<std::uint32_t>(directory_at));
  put16(directory, 0);  // no archive comment
  sink(directory);
}

void write_new_archive(const std::filesystem::path& out, const std::vector<ZipEntry>& entries,
                       const std::string& already_there) {
  const std::filesystem::path parent = out.parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // An early answer that saves writing the archive; something may still appear at out meanwhile,
  // which the EEXIST case below catches.
  if (look(out)) throw BundleRefused(already_there);
  // A name no other writer uses; the leading dot keeps it out of plain listings meanwhile.
  std::string hidden = ".";
  // For out "b.zip", process 41 and count 0 the name is ".b.zip.41.0.partial".
  for (const std::string& part :
       {out.filename().string(), std::to_string(process_number()), std::to_string(temporary_counter.fetch_add(1))}) {
    hidden += part;
    hidden += '.';
  }
  hidden += "partial";
  const std::filesystem::path temporary = (parent.empty() ? std::filesystem::path(".") : parent) / hidden;
  // Opened outside the try, so that if this fails the handler does not remove a file this call did
  // not make.
  UniqueFd fd = open_new(temporary, 0644);
  bool placed = false;
  try {
    // The mode given at creation is cut down by the process's umask, so it is set again on the
    // open file.
    if (int e = set_file_mode(fd.get(), 0644)) throw std::system_error(e, std::generic_category(), temporary.string());
    // Whole members go to the file as they are; the headers between them are gathered.
    std::string buffer;
    auto flush = [&] {
      write_all(fd.get(), buffer);
      buffer.clear();
    };
    write_zip(entries, [&](std::string_view piece) {
      if (piece.size() >= 65536) {
        // What is gathered must go out before the large piece, or the archive's bytes would be out
        // of order.
        flush();
        write_all(fd.get(), piece);
      } else {
        buffer.append(piece);
        if (buffer.size() >= (1u << 20)) flush();
      }
    });
    flush();
    // Synced and closed before it gets its final name, so that a late write error or a crash does
    // not leave a broken archive standing at out.
    if (int e = sync_file(fd.get())) throw std::system_error(e, std::generic_category(), temporary.string());
    fd.close_checked();
    const int e = place_new_name(temporary, out);
    if (e == EEXIST) throw BundleRefused(already_there);
    if (e != 0) throw std::system_error(e, std::generic_category(), out.string());
    // From here a failure, such as one in syncing the folder, is passed on without removing
    // anything.
    placed = true;
    sync_folder(parent.empty() ? std::filesystem::path(".") : parent);
  } catch (...) {
    if (!placed) remove_file_entry(temporary);
    throw;
  }
}

}  // namespace seal
