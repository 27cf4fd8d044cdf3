// The guarded ledger handle, the mend of a cut-off last line, and the quarantine folder
// where everything a cut-off write left is moved instead of being deleted.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"

namespace seal {
namespace {

const std::string CUT_PREFIX = "ledger.jsonl.cut-at-byte-";

// Time stamp of a quarantine folder: "2026-10-17T090000Z".
std::string stamp_of(Moment moment) {
  std::string ts = format_ts(moment);  // 2026-10-17T09:00:00.000000Z
  return ts.substr(0, 11) + ts.substr(11, 2) + ts.substr(14, 2) + ts.substr(17, 2) + "Z";
}

}  // namespace

std::optional<std::string> StoreCore::ledger_link_problem() const {
  if (redirects(root)) return link_sentence("the store folder");
  if (redirects(ledger_)) return link_sentence("ledger.jsonl");
  return std::nullopt;
}

std::optional<std::string> StoreCore::handle_problem(int fd) const {
  if (auto link = ledger_link_problem()) return link;
  if (status_of(fd).type != EntryType::regular) return not_plain_sentence(LEDGER_FILE);
  if (link_count(fd) > 1)
    return "ledger.jsonl has another name somewhere else (a hard link), so a row written to it may land in a file "
           "outside the store, and nothing is written to it; " +
           std::string(HARD_LINK_NEXT_STEP);
  std::optional<FileStatus> named = look(ledger_);
  if (!named || !named->same_file(status_of(fd)))
    return std::string(
        "ledger.jsonl changed between being looked at and being opened, so nothing is written to it; check again");
  return std::nullopt;
}

UniqueFd StoreCore::ledger_for_writing(const Hold& hold, LedgerMode mode) {
  held(hold);
  if (auto link = ledger_link_problem()) throw Refused(*link);
  // A pipe or a device at the name is refused before it is opened, and the open never waits
  // on one swapped in after this look: the handle check below refuses it then.
  if (auto problem = ledger_name_problem(ledger_, look(ledger_))) throw Refused(*problem);
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  switch (mode) {
    case LedgerMode::append_read:
      flags |= O_RDWR | O_APPEND | O_CREAT;
      break;
    case LedgerMode::read_write:
      flags |= O_RDWR;
      break;
    case LedgerMode::append_only:
      flags |= O_WRONLY | O_APPEND | O_CREAT;
      break;
  }
  const int raw = open_file(ledger_, flags, 0666);
  if (raw < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + ledger_.string());
  UniqueFd fd(raw);
  if (auto problem = handle_problem(fd.get())) throw Refused(*problem);
  stop_not_waiting(fd.get());  // a plain file now: writes go as ever
  return fd;
}

bool StoreCore::no_line_ending(const std::filesystem::path& path) {
  try {
    UniqueFd fd = open_to_read(path);
    FileStatus st = status_of(fd.get());
    if (st.type != EntryType::regular || st.size == 0) return false;
    char last = 0;
    const IoResult got = read_some_at(fd.get(), &last, 1, static_cast<std::int64_t>(st.size - 1));
    if (got.error != 0 || got.bytes != 1) return false;
    return last != '\n';
  } catch (const std::system_error&) {
    return false;
  }
}

bool StoreCore::whole_row(std::string_view line, const std::optional<std::string>& previous_chain) {
  if (!line.empty() && line.back() == '\r') return false;
  const RowValue row = RowValue::read(line);
  if (row.placeholder() || !row.fixed()) return false;
  const FieldView& chain = row[Field::chain];
  const FieldView& prev = row[Field::prev];
  if (!chain.is_text() || !previous_chain || !prev.is_text() || !prev.text_is(*previous_chain)) return false;
  return chain.text_is(chain_from(*previous_chain, row.view().text_without_chain()));
}

void StoreCore::mend_tail(const Hold& hold) {
  if (auto link = ledger_link_problem()) throw Refused(*link);
  std::optional<FileStatus> st = look(ledger_);
  if (!st) return;
  if (auto problem = ledger_name_problem(ledger_, st)) throw Refused(*problem);
  UniqueFd fd = ledger_for_writing(hold, LedgerMode::append_read);
  const off_t size = static_cast<off_t>(status_of(fd.get()).size);
  if (size == 0 || read_exactly(fd.get(), size - 1, 1)[0] == '\n') return;

  const off_t window = 2 * static_cast<off_t>(MAX_ROW_BYTES + 2);
  const off_t start = std::max<off_t>(0, size - window);
  const std::string bytes = read_exactly(fd.get(), start, static_cast<std::size_t>(size - start));
  const std::size_t last_lf = bytes.rfind('\n');
  const std::size_t tail_from = last_lf == std::string::npos ? 0 : last_lf + 1;
  const off_t cut = start + static_cast<off_t>(tail_from);
  const std::string_view tail = std::string_view(bytes).substr(tail_from);
  if (tail.size() > MAX_ROW_BYTES)
    throw Refused("the ledger's last line has no line ending and is longer than any row the store writes, run verify");

  std::optional<std::string> previous_chain;
  if (cut == 0) {
    previous_chain = GENESIS;
  } else if (last_lf != std::string::npos) {
    std::size_t before = last_lf == 0 ? std::string::npos : bytes.rfind('\n', last_lf - 1);
    if (before != std::string::npos || start == 0) {
      std::size_t from = before == std::string::npos ? 0 : before + 1;
      const RowValue prev = RowValue::read(std::string_view(bytes).substr(from, last_lf - from));
      if (!prev.placeholder() && prev[Field::chain].is_text()) previous_chain = prev[Field::chain].text();
    }
  }

  if (whole_row(tail, previous_chain)) {
    write_all_and_sync(fd.get(), "\n");
    return;
  }

  // Not a row of the record: copy it aside, then cut it from the ledger.
  const std::string cannot_copy =
      "the ledger's last line has no line ending and could not be copied into quarantine/, so nothing was changed: ";
  const std::filesystem::path place = quarantine_place(hold, CUT_PREFIX + std::to_string(cut));
  UniqueFd copy;
  try {
    copy = open_new(place, 0644);
  } catch (const std::system_error& e) {
    throw Refused(cannot_copy + error_text(e.code()));
  }
  try {
    write_all_and_sync(copy.get(), tail);
    copy.close_checked();
  } catch (const std::system_error& e) {
    copy.reset();
    std::remove(place.c_str());
    remove_empty_folder(place.parent_path());
    throw Refused(cannot_copy + error_text(e.code()));
  }
  sync_folder(place.parent_path());
  if (truncate_file(fd.get(), cut) != 0 || sync_file(fd.get()) != 0)
    throw Refused(
        "the ledger's last line has no line ending; a copy is in quarantine/, but the ledger could not be cut back to "
        "its last whole row: " +
        error_text(std::error_code(errno, std::generic_category())));
}

std::optional<std::string> StoreCore::cut_line() const {
  if (!no_line_ending(ledger_)) return std::nullopt;
  return std::string(
      "the ledger's last line has no line ending, as a write cut off partway by a power cut leaves it; it is not a "
      "whole row of the record, and the next write adds the line ending if it is a whole row that follows the one "
      "before, or else moves it into quarantine/ and goes on");
}

std::vector<std::string> StoreCore::mend() {
  {
    auto hold = locked();
    mend_tail(hold);
  }
  return notices();
}

std::vector<std::string> StoreCore::notices() const {
  std::vector<std::string> out;
  if (auto cut = cut_line()) out.push_back(*cut);
  for (auto& line : quarantined()) out.push_back(std::move(line));
  return out;
}

std::vector<std::string> StoreCore::quarantined() const {
  std::optional<FileStatus> st;
  try {
    st = look(quarantine);
  } catch (const std::system_error&) {
  }
  if (!st || is_link_status(*st) || st->type != EntryType::directory) return {};
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(quarantine, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    auto status = it->symlink_status(tec);
    if (tec) continue;
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))
      found.push_back(it->path().lexically_relative(quarantine));
  }
  // Folder by folder, so the oldest subfolder comes first.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const auto& x, const auto& y) { return x.string() < y.string(); });
  });
  std::vector<std::string> lines;
  for (const auto& rel : found) {
    const std::string name = rel.filename().string();
    std::string words;
    if (name.rfind(CUT_PREFIX, 0) == 0)
      words =
          "the ledger's last line, which had no line ending and was not a whole row following the one before; it "
          "was never a row of the record";
    else if (name.size() >= 8 && name.compare(name.size() - 8, 8, TMP_SUFFIX) == 0)
      words = "a note's temporary file, left by a write cut off before it finished; it was never sealed";
    else
      words = "a file the store did not put there";
    lines.push_back("set aside: " + (std::filesystem::path(QUARANTINE_DIR) / rel).generic_string() + ", found " +
                    rel.begin()->string() + ": " + words);
  }
  return lines;
}

