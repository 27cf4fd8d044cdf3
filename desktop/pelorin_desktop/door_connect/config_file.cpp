/*
 * Finds, reads, checks and replaces one configuration file. A path goes through config_file first,
 * since read_bytes does not follow links and a move over a link would replace the link itself.
 * read_raw adds the UTF-8 check to read_bytes, and its result can later be handed to atomic_write
 * as expect, which reads the file again and compares the two with same_read.
 */
#include "desktop/pelorin_desktop/door_connect/config_file.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/file_io.h"
#include "seal/platform/plain_file.h"
#include "seal/public/helpers.h"

namespace desktop::door_connect {
namespace fs = std::filesystem;
namespace {

void fail_with(const std::string& what, const fs::path& path, const std::error_code& ec) {
  system_failure(what + " " + path.string() + ": " + ec.message());
}

}  // namespace

fs::path config_file(const fs::path& path) {
  std::error_code ec;
  // Absolute, so that the backups and the temporary file always have a folder to go in.
  fs::path file = fs::absolute(path, ec);
  if (ec) fail_with("could not make the path absolute", path, ec);
  // This tests the path's last part alone; a path that merely runs through a linked folder is kept
  // as given.
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    file = fs::weakly_canonical(file, ec);
    if (ec) fail_with("could not follow the link", path, ec);
  }
  // A path where nothing exists yet passes, so that a first configuration can be written there.
  const fs::file_status status = fs::status(file, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) refuse(file.string() + " is not a file; refusing");
  return file;
}

RawConfig read_bytes(const fs::path& path) {
  RawConfig raw;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return raw;
  try {
    raw.bytes = seal::read_plain_file(path);
  } catch (const seal::FileReadError& e) {
    system_failure("could not read " + path.string() + ": " + e.what());
  }
  raw.present = true;
  raw.bom = raw.bytes.starts_with("\xEF\xBB\xBF");
  // The mark is three bytes long. It stays in bytes, so digest and same_read notice when it is
  // added or removed.
  raw.text = raw.bytes.substr(raw.bom ? 3 : 0);
  return raw;
}

RawConfig read_raw(const fs::path& path) {
  RawConfig raw = read_bytes(path);
  if (const auto fault = utf8_fault(raw.text)) {
    throw NotValidConfig(path.string() + " is not UTF-8 text (" + *fault +
                         "); nothing was changed. Save it as UTF-8 in a text editor, then run this again.");
  }
  return raw;
}

// An empty file that exists gets the hash of no bytes, not ABSENT, so the two cases stay apart.
std::string digest(const RawConfig& raw) { return raw.present ? seal::sha256_hex(raw.bytes) : ABSENT; }

bool same_read(const RawConfig& a, const RawConfig& b) {
  return a.present == b.present && (!a.present || a.bytes == b.bytes);
}

// Walks the bytes one character at a time. The offset reported is that of the character's first
// byte, not of the byte that broke it: E2 82 41 gives "invalid continuation byte at byte 0".
std::optional<std::string> utf8_fault(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [](const char* reason, std::size_t offset) {
    return std::string(reason) + " at byte " + std::to_string(offset);
  };
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only encode ASCII in two bytes. The narrowed
    // ranges below likewise refuse overlong forms after E0 and F0, surrogates after ED, and values
    // above U+10FFFF after F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return at("invalid start byte", i);
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= n) return at("unexpected end of data", i);
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      // The narrowed range holds for the second byte alone. ED A0 80 fails here, since A0 is above
      // 9F.
      const unsigned char from = k == 1 ? low : 0x80;
      const unsigned char to = k == 1 ? high : 0xBF;
      if (next < from || next > to) return at("invalid continuation byte", i);
    }
    i += length;
  }
  return std::nullopt;
}

void atomic_write(const fs::path& path, std::string_view data, const std::optional<RawConfig>& expect,
                  const std::string& shown) {
  std::error_code ec;
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) fail_with("could not make the folder", folder, ec);
  }
  // In the same folder as the target, so that the move stays within one file system and can
  // replace the file in one step.
  const fs::path temporary = folder / ("." + path.filename().string() + "." + random_hex(16) + ".tmp");
  seal::UniqueFd fd = open_new_file(temporary, ec, 0600);
  if (!fd) fail_with("could not make", temporary, ec);
  try {
    const seal::IoResult wrote = seal::write_every_byte(fd.get(), data.data(), data.size());
    if (wrote.error != 0)
      fail_with("could not write", temporary, std::error_code(wrote.error, std::generic_category()));
    // Flushed before the move, so that after a crash the name does not point to contents that had
    // not reached the disk.
    if (const int error = seal::sync_file(fd.get()); error != 0) {
      fail_with("could not flush", temporary, std::error_code(error, std::generic_category()));
    }
    const fs::file_status there = fs::status(path, ec);
    // The new file keeps the permission bits of the one it replaces; failing that, it stays private.
    if (fs::is_regular_file(there)) seal::set_file_mode(fd.get(), static_cast<unsigned>(there.permissions()) & 07777);
    fd.reset();
    // Done last before the move, to leave as little time as possible for another program's change
    // to be overwritten. An expected absence fails if a file has appeared meanwhile.
    if (expect && !same_read(read_bytes(path), *expect))
      throw ChangedSince(changed_since_sentence(shown, "it was read"));
    if (const int error = seal::move_entry(temporary, path); error != 0) {
      fail_with("could not move the new file over", path, std::error_code(error, std::generic_category()));
    }
  } catch (...) {
    fd.reset();
    seal::remove_file_entry(temporary);
    throw;
  }
  // The move is a change to the folder, so the folder is flushed as well. This stands outside the
  // try because the temporary name is gone by now.
  seal::sync_folder_entries(folder.empty() ? fs::path(".") : folder);
}

}  // namespace desktop::door_connect
