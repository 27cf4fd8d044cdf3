/*
 * Reads, writes and removes files that belong to the person or an agent tool, and keeps Connect's
 * record the same way. Reading and writing refuse links with one shared message. A missing file is
 * a normal answer when reading, while other failures throw, so callers can take none to mean
 * absent.
 */
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"

#include <system_error>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/whole_file.h"

namespace desktop::connect {
namespace {

[[noreturn]] void refuse_link(const std::filesystem::path& path) {
  throw ConnectError(path.string() + " is a link; Pelorin does not follow links");
}

[[noreturn]] void failed(const std::filesystem::path& path, const std::error_code& ec) {
  system_failure(path.string() + " cannot be read: " + ec.message());
}

}  // namespace

// None means the file is not there. A link, a folder or other special file, a file over the size
// bound and a failed read each throw.
std::optional<std::string> read_outside(const std::filesystem::path& path) {
  std::error_code ec;
  const auto look = look_at(path, ec);
  if (ec) failed(path, ec);
  if (!look) return std::nullopt;
  if (look->kind == EntryLook::Kind::link) refuse_link(path);
  if (look->kind != EntryLook::Kind::plain) throw ConnectError(path.string() + " is not a file");
  // Opened without following a link and looked at again through the handle, so a link or pipe
  // swapped in after the look is caught rather than read.
  const ReadHandle handle = ReadHandle::open(path, ec);
  if (ec) {
    if (is_link_error(ec)) refuse_link(path);
    // The file can vanish between the look and the open; that counts as absent, the same as if the
    // look had missed it.
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    failed(path, ec);
  }
  const EntryLook opened = look_open(handle.fd(), ec);
  if (ec) failed(path, ec);
  if (opened.kind != EntryLook::Kind::plain) throw ConnectError(path.string() + " is not a file");
  std::string bytes;
  handle.read_all(bytes, TEXT_FILE_MAX, ec, &opened);
  // Asked before the general failure below, so the person is told about the size limit instead of
  // getting a plain read error.
  if (is_too_large(ec)) {
    throw ConnectError(path.string() + " is larger than " + std::to_string(TEXT_FILE_MAX) +
                       " bytes, so Pelorin will not edit it");
  }
  if (ec) failed(path, ec);
  return bytes;
}

// Decodes just to check; the bytes come back unchanged, so line ends and the like are kept.
std::string text_of(const std::filesystem::path& path, std::string_view bytes) {
  if (!decode_utf8(bytes)) throw ConnectError(path.string() + " is not UTF-8 text, so Pelorin will not edit it");
  return std::string(bytes);
}

void write_outside(const std::filesystem::path& path, std::string_view bytes) {
  seal::WholeFileOptions options;
  // The random part keeps two writes of the same file from sharing a temporary name.
  options.temporary_name = path.filename().string() + ".pelorin-" + random_hex(16) + ".tmp";
  options.mode = 0666;
  try {
    seal::write_whole_file(path, bytes, options);
  } catch (const seal::WholeFileRefused& e) {
    // These two stages are refusals the person can act on, so they become a ConnectError; the
    // others are reported as system failures.
    if (e.stage() == seal::WholeFileRefused::Stage::target_is_link) refuse_link(path);
    if (e.stage() == seal::WholeFileRefused::Stage::target_has_other_names)
      throw ConnectError(path.string() + " has a second name (a hard link); Pelorin will not replace it");
    system_failure(path.string() + " could not be written: " + e.what());
  } catch (const std::system_error& e) {
    system_failure(path.string() + " could not be written: " + e.what());
  }
}

// A path that is missing, a link or a folder is left alone without an error.
void remove_outside(const std::filesystem::path& path) {
  std::error_code ec;
  const auto look = look_at(path, ec);
  if (ec) system_failure(path.string() + " could not be removed: " + ec.message());
  if (!look || look->kind != EntryLook::Kind::plain) return;
  // remove gives false with no error when the file is already gone, which is the wanted end, so
  // both are tested.
  if (!std::filesystem::remove(path, ec) && ec)
    system_failure(path.string() + " could not be removed: " + ec.message());
}

// One CRLF anywhere decides for the whole text, even when other lines end in a bare LF; empty text
// gives LF.
std::string line_end(std::string_view text) { return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"; }

// The caller picks the answer for a failed look, since a failure is neither yes nor no.
bool is_plain_file(const std::filesystem::path& path, bool failed_answer) {
  std::error_code ec;
  const auto look = look_at(path, ec);
  if (ec) return failed_answer;
  return look && look->kind == EntryLook::Kind::plain;
}

// Follows links, unlike is_plain_file, so a link to a folder counts as one; a failed look counts
// as no.
bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  const auto look = look_following(path, ec);
  return !ec && look && look->kind == EntryLook::Kind::folder;
}

}  // namespace desktop::connect
