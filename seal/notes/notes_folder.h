#pragma once
// The guards the notes folder adapter holds every path to before a file's bytes are sealed
// or a note is written: no link on the way, no second hard link, no name a system ignoring
// case would take for another note, no second spelling of a file already there; and the
// reading and the scan of the folder itself. Nothing here follows a link.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seal/store/case_key.h"
#include "seal/store/folder_names.h"

namespace seal {

// What is at a note's path, read once.
struct NoteFile {
  bool present = false;              // anything at all is at the path (a folder, a link...)
  std::optional<std::string> bytes;  // the bytes, when a regular file is there
  bool is_file() const { return bytes.has_value(); }
};

// The notes folder and a note's path as the system resolves them, worked out by the path
// guard, so that the alias guard of the same write under the same hold need not resolve them
// again.
struct ResolvedNote {
  std::filesystem::path folder, target;
};

class NotesFolder {
 public:
  NotesFolder(std::filesystem::path notes, const FolderNames& names) : notes_(std::move(notes)), names_(&names) {}
  const std::filesystem::path& path() const { return notes_; }

  // The notes folder, when something is there, is not a link.
  void folder_guard() const;
  // The folder guard; no step of the note's path is a link or unreadable; the path leads
  // inside the notes folder once links are followed.
  // resolved, when given, keeps what the guard resolved.
  void path_guard(const std::string& rel, ResolvedNote* resolved = nullptr) const;
  // No path with a row (other than this spelling), nor any entry on disk on this path's way,
  // shares this path's or one of its folders' case key under another spelling.
  void case_guard(const std::string& rel, const std::vector<std::string>& paths_with_rows) const;
  // The same, with the paths with rows already seen by a scan made for rel passing over rel.
  void case_guard(const std::string& rel, const CaseTwinScan& rows_seen) const;
  // For a brand-new note: no part ends in a dot or a space, and the system resolves the path
  // to exactly this spelling. resolved: what the path guard resolved in the same hold, or
  // none to resolve the paths here.
  void alias_guard(const std::string& rel, const ResolvedNote* resolved = nullptr) const;
  // A regular file at the path has one name.
  void hard_link_guard(const std::string& rel) const;
  NoteFile read(const std::string& rel) const;
  // Bytes of a file found by the scan, after the path and hard link guards; refused when it
  // is gone by now.
  std::string read_found(const std::string& rel) const;
  // Every regular file under the folder, sorted part by part; refused at the first link.
  std::vector<std::string> scan() const;
  // Refused unless a file found with no row could be a note: not a temporary file, a path
  // in clean form a row may carry, a name every system can hold.
  static void can_be_note(const std::string& rel);
  // Refused when a file about to get its first row, or a folder on its way, meets another
  // path of the pool (paths with rows, files on disk) under another spelling.
  static void case_twins_guard(const std::vector<std::string>& found, const std::vector<std::string>& pool);

 private:
  std::filesystem::path notes_;
  const FolderNames* names_;
};

// Compares two note paths part by part, each part by code point: "a/b" before "a-c".
bool by_parts(const std::string& a, const std::string& b);

}  // namespace seal
