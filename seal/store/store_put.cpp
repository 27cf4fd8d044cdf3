// Putting a note's bytes in place, and keeping the bytes it replaces.

#include <cerrno>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/core/sha256.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/whole_file.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"
#include "seal/store/store_layout.h"

namespace seal {
namespace {

// With 0700 on versions/, other users cannot reach the copies inside it, although those are
// written with NOTE_MODE like the notes.
constexpr unsigned STORE_DIR_MODE = 0700;
constexpr unsigned NOTE_MODE = 0644;

std::string error_of(const std::system_error& e) { return error_text(e.code()); }

// No tip and a tip whose chain is not text both give nothing, so the comparison in put treats them
// alike.
std::optional<std::string> chain_of_tip(const std::optional<RowValue>& tip) {
  if (!tip || !(*tip)[Field::chain].is_text()) return std::nullopt;
  return (*tip)[Field::chain].text();
}

}  // namespace

// Gives the reason path cannot serve as a folder, worded to follow a name in a message, or nothing
// when it is a real folder. A link is refused even when it leads to a folder.
std::optional<std::string> not_a_folder(const std::filesystem::path& path) {
  std::optional<FileStatus> st;
  try {
    st = look(path);
  } catch (const std::system_error& e) {
    return "cannot be read (" + error_of(e) + ")";
  }
  if (!st) return "cannot be read (" + error_text(std::make_error_code(std::errc::no_such_file_or_directory)) + ")";
  if (is_link_status(*st)) return std::string("is a link");
  if (st->type != EntryType::directory) return std::string("is in the way and is not a folder");
  return std::nullopt;
}

void StoreCore::folders_for(const Hold& hold, const std::string& path) {
  held(hold);
  std::error_code ec;
  std::filesystem::create_directories(notes, ec);  // judged just below
  std::optional<FileStatus> st;
  // A look that throws leaves st empty, and the type check below then refuses it just as it does a
  // missing folder.
  try {
    st = look(notes);
  } catch (const std::system_error&) {
  }
  if (st && is_link_status(*st))
    throw Refused(path + ": the notes folder is a link, run verify and make ROOT/notes a real folder");
  if (!st || st->type != EntryType::directory)
    throw Refused(path + ": notes/ is not a folder, run verify and move it aside by hand");
  std::filesystem::path at = notes;
  std::string inside;
  std::size_t from = 0;
  // Only the parents are walked: for a/b/n.md it makes and checks a, then a/b, and stops because
  // no slash follows n.md. Each level is checked before the next is made beneath it, so a link in
  // the path ends the walk with nothing made behind it.
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', from)) {
    std::string part = path.substr(from, slash - from);
    inside += (inside.empty() ? "" : "/") + part;
    at /= part;
    make_folder(at, 0777);  // a failure is judged by the look below
    if (auto why = not_a_folder(at))
      throw Refused(path + ": notes/" + inside + " " + *why + ", run verify and move it aside by hand");
    from = slash + 1;
  }
}

std::optional<UniqueFd> StoreCore::open_fresh(const Hold& hold, const std::string& path,
                                              const std::filesystem::path& temporary) {
  held(hold);
  try {
    return open_new(temporary, NOTE_MODE);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::file_exists) return std::nullopt;
    // The open can fail with another error although an entry has the name, so the name is looked
    // at again. An entry found there gives nothing, as file_exists does; a free name, or one that
    // cannot be looked at, gives the refusal with the first error.
    try {
      if (look(temporary)) return std::nullopt;
    } catch (const std::system_error&) {
    }
    throw Refused(path + ": cannot open " + temporary.filename().string() + " safely: " + error_of(e));
  }
}

// The order matters: the folders are checked and the old bytes are in versions/ before the note is
// replaced, so a refusal in any earlier step leaves the note as it was.
void StoreCore::put(const Hold& hold, const std::string& path, std::string_view bytes) {
  held(hold);
  if (!namespace_sealed()) {
    const std::optional<RowValue> t = tip();
    // What first_row_ns holds counts only while its tip_chain equals the chain of the tip read
    // now; once the tip has moved on, decide_first_row runs again.
    if (!(first_row_ns && first_row_ns->tip_chain == chain_of_tip(t))) decide_first_row(hold, t);
  }
  folders_for(hold, path);
  const std::filesystem::path target = notes / path;
  std::optional<FileStatus> there;
  // A failed look can pass here because keep_version_of looks at the same name again and refuses
  // on failure, before the note is written.
  try {
    there = look(target);
  } catch (const std::system_error&) {
  }
  if (there && there->type == EntryType::directory)
    throw Refused(path + ": a folder is in the way in notes/, run verify and move it aside by hand");
  // Passing the new bytes along means that rewriting a note with the same content adds nothing to
  // versions/.
  keep_version_of(hold, path, bytes);

  const std::string temporary_name = target.filename().string() + TMP_SUFFIX;
  WholeFileOptions options;
  options.temporary_name = temporary_name;
  options.mode = NOTE_MODE;
  options.replace_link = true;  // the rename replaces a link at the note's name, never writes through it
  // A note's temporary name says nothing about the content under it, so an entry there goes to
  // set_aside; keep_bytes can delete its leftover because that name carries the digest.
  options.clear_temporary = [&](const std::filesystem::path& temporary) { set_aside(hold, path, temporary); };
  try {
    write_whole_file(target, bytes, options);
  } catch (const WholeFileRefused& e) {
    using Stage = WholeFileRefused::Stage;
    switch (e.stage()) {
      case Stage::temporary_in_way:
        throw Refused(path + ": " + temporary_name + " is in the way in notes/, run verify and move it aside by hand");
      case Stage::cannot_open_temporary:
        throw Refused(path + ": cannot open " + temporary_name + " safely: " + error_text(e.code()));
      default:
        throw Refused(path + ": cannot put the note in place: " + error_text(e.code()));
    }
  }
}

