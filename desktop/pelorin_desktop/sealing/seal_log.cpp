/*
 * Builds the lines of the seal log, appends them, and reads the log back to tell whether seals
 * finished here before. Rows are turned into text leniently, so a missing or mistyped field never
 * stops a line. In reading, a line counts as evidence unless it is blank or a restart line, and
 * bytes that are not UTF-8 count too. read_log_state turns system errors into a sentence in its
 * result, while append_log raises them.
 */
#include "desktop/pelorin_desktop/sealing/seal_log.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/count_words.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/append_open.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

// A missing field and one that is not text both give the empty string.
std::string log_text_field(const nlohmann::json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// Falls back to "0" for a missing field, a fraction or a text, so "row 0" can stand in a line.
std::string log_integer_field(const nlohmann::json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_number_integer()) return "0";
  return found->dump();
}

std::string note_and_start(const nlohmann::json& row) {
  std::string out;
  const std::string note = log_text_field(row, "note");
  if (!note.empty()) out += ", " + note;
  // Only a text value of after_wipe marks a restarted record; its content is not used. A non-empty
  // wipe_ack then chooses "found wiped" over "found empty".
  const auto after = row.find("after_wipe");
  if (after != row.end() && after->is_string()) {
    const std::string ack = log_text_field(row, "wipe_ack");
    if (!ack.empty()) {
      out += ", the first row of the record started again after it was found wiped; acknowledged: " + ack;
    } else {
      out += ", the first row of the record started again after it was found empty";
    }
  }
  return out;
}

// The text with the white space python's strip() takes off both ends taken off; none when
// it is not UTF-8.
std::optional<std::u32string> trimmed(std::string_view text) {
  std::optional<std::u32string> points = decode_utf8(text);
  if (!points) return std::nullopt;
  std::size_t begin = 0;
  std::size_t end = points->size();
  while (begin < end && is_text_space((*points)[begin])) ++begin;
  while (end > begin && is_text_space((*points)[end - 1])) --end;
  return points->substr(begin, end - begin);
}

// Widens byte by byte, which is right for ASCII only: a byte of 0x80 or more would not become its
// character.
std::u32string points_of(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// Text that cannot be decoded is not blank, so damaged bytes still count as a line that holds
// something.
bool blank_line(std::string_view line) {
  const std::optional<std::u32string> points = trimmed(line);
  return points && points->empty();
}

std::string system_words(const std::system_error& e) { return seal::error_text(e.code()); }

}  // namespace

std::string log_line(const nlohmann::json& row, std::string_view rel) {
  const std::string ts = log_text_field(row, "ts");
  const std::string seq = log_integer_field(row, "seq");
  const std::string by = log_text_field(row, "by");
  // A removal has no size or hash to show. For example, row 4 on a.md by watcher gives "<ts>
  // sealed the removal of a.md, row 4, by watcher", then any note.
  if (log_text_field(row, "kind") == REMOVED_KIND) {
    return ts + " sealed the removal of " + std::string(rel) + ", row " + seq + ", by " + by + note_and_start(row) +
           "\n";
  }
  const auto size = row.find("size");
  const std::int64_t bytes = size != row.end() && size->is_number_integer() ? size->get<std::int64_t>() : 0;
  // The first 16 characters of the hash are shown; a missing hash gives an empty text, which
  // substr from 0 accepts.
  return ts + " sealed " + std::string(rel) + ", row " + seq + ", " + bytes_text(bytes) + ", sha256 " +
         log_text_field(row, "sha256").substr(0, 16) + ", by " + by + note_and_start(row) + "\n";
}

// is_restart_line recognises this line by the same two constants, so the shape here and the test
// there must change together.
std::string restart_line(std::string_view ts, std::string_view folder) {
  return std::string(ts) + " " + std::string(RESTART_BEFORE) + "quarantine/" + std::string(folder) + "/" +
         std::string(RESTART_AFTER) + "\n";
}

