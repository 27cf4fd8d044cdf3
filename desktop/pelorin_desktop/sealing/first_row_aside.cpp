#include "desktop/pelorin_desktop/sealing/first_row_aside.h"

#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/existing_open.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

const std::string AND_SETUP = "; move sealed/ledger.jsonl aside by hand, then run setup again";

std::system_error os_error(int e) { return std::system_error(e, std::generic_category()); }

std::string words_of(const std::system_error& e) { return seal::error_text(e.code()); }

// The ledger open to read and write: never through a link, a plain file with one name.
seal::UniqueFd open_ledger(const std::filesystem::path& ledger) {
  seal::UniqueFd fd = open_existing(ledger);
  const seal::FileStatus status = seal::status_of(fd.get());
  if (status.type != seal::EntryType::regular || status.links != 1 || !seal::name_shows(ledger, fd.get())) {
    refuse("sealed/ledger.jsonl is not a plain file, so its first row cannot be set aside" + AND_SETUP);
  }
  return fd;
}

std::int64_t size_of(int fd) {
  std::int64_t size = 0;
  if (const int e = seal::size_of_open_file(fd, size); e != 0) throw os_error(e);
  return size;
}

// A path already in the store's clean note form: relative parts joined by "/", none empty,
// "." or "..", no drive or backslash, not a leftover temporary name.
bool plain_note_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos ||
      path.ends_with(".sealtmp")) {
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

// Moves the sealed copy into the quarantine folder; the sentence of what stopped it, or none.
std::optional<std::string> move_copy(const std::filesystem::path& root, const std::filesystem::path& folder,
                                     const std::string& path) {
  if (!plain_note_path(path)) return std::nullopt;
  const std::string& clean = path;
  const std::filesystem::path copy = root / SEALED / NOTES / clean;
  try {
    const std::optional<seal::FileStatus> status = seal::look(copy);
    if (!status || seal::is_link_status(*status) || status->type != seal::EntryType::regular) return std::nullopt;
    const std::filesystem::path target = folder / NOTES / clean;
    std::filesystem::create_directories(target.parent_path());
    if (const int e = seal::move_entry(copy, target); e != 0) throw os_error(e);
    seal::sync_folder(copy.parent_path());
    seal::sync_folder(target.parent_path());
    return std::nullopt;
  } catch (const std::system_error& e) {
    return "the sealed copy of " + path + " could not be moved into sealed/quarantine/: " + words_of(e) +
           "; move it aside by hand";
  }
}

}  // namespace

std::filesystem::path new_quarantine_place(const std::filesystem::path& sealed, const std::string& name,
                                           std::chrono::system_clock::time_point now) {
  const std::filesystem::path quarantine = sealed / "quarantine";
  if (const int e = seal::make_folder(quarantine, 0700); e != 0 && e != EEXIST) throw os_error(e);
  const std::optional<seal::FileStatus> status = seal::look(quarantine);
  if (!status || seal::is_link_status(*status) || status->type != seal::EntryType::directory) {
    refuse("sealed/quarantine/ is not a plain folder, so nothing can be set aside into it; move it aside by hand");
  }
  const std::string ts = utc_seconds_text(now);  // 2026-10-17T09:00:00Z
  const std::string stamp = ts.substr(0, 11) + ts.substr(11, 2) + ts.substr(14, 2) + ts.substr(17, 2) + "Z";
  for (int n = 0; n < 1000; ++n) {
    const std::filesystem::path folder = quarantine / (n == 0 ? stamp : stamp + "." + std::to_string(n));
    if (const int e = seal::make_folder(folder, 0700); e != 0) {
      if (e == EEXIST) continue;
      throw os_error(e);
    }
    seal::sync_folder(quarantine);
    const std::filesystem::path place = folder / name;
    std::filesystem::create_directories(place.parent_path());
    return place;
  }
  refuse("sealed/quarantine/ already holds 1000 folders named for " + stamp + ", so nothing more is set aside now");
}

