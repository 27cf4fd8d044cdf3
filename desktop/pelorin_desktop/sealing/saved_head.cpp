/*
 * Reads and replaces the saved tree head, treating whatever stands at its name with suspicion. A
 * read opens the file, then compares the open file with the name, and starts again when a
 * replacement came between the two. A save goes the other way: a fresh temporary file is written,
 * synced and closed, then renamed over the old head, so a reader finds either the old head or the
 * new one whole.
 */
#include "desktop/pelorin_desktop/sealing/saved_head.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/file_failure.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

constexpr int ATTEMPTS = 3;

std::string refusal(std::string_view sentence) { return std::string(sentence); }

// One attempt at the file's bytes: the bytes, or none when the name no longer showed the
// file opened (replaced whole meanwhile). Refuses what no new attempt would mend.
std::optional<std::string> attempt(const std::filesystem::path& path) {
  // Asked before the open, so a redirect gets its own sentence.
  if (seal::redirects(path)) refuse(refusal(HEAD_IS_REDIRECT));
  std::error_code ec;
  ReadHandle file = ReadHandle::open(path, ec);
  if (!file) {
    if (is_link_error(ec)) refuse(refusal(HEAD_IS_LINK));
    refuse("seal_head.json could not be read: " + ec.message());
  }
  const EntryLook opened = look_open(file.fd(), ec);
  if (ec) refuse("seal_head.json could not be read: " + ec.message());
  if (opened.kind != EntryLook::Kind::plain) refuse(refusal(HEAD_NOT_PLAIN));
  // The name is looked at again after the open: a save that renamed a new file into place
  // meanwhile shows as another device or file id, and gives none so that read_head tries again.
  std::optional<EntryLook> named = look_at(path, ec);
  if (!named || ec || named->device != opened.device || named->file_id != opened.file_id ||
      named->kind == EntryLook::Kind::link) {
    if (seal::redirects(path)) refuse(refusal(HEAD_IS_REDIRECT));
    return std::nullopt;
  }
  if (opened.links > 1) refuse(std::string(HARD_LINKED_HEAD_OPENING) + std::string(seal::HARD_LINK_NEXT_STEP));
  std::string bytes;
  file.read_all(bytes, STATE_FILE_MAX, ec, &opened);
  if (is_too_large(ec)) refuse("seal_head.json is larger than " + std::to_string(STATE_FILE_MAX) + " bytes");
  if (ec) refuse("seal_head.json could not be read: " + ec.message());
  return bytes;
}

// A link counts as nothing only when following it finds no target and no error; a link that leads
// somewhere is left for attempt to refuse.
bool nothing_there(const std::filesystem::path& path) {
  std::error_code ec;
  std::optional<EntryLook> look = look_at(path, ec);
  if (ec) return false;  // the attempts say what is wrong
  if (!look) return true;
  if (look->kind != EntryLook::Kind::link) return false;
  std::optional<EntryLook> target = look_following(path, ec);
  return !target && !ec;
}

}  // namespace

std::optional<seal::Head> read_head(Engine& engine) {
  const std::filesystem::path path = engine.root() / HEAD_FILE;
  if (nothing_there(path)) return std::nullopt;
  std::optional<std::string> bytes;
  // Stops at the first attempt that gives bytes; after three changed names in a row the read is
  // refused.
  for (int i = 0; i < ATTEMPTS && !bytes; ++i) bytes = attempt(path);
  if (!bytes) refuse(refusal(HEAD_KEPT_CHANGING));

  const std::optional<HeadFields> fields = parse_head(*bytes);
  if (!fields) return std::nullopt;
  return seal::Head(fields->size, fields->root);
}

// The root is put in unescaped, which holds because a head's root is plain hex.
std::string head_file_text(const seal::Head& head) {
  return "{\"v\": 1, \"size\": " + std::to_string(head.size()) + ", \"root\": \"" + head.root() + "\"}\n";
}

void save_head(Engine& engine, const seal::Head& head) {
  const std::filesystem::path target = engine.root() / HEAD_FILE;
  const std::filesystem::path tmp = engine.root() / HEAD_TMP;
  std::error_code ec;
  std::optional<EntryLook> there = look_at(tmp, ec);
  if (ec) file_failure("cannot look at", tmp, ec);
  if (there) {
    if (is_link_look(*there) || there->kind != EntryLook::Kind::plain) refuse(std::string(HEAD_TMP_IN_THE_WAY));
    // A leftover of a save cut off before its rename: it only ever held a head.
    if (const int e = seal::remove_file_entry(tmp); e != 0 && e != ENOENT)
      refuse("seal_head.json.tmp is in the way and could not be removed, so the seal's head cannot be saved: " +
             std::error_code(e, std::generic_category()).message() +
             "; move it aside by hand, and nothing is sealed until then");
  }
  seal::UniqueFd fd;
  try {
    fd = seal::open_new(tmp, 0644);
  } catch (const std::system_error& e) {
    // Whatever the error code, something now standing at the temporary name is reported as being
    // in the way.
    std::optional<EntryLook> now = look_at(tmp, ec);
    if (e.code() == std::errc::file_exists || now) refuse(std::string(HEAD_TMP_IN_THE_WAY));
    throw;
  }
  // Checked before a byte is written. On a mismatch the entry is left alone, since it may not be
  // the file this call made.
  if (!seal::made_here(fd.get(), tmp)) {
    fd.reset();
    refuse(std::string(HEAD_TMP_IN_THE_WAY));
  }
  try {
    seal::write_all_and_sync(fd.get(), head_file_text(head));
    fd.close_checked();
    // The rename comes only after the bytes are synced and the close has succeeded; before it the
    // old head is untouched.
    if (const int e = seal::move_entry(tmp, target); e != 0)
      file_failure("cannot put in place", target, std::error_code(e, std::generic_category()));
  } catch (...) {
    // The file is closed before its name is removed, and the first failure then goes on to the
    // caller.
    fd.reset();
    seal::remove_file_entry(tmp);
    throw;
  }
  // Makes the rename itself last; it stands outside the try because the temporary name is gone by
  // now.
  seal::sync_folder(engine.root());
}

}  // namespace desktop