bool is_restart_line(std::string_view line) {
  const std::optional<std::u32string> points = trimmed(line);
  if (!points) return false;
  // The first blank ends the time, so the time must hold no blank itself; a line of one word is no
  // restart line.
  const std::size_t blank_at = points->find(U' ');
  if (blank_at == std::u32string::npos) return false;
  const std::u32string rest = points->substr(blank_at + 1);
  const std::u32string before = points_of(RESTART_BEFORE);
  const std::u32string after = points_of(RESTART_AFTER);
  // Only the two ends are compared; the quarantine folder's name between them may be anything.
  return rest.size() >= before.size() && rest.compare(0, before.size(), before) == 0 && rest.size() >= after.size() &&
         rest.compare(rest.size() - after.size(), after.size(), after) == 0;
}

namespace {

bool line_holds(std::string_view line) { return !blank_line(line) && !is_restart_line(line); }

// Bytes of the log read at a time, and the longest line looked at whole: a blank line or a
// restart line is far shorter, so a longer one holds something.
constexpr std::size_t LOG_PIECE = std::size_t{1} << 16;

// Whether the log read from fd holds a line of its own, read a piece at a time up to the first
// such line: the log grows by a line for every seal, and is never held whole.
bool stream_holds_lines(int fd) {
  std::string pending;
  for (;;) {
    const std::string piece = seal::read_at_most(fd, LOG_PIECE);
    // At the end of the file, what is left is a last line without its line feed, and it is judged
    // like the others.
    if (piece.empty()) return !pending.empty() && line_holds(pending);
    pending += piece;
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (line_holds(std::string_view(pending).substr(start, end - start))) return true;
    }
    // Drops the lines already judged and keeps the unfinished one, so a line or a character split
    // between two pieces is judged only when whole.
    pending.erase(0, start);
    // Also bounds the memory: at most 65536 bytes are carried over, so with the next piece pending
    // stays within 131072.
    if (pending.size() > LOG_PIECE) return true;
  }
}

}  // namespace

// Works on bytes already in memory, without the length limit of stream_holds_lines. In "\n  \nabc"
// the first two lines are blank and the third, though it has no line feed, gives true.
bool log_holds_lines(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (line_holds(bytes.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

LogState read_log_state(const std::filesystem::path& root) {
  const std::filesystem::path path = root / LOG_FILE;
  LogState state;
  try {
    const std::optional<seal::FileStatus> status = seal::look(path);
    // A missing log is no problem: the state stays without a sentence and without lines.
    if (!status) return state;
    if (seal::is_link_status(*status) || status->type != seal::EntryType::regular) {
      state.problem = std::string(LOG_IN_THE_WAY);
      return state;
    }
    seal::UniqueFd fd = seal::open_to_read_if_there(path);
    // The log may vanish between the look and the open; that counts as missing too.
    if (!fd) return state;
    // The open file is checked again, since the name may have come to show something else after
    // the look.
    if (seal::status_of(fd.get()).type != seal::EntryType::regular) {
      state.problem = std::string(LOG_IN_THE_WAY);
      return state;
    }
    state.holds_lines = stream_holds_lines(fd.get());
  } catch (const std::system_error& e) {
    // The open met a link where the look had seen none, so this is the same case as a link found
    // at once.
    if (e.code() == std::errc::too_many_symbolic_link_levels) {
      state.problem = std::string(LOG_IN_THE_WAY);
    } else {
      state.problem = std::string(LOG_UNREADABLE) + system_words(e);
    }
  }
  return state;
}

void append_log(const std::filesystem::path& root, std::string_view line) {
  const std::filesystem::path path = root / LOG_FILE;
  try {
    seal::UniqueFd fd = seal::open_to_append(path);
    if (seal::status_of(fd.get()).type != seal::EntryType::regular) system_failure(std::string(LOG_IN_THE_WAY));
    seal::write_all(fd.get(), line);
    // The close is checked because a failed write may be reported only there.
    fd.close_checked();
  } catch (const std::system_error& e) {
    // Looks again only to choose the better sentence; if this look fails too, the first error is
    // the one reported.
    const std::optional<seal::FileStatus> status = [&]() -> std::optional<seal::FileStatus> {
      try {
        return seal::look(path);
      } catch (const std::system_error&) {
        return std::nullopt;
      }
    }();
    if (status && (seal::is_link_status(*status) || status->type != seal::EntryType::regular)) {
      system_failure(std::string(LOG_IN_THE_WAY));
    }
    system_failure("seal_log.txt could not be appended to: " + system_words(e));
  }
}

}  // namespace desktop