// Returns the digest that names the copy in versions/, or nothing when there is no regular file to
// keep or its bytes equal unless. Without unless, the bytes are kept whatever they are.
std::optional<std::string> StoreCore::keep_version_of(const Hold& hold, const std::string& path,
                                                      std::optional<std::string_view> unless) {
  const std::filesystem::path target = notes / path;
  std::optional<FileStatus> st;
  try {
    st = look(target);
  } catch (const std::system_error& e) {
    throw Refused(path + ": cannot look at the note to keep its old version: " + error_of(e));
  }
  if (!st || is_link_status(*st) || st->type != EntryType::regular) return std::nullopt;
  const std::string changed = path + ": the note changed while its old version was being kept; nothing was written";
  std::string bytes;
  try {
    UniqueFd fd = open_to_read(target);
    // The look and the open are two steps, so the opened file must be the one looked at. A note
    // removed or turned into a link in between shows up as an open error instead, and gets the
    // same message below.
    if (!status_of(fd.get()).same_file(*st)) throw Refused(changed);
    bytes = read_whole(fd.get());
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::too_many_symbolic_link_levels || e.code() == std::errc::no_such_file_or_directory)
      throw Refused(changed);
    throw Refused(path + ": cannot read the note to keep its old version: " + error_of(e) + "; nothing was written");
  }
  if (unless && bytes == *unless) return std::nullopt;
  return keep_bytes(hold, bytes, path);
}

// A copy is named by the SHA-256 of its bytes, so equal contents share one file whichever note
// they came from, and keeping them again writes nothing.
std::string StoreCore::keep_bytes(const Hold& hold, std::string_view bytes, const std::string& path) {
  held(hold);
  const std::string sha = sha256_hex(bytes);
  const std::string cannot = path + ": its old version could not be kept in versions/";
  const std::filesystem::path versions = StoreLayout{root}.versions();
  // EEXIST is the usual result once a version has been kept, but it does not tell what has the
  // name, so the look below decides.
  if (int e = make_folder(versions, STORE_DIR_MODE); e != 0 && e != EEXIST)
    throw Refused(cannot + ": " + error_text(std::error_code(e, std::generic_category())) + "; nothing was written");
  std::optional<FileStatus> vst;
  try {
    vst = look(versions);
  } catch (const std::system_error& e) {
    throw Refused(cannot + ": " + error_of(e) + "; nothing was written");
  }
  if (!vst || is_link_status(*vst) || vst->type != EntryType::directory)
    throw Refused(cannot + ": versions/ is not a plain folder; nothing was written");

  const std::filesystem::path kept = versions / sha;
  std::optional<FileStatus> kst;
  try {
    kst = look(kept);
  } catch (const std::system_error& e) {
    throw Refused(path + ": versions/" + sha + " is there but does not hold the bytes it is named for (" + error_of(e) +
                  "); nothing was written");
  }
  // The name alone proves nothing: the file is read and compared in full, because a damaged copy
  // accepted here would let put replace the note with its old bytes kept nowhere.
  if (kst) {
    if (is_link_status(*kst) || kst->type != EntryType::regular)
      throw Refused(path + ": versions/" + sha +
                    " is there but is not a plain file, so the old version could not be kept; nothing was written");
    std::string there;
    try {
      UniqueFd fd = open_to_read(kept);
      // A file swapped after the look is thrown as a system error so that the catch below refuses
      // it like a failed read.
      if (!status_of(fd.get()).same_file(*kst))
        throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy));
      there = read_whole(fd.get());
    } catch (const std::system_error& e) {
      throw Refused(path + ": versions/" + sha + " is there but does not hold the bytes it is named for (" +
                    error_of(e) + "); nothing was written");
    }
    if (there != bytes)
      throw Refused(path + ": versions/" + sha +
                    " is there but does not hold the bytes it is named for, so the old version could not be kept; "
                    "nothing was written");
    return sha;
  }

  const std::string in_way = cannot + ": " + sha + VERSION_TMP_SUFFIX + " is in the way; nothing was written";
  const std::filesystem::path temporary = versions / (sha + VERSION_TMP_SUFFIX);
  try {
    if (auto tst = look(temporary)) {
      // Only a regular file can be the leftover of an earlier write here, so a link or a folder
      // under the name is left alone and refused.
      if (is_link_status(*tst) || tst->type != EntryType::regular) throw Refused(in_way);
      // The leftover of a keep cut off partway: the same content is written again below.
      if (int e = remove_file_entry(temporary); e != 0) throw std::system_error(e, std::generic_category(), "unlink");
    }
  } catch (const std::system_error& e) {
    throw Refused(cannot + ": " + error_of(e) + "; nothing was written");
  }
  // Unlike in put, clear_temporary stays unset: the leftover is already gone, so an entry found
  // under the temporary name now has appeared since, and it is refused as in the way.
  WholeFileOptions options;
  options.temporary_name = sha + VERSION_TMP_SUFFIX;
  options.mode = NOTE_MODE;
  try {
    write_whole_file(kept, bytes, options);
  } catch (const WholeFileRefused& e) {
    if (e.stage() == WholeFileRefused::Stage::temporary_in_way) throw Refused(in_way);
    throw Refused(cannot + ": " + error_text(e.code()) + "; nothing was written");
  }
  return sha;
}

}  // namespace seal
