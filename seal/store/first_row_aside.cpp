// Setting the ledger's one unheaded row aside into the quarantine with the note copy it
// sealed, and clearing a cut-off seal's leftover temporary file: for a writer that keeps a
// first row only once it has recorded the head that row makes.
#include <cerrno>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/public/values/rows.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"

namespace seal {
namespace {

// How sentences name the store folder: by its own name, as a person sees it from the folder
// that holds it ("sealed").
std::string folder_name(const std::filesystem::path& root) {
  std::filesystem::path folder = root.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder.filename().string();
}

// The quarantine's refusals as these set-asides word them, for a folder made private.
QuarantineWords quarantine_words(const std::string& quarantine) {
  return QuarantineWords{
      .mode = 0700,
      .not_plain = quarantine + " is not a plain folder, so nothing can be set aside into it; move it aside by hand",
      .taken_before = quarantine + " already holds 1000 folders named for ",
      .taken_after = ", so nothing more is set aside now"};
}

std::int64_t open_size(int fd) {
  std::int64_t size = 0;
  if (const int e = size_of_open_file(fd, size); e != 0) throw std::system_error(e, std::generic_category());
  return size;
}

// A path already in the store's clean note form: relative parts joined by "/", none empty,
// "." or "..", no drive or backslash, not a temporary file's name.
bool plain_note_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos ||
      path.ends_with(TMP_SUFFIX)) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Drops what the store object kept of the ledger when the set-aside ends, however it ends.
struct ForgetKept {
  StoreCore& store;
  ~ForgetKept() { store.forget_kept(); }
};

}  // namespace

std::string StoreCore::set_aside_first_row(const Hold& hold, const FirstRowCut& cut) {
  held(hold);
  const std::string shown = folder_name(root);
  const std::string ledger_shown = shown + "/" + LEDGER_FILE;
  const std::string quarantine_shown = shown + "/" + QUARANTINE_DIR + "/";
  const std::string not_plain = ledger_shown + " is not a plain file, so its first row cannot be set aside" + cut.then;
  const std::optional<FileStatus> status = [&] {
    try {
      return look(ledger_);
    } catch (const std::system_error&) {
      return std::optional<FileStatus>();
    }
  }();
  if (!status || status->type != EntryType::regular) throw Refused(not_plain);
  // The ledger open to read and cut, through the store's guarded handle: never through a
  // link, a plain file with one name.
  const auto open_ledger = [&] {
    try {
      return ledger_for_writing(hold, LedgerMode::read_write);
    } catch (const Refused&) {
      throw Refused(not_plain);
    }
  };

  std::filesystem::path place;
  std::string row;
  {
    const ForgetKept forget{*this};
    try {
      UniqueFd fd = open_ledger();
      // One row and its line feed at most: anything longer is not one whole row, and is
      // refused without being read into memory.
      row = read_at_most(fd.get(), MAX_ROW_BYTES + 1);
      if (row.empty() || row.back() != '\n' || row.find('\n') != row.size() - 1)
        throw Refused(ledger_shown + " is not one whole row, so it was not set aside" + cut.then);
      place =
          quarantine_place(hold, std::string(LEDGER_FILE) + ".unheaded-first-row", quarantine_words(quarantine_shown));
      {
        UniqueFd copy = open_new(place, 0644);
        write_all_and_sync(copy.get(), row);
        copy.close_checked();
      }
      sync_folder(place.parent_path());
      if (cut.after_copy) cut.after_copy();
      if (open_size(fd.get()) != static_cast<std::int64_t>(row.size())) {
        throw Refused(ledger_shown + " grew while its first row was being set aside, so nothing was cut; the copy in " +
                      quarantine_shown + place.parent_path().filename().string() + "/ is only a copy" + cut.then);
      }
      if (const int e = truncate_file(fd.get(), 0); e != 0) throw std::system_error(e, std::generic_category());
      if (const int e = sync_file(fd.get()); e != 0) throw std::system_error(e, std::generic_category());
    } catch (const std::system_error& e) {
      throw Refused("the first row of " + ledger_shown + " could not be set aside into " + quarantine_shown + ": " +
                    error_text(e.code()) + cut.then);
    }
  }

  const std::filesystem::path folder = place.parent_path();
  const std::string name = folder.filename().string();
  if (cut.keep_copy) return name;

  // The note's copy follows the row into the same folder.
  std::optional<std::string> not_moved;
  if (plain_note_path(cut.path)) {
    const std::filesystem::path copy = notes / cut.path;
    try {
      const std::optional<FileStatus> found = look(copy);
      if (found && !is_link_status(*found) && found->type == EntryType::regular) {
        const std::filesystem::path target = folder / NOTES_DIR / cut.path;
        std::filesystem::create_directories(target.parent_path());
        if (const int e = move_entry(copy, target); e != 0) throw std::system_error(e, std::generic_category());
        sync_folder(copy.parent_path());
        sync_folder(target.parent_path());
      }
    } catch (const std::system_error& e) {
      not_moved = "the sealed copy of " + cut.path + " could not be moved into " + quarantine_shown + ": " +
                  error_text(e.code()) + "; move it aside by hand";
    }
  }
  if (!not_moved) return name;

  // The copy stayed: the row goes back, so the two stay together.
  const std::string opening = "the first row of " + ledger_shown + " was set aside to " + quarantine_shown + name +
                              "/ but its sealed copy could not be moved (" + *not_moved +
                              "), and the row could not be put back";
  const ForgetKept forget{*this};
  try {
    UniqueFd fd = open_ledger();
    if (open_size(fd.get()) != 0)
      throw Refused(opening + ": " + ledger_shown + " is no longer empty" + cut.then_put_back);
    write_all_and_sync(fd.get(), row);
  } catch (const std::system_error& e) {
    throw Refused(opening + ": " + error_text(e.code()) + cut.then_put_back);
  }
  throw Refused(*not_moved);
}

void StoreCore::set_aside_leftover(const Hold& hold, const std::string& path) {
  held(hold);
  const std::filesystem::path leftover = notes / (path + TMP_SUFFIX);
  try {
    const std::optional<FileStatus> status = look(leftover);
    if (!status || is_link_status(*status) || status->type != EntryType::regular) return;
    const std::filesystem::path place =
        quarantine_place(hold, std::string(NOTES_DIR) + "/" + path + TMP_SUFFIX,
                         quarantine_words(folder_name(root) + "/" + QUARANTINE_DIR + "/"));
    if (const int e = move_entry(leftover, place); e != 0) throw std::system_error(e, std::generic_category());
    sync_folder(leftover.parent_path());
    sync_folder(place.parent_path());
  } catch (const std::system_error& e) {
    throw Refused(path + ": " + path + TMP_SUFFIX + " is in the way in notes/, run verify and move it aside by hand (" +
                  error_text(e.code()) + ")");
  }
}

}  // namespace seal
