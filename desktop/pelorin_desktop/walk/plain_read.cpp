/*
 * Reads a whole file after showing that the opened handle is a plain file, still stands at its
 * name and has no second hard link. The three read_plain forms differ in how they open and look,
 * by path or from an open folder, and in whether they count; read_opened does the rest. Refused
 * means the entry itself is not acceptable, failed means the system reported an error, and both
 * put their reason in why.
 */
#include "desktop/pelorin_desktop/walk/plain_read.h"

#include <atomic>

#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/file_failure.h"
#include "desktop/pelorin_desktop/walk/walk_reasons.h"

namespace desktop {

// Relaxed order is enough for a bare tally that guards no other data.
std::uint64_t whole_reads(Engine& engine) { return engine.kept().whole_reads.load(std::memory_order_relaxed); }

namespace {

// open: the file opened without following a link at its last name; named: the entry at its
// name, not followed.
template <class Open, class Named>
PlainRead read_opened(const Open& open, const Named& named_look, std::size_t most, std::string& bytes, std::string& why,
                      std::atomic<std::uint64_t>* counted) {
  std::error_code ec;
  ReadHandle file = open(ec);
  if (!file) {
    if (is_link_error(ec)) {
      why = IS_LINK;
      return PlainRead::refused;
    }
    why = ec.message();
    return PlainRead::failed;
  }
  // Kind, links and size are taken from the handle, which stays on the same file whatever happens
  // to the name.
  const EntryLook opened = look_open(file.fd(), ec);
  if (ec) {
    why = ec.message();
    return PlainRead::failed;
  }
  if (opened.kind != EntryLook::Kind::plain) {
    why = NOT_PLAIN_NOW;
    return PlainRead::refused;
  }
  std::optional<EntryLook> named = named_look(ec);
  // Device and file id must both match, or the name now leads to another file than the one opened.
  // A name that has vanished or cannot be looked at gets the link reason too.
  if (!named || is_link_look(*named) || named->device != opened.device || named->file_id != opened.file_id) {
    why = IS_LINK;
    return PlainRead::refused;
  }
  if (opened.links > 1) {
    why = hard_linked_reason();
    return PlainRead::refused;
  }
  // A file past the bound is refused by its size, and counts as no read.
  if (static_cast<std::uint64_t>(opened.size) > most) {
    why = too_large_reason(most);
    return PlainRead::refused;
  }
  // Counted before reading, so a read that fails midway is in the tally.
  if (counted) counted->fetch_add(1, std::memory_order_relaxed);
  // The bound is passed again because the file can grow after its size was taken.
  file.read_all(bytes, most, ec, &opened);
  if (is_too_large(ec)) {
    why = too_large_reason(most);
    return PlainRead::refused;
  }
  if (ec) {
    why = ec.message();
    return PlainRead::failed;
  }
  return PlainRead::read;
}

}  // namespace

PlainRead read_plain(const std::filesystem::path& path, std::size_t most, std::string& bytes, std::string& why) {
  return read_opened([&](std::error_code& ec) { return ReadHandle::open(path, ec); },
                     [&](std::error_code& ec) { return look_at(path, ec); }, most, bytes, why, nullptr);
}

PlainRead read_plain(Engine& engine, const std::filesystem::path& path, std::size_t most, std::string& bytes,
                     std::string& why) {
  return read_opened([&](std::error_code& ec) { return ReadHandle::open(path, ec); },
                     [&](std::error_code& ec) { return look_at(path, ec); }, most, bytes, why,
                     &engine.kept().whole_reads);
}

PlainRead read_plain_in(const OpenFolder& folder, const std::filesystem::path& folder_path, const std::string& rel,
                        std::size_t most, std::string& bytes, std::string& why, std::atomic<std::uint64_t>* counted) {
  const std::filesystem::path path = folder_path / std::filesystem::path(rel);
  return read_opened([&](std::error_code& ec) { return ReadHandle::open_in(folder, rel.c_str(), path, ec); },
                     [&](std::error_code& ec) { return look_at_in(folder, rel.c_str(), path, ec); }, most, bytes, why,
                     counted);
}

// Follows links, unlike the reads above: a link to a plain file gives true. Nothing there gives
// false, and a failed look is raised.
bool is_regular(const std::filesystem::path& path) {
  std::error_code ec;
  std::optional<EntryLook> look = look_following(path, ec);
  if (ec) file_failure("cannot look at", path, ec);
  return look && look->kind == EntryLook::Kind::plain;
}

}  // namespace desktop
