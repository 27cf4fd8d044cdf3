/*
 * Decides whether a path under the notes folder may be sealed or written, and reads what is there.
 * The guards return nothing and throw Refused with a sentence for the user, so a caller runs those
 * it needs in turn and goes on only if none threw. They look at the disk at the moment of the
 * call, so their answer holds only as long as nothing changes the folder. Paths are handled part
 * by part, split at the slash, and folder listings and path resolution go through the FolderNames
 * object, which must outlive the NotesFolder.
 */
#include "seal/notes/notes_folder.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/ledger/text_form.h"
#include "seal/platform/link_safety.h"
#include "seal/store/case_key.h"
#include "seal/store/note_path.h"

namespace seal {
namespace {

// Keeps empty parts: "a//b" gives "a", "" and "b", and an empty path gives one empty part, so the
// result is never empty.
std::vector<std::string> parts_of(const std::string& rel) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t at = rel.find('/', from);
    parts.push_back(rel.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::string twin_sentence(const std::string& rel, const std::string& other) {
  return rel + ": differs from the note " + other +
         " only in letter case, or in how its accented letters are spelled, and on many systems the two name one "
         "file; rename one of them by hand";
}

bool ends_with(const std::string& text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap round for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// A plain string comparison would put "a-c" before "a/b", since the hyphen sorts below the slash;
// comparing lists of parts keeps a folder's contents together.
bool by_parts(const std::string& a, const std::string& b) { return parts_of(a) < parts_of(b); }

void NotesFolder::folder_guard() const {
  std::optional<FileStatus> st;
  try {
    st = look(notes_);
  } catch (const std::system_error&) {
    return;  // judged where the folder is used
  }
  if (st && is_link_status(*st))
    throw Refused(notes_.string() +
                  " is a link; make ROOT/notes a real folder, since a link would send the seal to wherever it points");
}

void NotesFolder::path_guard(const std::string& rel, ResolvedNote* resolved) const {
  folder_guard();
  std::filesystem::path at = notes_;
  std::string steps = "notes";
  // Looks at each step from the notes folder down, so a link in the middle of the path is found as
  // well as one at its end.
  for (const auto& part : parts_of(rel)) {
    at /= part;
    steps += "/" + part;
    std::optional<FileStatus> st;
    try {
      st = look(at);
    } catch (const std::system_error& e) {
      throw Refused(rel + ": cannot look at " + steps + ": " + error_text(e.code()));
    }
    // Nothing can lie below a step that is not there, so a path for a new note passes with its
    // missing folders.
    if (!st) break;
    if (is_link_status(*st))
      throw Refused(rel + ": " + steps +
                    " is a link; replace it with the file or folder itself, since a link would seal whatever it "
                    "points at");
  }
  std::filesystem::path folder = names_->resolve(notes_);
  std::filesystem::path resolved_target = names_->resolve(notes_ / rel);
  // The slash at the end keeps a sibling such as "notes2" from counting as inside "notes". Both
  // strings are made before the paths are moved into resolved.
  const std::string inside = names_->normcase(folder) + "/";
  const std::string target = names_->normcase(resolved_target);
  if (resolved != nullptr) *resolved = ResolvedNote{std::move(folder), std::move(resolved_target)};
  if (target.compare(0, inside.size(), inside) != 0)
    throw Refused(rel + ": leads outside " + notes_.string() +
                  " once links are followed; replace any link on the way with the file or folder itself");
}

void NotesFolder::case_guard(const std::string& rel, const std::vector<std::string>& paths_with_rows) const {
  // The scan passes over rel itself, so a note's own earlier rows are not taken for a twin.
  CaseTwinScan rows_seen(rel, true);
  for (const auto& p : paths_with_rows) rows_seen.see(p);
  case_guard(rel, rows_seen);
}

void NotesFolder::case_guard(const std::string& rel, const CaseTwinScan& rows_seen) const {
  // Rows are compared first, then the disk: a twin may have a row and no file, or a file and no
  // row.
  if (auto other = rows_seen.twin()) throw Refused(twin_sentence(rel, *other));
  std::filesystem::path folder = notes_;
  std::string inside;  // the folder's path inside the notes folder
  for (const auto& part : parts_of(rel)) {
    std::error_code ec;
    std::vector<std::string> names = names_->list(folder, ec);
    if (ec) {
      // A folder that is not there, or a file where a folder was expected, has no entries to clash
      // with.
      if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
      throw Refused(rel + ": the folder " + (inside.empty() ? "notes" : "notes/" + inside) +
                    " could not be listed to compare letter case (" + error_text(ec) + "); nothing was written");
    }
    // Sorted so that, with several twins, the one named in the sentence does not depend on the
    // order of the listing.
    std::sort(names.begin(), names.end());
    const std::string key = case_key(part);
    bool exact = false;
    for (const auto& name : names) {
      // An exact match does not end the loop: on a system that tells case apart, "Docs" and "docs"
      // can both be there, and the second must still be found.
      if (name == part)
        exact = true;
      else if (case_key(name) == key)
        throw Refused(twin_sentence(rel, inside.empty() ? name : inside + "/" + name));
    }
    // Without this exact folder on disk there is nothing further down to compare.
    if (!exact) return;
    folder /= part;
    inside += (inside.empty() ? "" : "/") + part;
  }
}

void NotesFolder::alias_guard(const std::string& rel, const ResolvedNote* resolved) const {
  for (const auto& part : parts_of(rel))
    if (!part.empty() && (part.back() == '.' || part.back() == ' '))
      throw Refused(rel + ": the part " + seal::quoted(part) +
                    " ends in a dot or a space, which some systems drop, so a row for it could name another file; "
                    "nothing was written");
  // With the folder at /s/notes and the target at /s/notes/a.md this gives "a.md". Any other
  // spelling than rel means the system knows the file by another name, and a row under rel would
  // be a second row for it.
  const std::filesystem::path relative =
      resolved != nullptr ? resolved->target.lexically_relative(resolved->folder)
                          : names_->resolve(notes_ / rel).lexically_relative(names_->resolve(notes_));
  const std::string on_disk = relative.generic_string();
  if (on_disk.empty() || on_disk == "." || on_disk.rfind("..", 0) == 0)
    throw Refused(rel +
                  ": is not a path of its own on this system, so a row for it would be a second row for one file; "
                  "use the name on disk; nothing was written");
  if (on_disk != rel)
    throw Refused(rel + ": names " + on_disk +
                  " on this system, so a row for it would be a second row for one file; use the name on disk; "
                  "nothing was written");
}

void NotesFolder::hard_link_guard(const std::string& rel) const {
  std::optional<FileStatus> st;
  try {
    st = look(notes_ / rel);
  } catch (const std::system_error& e) {
    throw Refused(rel + ": cannot look at it: " + error_text(e.code()));
  }
  // A path with nothing there, or with something other than a regular file, passes; callers judge
  // those from what read returns.
  if (st && st->type == EntryType::regular && st->links > 1)
    throw Refused(rel + ": the file has " + std::to_string(st->links) +
                  " names (a hard link), so an edit through another name would change the note with no row; "
                  "replace it with a copy of its own; nothing was written");
}

// Gives one of three answers: nothing there (present false), something that is not a readable note
// file (present true, no bytes), or the bytes. Errors that fit none of these are Refused, so a
// failed read is not mistaken for a missing file.
NoteFile NotesFolder::read(const std::string& rel) const {
  const std::filesystem::path target = notes_ / rel;
  const std::string cannot = rel + ": cannot be read: ";
  std::optional<FileStatus> st;
  try {
    st = look(target);
  } catch (const std::system_error& e) {
    throw Refused(cannot + error_text(e.code()) + "; nothing was sealed");
  }
  if (!st) return {};
  if (st->type != EntryType::regular || is_link_status(*st)) return {true, std::nullopt};
  try {
    UniqueFd fd = open_to_read(target);
    // The path could have been given to another file between the look and the open, so the open
    // file is compared with the one looked at.
    if (!status_of(fd.get()).same_file(*st)) return {true, std::nullopt};  // replaced meanwhile: not this file
    return {true, read_whole(fd.get())};
  } catch (const std::system_error& e) {
    // Gone between the look and the open: the same answer as if it had never been there.
    if (e.code() == std::errc::no_such_file_or_directory) return {};
    // The error an open that does not follow links gives when the path has become a link
    // meanwhile.
    if (e.code() == std::errc::too_many_symbolic_link_levels) return {true, std::nullopt};
    throw Refused(cannot + error_text(e.code()) + "; nothing was sealed");
  }
}

std::string NotesFolder::read_found(const std::string& rel) const {
  path_guard(rel);
  hard_link_guard(rel);
  NoteFile file = read(rel);
  if (!file.is_file())
    throw Refused(rel + ": was there when the folder was listed and is gone now; nothing was sealed");
  return *file.bytes;
}

std::vector<std::string> NotesFolder::scan() const {
  std::vector<std::string> found;
  // A std::function, since a lambda held in an auto variable could not call itself by name for the
  // folders below.
  std::function<void(const std::filesystem::path&, const std::string&)> walk = [&](const std::filesystem::path& folder,
                                                                                   const std::string& inside) {
    std::error_code ec;
    std::vector<std::string> names = names_->list(folder, ec);
    if (ec)
      throw Refused("cannot read the folder " + (inside.empty() ? std::string("notes") : "notes/" + inside) + ": " +
                    error_text(ec));
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const std::string rel = inside.empty() ? name : inside + "/" + name;
      std::optional<FileStatus> st;
      try {
        st = look(folder / name);
      } catch (const std::system_error&) {
        continue;
      }
      if (!st) continue;  // gone meanwhile
      // Tested before the type, so a link to a folder is refused and not walked into.
      if (is_link_status(*st))
        throw Refused(rel +
                      ": is a link; replace it with the file itself, since a link would seal whatever it points at");
      // Entries that are neither folders nor regular files, such as sockets, are left out of the
      // list without a refusal.
      if (st->type == EntryType::directory)
        walk(folder / name, rel);
      else if (st->type == EntryType::regular)
        found.push_back(rel);
    }
  };
  walk(notes_, "");
  std::stable_sort(found.begin(), found.end(), by_parts);
  return found;
}

void NotesFolder::case_twins_guard(const std::vector<std::string>& found, const std::vector<std::string>& pool) {
  // Leaves before the twins of the whole pool are worked out, which would be wasted with no file
  // to ask about.
  if (found.empty()) return;
  const CaseTwins twins(pool);
  for (const auto& rel : found)
    if (auto other = twins.other_spelling(rel)) throw Refused(twin_sentence(rel, *other));
}

void NotesFolder::can_be_note(const std::string& rel) {
  // Comes before the name rules so that a leftover of an interrupted write gets its own advice.
  if (ends_with(rel, TMP_SUFFIX))
    throw Refused(rel + ": a temporary file left by an interrupted write; move it aside by hand");
  std::string clean;
  try {
    clean = note_path(rel);
  } catch (const std::invalid_argument& e) {
    throw Refused(rel + ": cannot be a note: " + e.what());
  }
  // note_path may return a changed path instead of throwing. The row would then name something
  // other than the file found, so any difference is refused.
  if (clean != rel || !valid_utf8(rel) || row_path_problem(Json(rel)))
    throw Refused(rel + ": cannot be a note, its name is not in the clean form a row needs");
  if (auto why = portable_problem(rel))
    throw Refused(rel + ": not a note path every system can hold: " + *why + "; rename it by hand");
}

}  // namespace seal