std::filesystem::path StoreCore::quarantine_place(const Hold& hold, const std::string& name,
                                                  const QuarantineWords& words) {
  held(hold);
  if (int e = make_folder(quarantine, words.mode); e != 0 && e != EEXIST)
    throw std::system_error(e, std::generic_category(), "cannot make " + quarantine.string());
  std::optional<FileStatus> st = look(quarantine);
  if (!st || is_link_status(*st) || st->type != EntryType::directory) throw Refused(words.not_plain);
  const std::string stamp = stamp_of(clock_now());
  for (int n = 0; n < 1000; ++n) {
    std::filesystem::path folder = quarantine / (n == 0 ? stamp : stamp + "." + std::to_string(n));
    if (int e = make_folder(folder, words.mode); e != 0) {
      if (e == EEXIST) continue;
      throw std::system_error(e, std::generic_category(), "cannot make " + folder.string());
    }
    sync_folder(quarantine);
    std::filesystem::path place = folder / name;
    std::filesystem::create_directories(place.parent_path());
    return place;
  }
  throw Refused(words.taken_before + stamp + words.taken_after);
}

void StoreCore::set_aside(const Hold& hold, const std::string& note_path, const std::filesystem::path& temporary) {
  const std::string in_way = note_path + ": " + temporary.filename().string() +
                             " is in the way in notes/, run verify and move it aside by hand";
  std::optional<FileStatus> st;
  try {
    st = look(temporary);
  } catch (const std::system_error&) {
    throw Refused(in_way);
  }
  if (!st) return;
  if (is_link_status(*st) || st->type != EntryType::regular) throw Refused(in_way);
  const std::filesystem::path place = quarantine_place(hold, std::string(NOTES_DIR) + "/" + note_path + TMP_SUFFIX);
  if (int e = move_entry(temporary, place); e != 0)
    throw Refused(note_path + ": " + temporary.filename().string() +
                  " is in the way in notes/ and could not be moved into quarantine/: " +
                  error_text(std::error_code(e, std::generic_category())));
  sync_folder(place.parent_path());
  sync_folder(temporary.parent_path());
}

}  // namespace seal
