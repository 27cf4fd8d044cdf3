/*
 * Compares an engine file with its sealed copy and hands bytes back only when both match. Both
 * names are looked at first, then each file is opened, checked against that look and read whole,
 * and only then are the bytes compared. A failure on the way ends as an unequal twin instead of an
 * exception.
 */
#include "desktop/pelorin_desktop/memory/sealed_twin.h"

#include <optional>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {
namespace {

// The bytes of a plain file that is no link of any kind; no value for anything else.
std::optional<std::string> plain_bytes(const std::filesystem::path& path, const std::optional<seal::FileStatus>& at,
                                       std::size_t most) {
  if (!at || at->type != seal::EntryType::regular || seal::is_link_status(*at)) return std::nullopt;
  seal::UniqueFd fd = seal::open_to_read(path);
  // The name could come to mean another file between the look and the open, so the opened file
  // itself must be regular and the same one that was looked at.
  const seal::FileStatus opened = seal::status_of(fd.get());
  if (opened.type != seal::EntryType::regular || !opened.same_file(*at)) return std::nullopt;
  std::string bytes;
  std::error_code ec;
  read_whole_bounded(fd.get(), most, bytes, ec);
  if (ec) return std::nullopt;
  return bytes;
}

}  // namespace

SealedTwin read_with_sealed_copy(Engine& engine, std::string_view rel, std::size_t most) {
  SealedTwin twin;
  try {
    const std::filesystem::path live = engine.root() / std::filesystem::path(std::string(rel));
    const std::filesystem::path copy = engine.root() / "sealed" / "notes" / std::filesystem::path(std::string(rel));
    const std::optional<seal::FileStatus> live_at = seal::look(live);
    const std::optional<seal::FileStatus> copy_at = seal::look(copy);
    if (!live_at && !copy_at) {
      twin.neither = true;
      return twin;
    }
    std::optional<std::string> live_bytes = plain_bytes(live, live_at, most);
    // A file present on one side only ends up here or at the next check, with neither and equal
    // both false.
    if (!live_bytes) return twin;
    std::optional<std::string> copy_bytes = plain_bytes(copy, copy_at, most);
    if (!copy_bytes || *copy_bytes != *live_bytes) return twin;
    twin.equal = true;
    twin.bytes = std::move(*copy_bytes);
  } catch (...) {
    caught_expected();
    twin.equal = false;
  }
  return twin;
}

}  // namespace desktop::memory