std::string set_aside_first_row(const FirstRowAside& aside, const std::string& path) {
  const std::filesystem::path ledger = aside.root / LEDGER;
  if (const std::optional<std::string> link = aside.link_problem())
    refuse(*link + "; so its first row was not set aside");
  bool saved = false;
  try {
    saved = aside.head_saved();
  } catch (const Error& e) {
    refuse(std::string(e.what()) + "; so the first row of sealed/ledger.jsonl was not set aside");
  }
  if (saved) refuse("seal_head.json saves a head, so the first row of sealed/ledger.jsonl was not set aside");
  const std::optional<seal::FileStatus> status = [&] {
    try {
      return seal::look(ledger);
    } catch (const std::system_error&) {
      return std::optional<seal::FileStatus>();
    }
  }();
  if (!status || status->type != seal::EntryType::regular) {
    refuse("sealed/ledger.jsonl is not a plain file, so its first row cannot be set aside" + AND_SETUP);
  }

  std::filesystem::path place;
  std::string row;
  struct Forget {
    const FirstRowAside& aside;
    ~Forget() { aside.forget_kept(); }
  };
  {
    const Forget forget{aside};
    try {
      seal::UniqueFd fd = open_ledger(ledger);
      // One row and its line feed at most: anything longer is not one whole row.
      std::error_code ec;
      read_whole_bounded(fd.get(), seal::MAX_ROW_BYTES + 1, row, ec);
      if (ec && !is_too_large(ec)) throw std::system_error(ec);
      if (row.empty() || row.back() != '\n' || row.find('\n') != row.size() - 1) {
        refuse("sealed/ledger.jsonl is not one whole row, so it was not set aside" + AND_SETUP);
      }
      place = new_quarantine_place(aside.root / SEALED, "ledger.jsonl.unheaded-first-row", aside.now);
      {
        seal::UniqueFd copy = seal::open_new(place, 0644);
        seal::write_all_and_sync(copy.get(), row);
        copy.close_checked();
      }
      seal::sync_folder(place.parent_path());
      if (aside.after_copy) aside.after_copy();
      if (size_of(fd.get()) != static_cast<std::int64_t>(row.size())) {
        refuse(
            "sealed/ledger.jsonl grew while its first row was being set aside, so nothing was cut; the copy in "
            "sealed/quarantine/" +
            place.parent_path().filename().string() + "/ is only a copy" + AND_SETUP);
      }
      if (const int e = seal::truncate_file(fd.get(), 0); e != 0) throw os_error(e);
      if (const int e = seal::sync_file(fd.get()); e != 0) throw os_error(e);
    } catch (const std::system_error& e) {
      refuse("the first row of sealed/ledger.jsonl could not be set aside into sealed/quarantine/: " + words_of(e) +
             AND_SETUP);
    }
  }

  const std::filesystem::path folder = place.parent_path();
  const std::string name = folder.filename().string();
  if (aside.keep_copy) return name;
  const std::optional<std::string> not_moved = move_copy(aside.root, folder, path);
  if (!not_moved) return name;

  // The copy stayed: the row goes back, so the two stay together.
  const std::string opening = "the first row of sealed/ledger.jsonl was set aside to sealed/quarantine/" + name +
                              "/ but its sealed copy could not be moved (" + *not_moved +
                              "), and the row could not be put back";
  const Forget forget{aside};
  try {
    seal::UniqueFd fd = open_ledger(ledger);
    if (size_of(fd.get()) != 0) {
      refuse(opening + ": sealed/ledger.jsonl is no longer empty; move seal_pending.json aside by hand");
    }
    seal::write_all_and_sync(fd.get(), row);
  } catch (const std::system_error& e) {
    refuse(opening + ": " + words_of(e) + "; move seal_pending.json aside by hand");
  }
  refuse(*not_moved);
}

}  // namespace desktop
