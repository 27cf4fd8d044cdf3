#pragma once
// A zip written field by field, so a test can give an entry any flag, method, attribute,
// CRC or local name it likes: the hostile archives a bundle reader must refuse.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace seal::testing {

struct RawEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t external = 0100644u << 16;
  std::uint16_t version_needed = 10;
  std::optional<std::uint32_t> crc{};       // else the data's own
  std::optional<std::string> local_name{};  // else the name
  std::optional<std::uint32_t> size{};      // both recorded sizes, else the data's
  std::optional<std::uint32_t> offset{};    // the central record's offset, else the real one
};

// CRC-32 (the zip and PNG polynomial), bit by bit: slow, and independent of zlib.
inline std::uint32_t raw_crc32(const std::string& data) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void raw_put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void raw_put32(std::string& out, std::uint32_t v) {
  raw_put16(out, v & 0xffff);
  raw_put16(out, v >> 16);
}

// The archive's bytes; count_override lies about the number of entries in the end record.
inline std::string raw_zip(const std::vector<RawEntry>& entries, const std::string& comment = "",
                           std::optional<std::uint16_t> count_override = std::nullopt) {
  std::string out, directory;
  for (const RawEntry& e : entries) {
    const auto crc = e.crc.value_or(raw_crc32(e.data));
    const auto size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::string local_name = e.local_name.value_or(e.name);
    raw_put32(out, 0x04034b50);
    raw_put16(out, e.version_needed);
    raw_put16(out, e.flags);
    raw_put16(out, e.method);
    raw_put16(out, 0);
    raw_put16(out, 0x21);
    raw_put32(out, crc);
    raw_put32(out, size);
    raw_put32(out, size);
    raw_put16(out, static_cast<std::uint32_t>(local_name.size()));
    raw_put16(out, 0);
    out += local_name;
    out += e.data;
    raw_put32(directory, 0x02014b50);
    raw_put16(directory, (3 << 8) | 20);
    raw_put16(directory, e.version_needed);
    raw_put16(directory, e.flags);
    raw_put16(directory, e.method);
    raw_put16(directory, 0);
    raw_put16(directory, 0x21);
    raw_put32(directory, crc);
    raw_put32(directory, size);
    raw_put32(directory, size);
    raw_put16(directory, static_cast<std::uint32_t>(e.name.size()));
    raw_put16(directory, 0);
    raw_put16(directory, 0);
    raw_put16(directory, 0);
    raw_put16(directory, 0);
    raw_put32(directory, e.external);
    raw_put32(directory, e.offset.value_or(offset));
    directory += e.name;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  out += directory;
  raw_put32(out, 0x06054b50);
  raw_put16(out, 0);
  raw_put16(out, 0);
  const std::uint16_t count = count_override.value_or(static_cast<std::uint16_t>(entries.size()));
  raw_put16(out, count);
  raw_put16(out, count);
  raw_put32(out, static_cast<std::uint32_t>(directory.size()));
  raw_put32(out, at);
  raw_put16(out, static_cast<std::uint32_t>(comment.size()));
  out += comment;
  return out;
}

}  // namespace seal::testing
