/*
 * Appends the gate's decisions to a chained log, one row a line, and reads the tips of that log
 * and of the ledger back from their ends. An append takes the lock, gets the last row through
 * tip_row, derives the new row's seq, prev and earliest ts from it, and computes the chain once
 * the other fields are set. The readers of last rows share detail::last_line, which walks
 * backwards, so their cost follows the length of the last line and not of the file. No state is
 * kept between calls: each one opens the file again and works from what it finds there.
 */
#include "seal/gate/decision_log.h"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "seal/core/quoted.h"
#include "seal/core/utf8.h"
#include "seal/evidence/checkpoint_file.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/random_source.h"
#include "seal/store/file_lock.h"

namespace seal {
namespace {

// The white space a name is split on: what Unicode calls white space, with the separators
// between records and lines.
bool white(std::int32_t cp) {
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F) || cp == 0x85 || cp == 0xA0 ||
      cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
      cp == 0x3000)
    return true;
  return false;
}

// Two digits a byte, high half first: 0x0A gives "0a". The loop variable is unsigned so that a
// byte of 0x80 or more still shifts to an index from 8 to 15.
std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string system_words(const std::system_error& e) { return error_text(e.code()); }

}  // namespace

// Works in one pass over code points. "  Pay \t Bill " becomes "pay bill" and counts 8 characters,
// the joining space included. A missing name is allowed and gives "", while a name of nothing but
// white space is refused.
std::string normal_action(const std::optional<std::string>& name) {
  if (!name) return "";
  if (!is_strict_utf8(*name)) throw Refused("the action must be a name as text, not " + seal::quoted(*name));
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  std::size_t i = 0;
  while (i < name->size()) {
    const std::int32_t cp = next_code_point(*name, i);
    if (white(cp)) {
      // The space is only remembered here and written when another character follows, so trailing
      // white space leaves nothing behind. While out is still empty nothing is remembered, which
      // trims the front.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      ++characters;
      pending_space = false;
    }
    append_utf8(out, static_cast<std::uint32_t>(utf8proc_tolower(cp)));
    ++characters;
  }
  if (out.empty()) throw Refused("the action name is empty once its spaces are taken away; name the action");
  // The limit is on code points after the trimming, not on bytes: 1000 pass and 1001 are refused,
  // however many bytes each takes in UTF-8.
  if (characters > ACTION_MAX)
    throw Refused("the action name is " + std::to_string(characters) +
                  " characters, more than the 1000 a decision row takes; name the action shortly");
  return out;
}

std::filesystem::path usable_folder(const std::optional<std::filesystem::path>& decisions,
                                    const std::optional<std::filesystem::path>& store_root,
                                    const std::optional<std::filesystem::path>& pins,
                                    const std::optional<std::filesystem::path>& receipts) {
  if (!decisions)
    throw Refused(
        "the gate needs the decisions folder named (--decisions DIR), where it writes what it decided; it never picks "
        "one itself and never reads one from the environment");
  if (decisions->empty()) throw Refused("the decisions folder is an empty path; name the folder");
  const std::pair<const std::optional<std::filesystem::path>*, const char*> places[] = {
      {&store_root, "the store root"}, {&pins, "the pins folder"}, {&receipts, "the receipts folder"}};
  for (const auto& [place, what] : places) {
    // A place that was not given, or given as an empty path, has nothing to compare with and puts
    // no limit on the decisions folder.
    if (!*place || (*place)->empty()) continue;
    if (inside(*decisions, **place))
      throw Refused("the decisions folder " + decisions->string() + " is inside " + what + " " + (*place)->string() +
                    "; the gate never writes there, so keep the decisions elsewhere");
  }
  // With ec passed, a failing status call does not throw; a path whose status cannot be read ends
  // in one of the two refusals below.
  std::error_code ec;
  const auto status = std::filesystem::status(*decisions, ec);
  if (!std::filesystem::exists(status))
    throw Refused("there is no decisions folder at " + decisions->string() + "; make it first, the gate never does");
  if (!std::filesystem::is_directory(status))
    throw Refused("the decisions folder " + decisions->string() + " is not a folder");
  return *decisions;
}

namespace detail {

// Reads blocks of up to 4096 bytes from the end until a line feed turns up before the final byte.
// For "a\nb\n" the final line feed is skipped, the one at index 1 is found, and "b\n" is returned.
// A file with no earlier line feed is itself the last line. A returned line holds at least one
// byte.
std::optional<std::string> last_line(int fd, std::int64_t size) {
  if (size <= 0) return std::nullopt;
  constexpr std::int64_t STEP = 4096;
  constexpr std::int64_t MOST = static_cast<std::int64_t>(MAX_ROW_BYTES) + 2;
  std::string tail;  // the bytes read back so far, in file order
  std::int64_t at = size;
  while (at > 0) {
    const std::int64_t take = std::min(STEP, at);
    at -= take;
    std::string block = read_exactly(fd, at, static_cast<std::size_t>(take));
    // Look for a line feed before the file's final byte.
    const std::size_t searchable = tail.empty() ? block.size() - 1 : block.size();
    const std::size_t lf = searchable == 0 ? std::string::npos : block.rfind('\n', searchable - 1);
    if (lf != std::string::npos) {
      std::string out = block.substr(lf + 1);
      out += tail;
      if (static_cast<std::int64_t>(out.size()) > MOST) throw Refused("a last line longer than 1048576 bytes");
      return out;
    }
    block += tail;
    tail = std::move(block);
    // Checked after each block, so a huge file without line feeds is given up soon after MOST
    // bytes instead of being read into memory whole.
    if (static_cast<std::int64_t>(tail.size()) > MOST) throw Refused("a last line longer than 1048576 bytes");
  }
  return tail;
}

std::optional<Row> fixed_row(std::string_view line) {
  // parse_line_body passes over trailing line endings when it judges the fixed form, so a line
  // that still carries one has to be turned away before it.
  if (line.empty() || line.back() == '\r' || line.back() == '\n') return std::nullopt;
  LineRead read = parse_line_body(line);
  if (read.placeholder() || !read.fixed) return std::nullopt;
  return std::move(read.row);
}

}  // namespace detail

LedgerTip ledger_tip(const std::filesystem::path& ledger) {
  const std::optional<FileStatus> seen = look(ledger);
  if (!seen) return {GENESIS, 0};
  if (redirects(ledger, &*seen)) return {"unreadable", 0};
  UniqueFd fd;
  try {
    fd = open_to_read(ledger);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::too_many_symbolic_link_levels) return {"unreadable", 0};
    // The file can vanish between the look and the open; that counts as a missing ledger, just as
    // if look had found nothing.
    if (e.code() == std::errc::no_such_file_or_directory) return {GENESIS, 0};
    throw;
  }
  const FileStatus status = status_of(fd.get());
  const auto size = static_cast<std::int64_t>(status.size);
  // The type is asked of the open descriptor, so it is the type of the very file that is read,
  // even if the name was given to another one since the look.
  if (status.type != EntryType::regular) return {"unreadable", size};
  std::optional<std::string> line;
  try {
    line = detail::last_line(fd.get(), size);
  } catch (const Refused&) {
    return {"unreadable", size};
  }
  if (!line) return {GENESIS, 0};
  // The common last row, in the fixed form, is read in place; any other line as before.
  std::string_view body = *line;
  // Only the line feed is taken off. A line ending in "\r\n" keeps its "\r", which read_fixed_row
  // does not accept, and goes on to the general reader below. A last line without a line feed is
  // read too, unlike in tip_row.
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (const std::optional<RowView> fixed = read_fixed_row(body)) {
    const FieldView& chain = (*fixed)[Field::chain];
    if (!chain.is_text()) return {"unreadable", size};
    return {chain.text(), size};
  }
  const LineRead read = parse_line_body(*line);
  if (read.placeholder()) return {"unreadable", size};
  const auto chain = read.row.find("chain");
  if (chain == read.row.end() || !chain->is_string()) return {"unreadable", size};
  return {chain->get<std::string>(), size};
}

namespace {

// The log's last row, as the append chains onto it; none for an empty log. Refused with the
// append's sentences.
std::optional<Row> tip_row(int fd, std::int64_t size) {
  std::optional<std::string> line;
  try {
    line = detail::last_line(fd, size);
  } catch (const Refused&) {
    throw Refused(
        "the decision log ends in a last line longer than 1048576 bytes, so no row can be chained onto it; run "
        "decisions verify");
  }
  if (!line) return std::nullopt;
  // A row appended after an unfinished line would run together with it into one unreadable line,
  // so the append stops here. back() has a byte to read because last_line never returns an empty
  // line.
  if (line->back() != '\n')
    throw Refused("the decision log ends in part of a row, so no row can be chained onto it; run decisions verify");
  line->pop_back();
  std::optional<Row> row = detail::fixed_row(*line);
  if (row) {
    const auto chain = row->find("chain");
    const auto seq = row->find("seq");
    // Callers read chain and seq from the returned row without checking them again, so both must
    // be proved here. The first row has seq 1, hence the lower bound.
    if (chain != row->end() && chain->is_string() && seq != row->end() && whole(*seq) && seq->get<std::int64_t>() >= 1)
      return row;
  }
  throw Refused(
      "the decision log's last row is not one this code wrote, so no row can be chained onto it; run decisions "
      "verify");
}

std::int64_t size_of(int fd) {
  std::int64_t size = 0;
  if (int e = size_of_open_file(fd, size); e != 0) throw std::system_error(e, std::generic_category(), "size");
  return size;
}

}  // namespace

Appended append_at(const std::filesystem::path& folder, const Json& fields, const Clock& clock) {
  const std::filesystem::path log = folder / LOG_FILE;
  try {
    // The time is taken before the wait for the lock, so another append may meanwhile have written
    // a row with a later ts; the comparison with the tip below deals with that.
    const Moment now = clock ? clock() : utc_now();
    const std::optional<FileStatus> seen = look(log);
    if (seen && (seen->type == EntryType::symlink || redirects(log, &*seen)))
      throw Refused("decisions.jsonl is a link; the gate never writes through one");
    const bool existed = seen.has_value();
    // Held from before the tip is read until the new row is synced. Without it two appends could
    // read the same tip and write two rows with the same seq and prev.
    FileLock lock = exclusive(folder / DECISIONS_LOCK_FILE, LockOptions{.timeout = DECISIONS_LOCK_SECONDS});
    UniqueFd fd;
    try {
      fd = open_to_append(log, 0644);
    } catch (const std::system_error& e) {
      if (e.code() == std::errc::too_many_symbolic_link_levels)
        throw Refused("decisions.jsonl is a link; the gate never writes through one");
      throw;
    }
    if (status_of(fd.get()).type != EntryType::regular)
      throw Refused("decisions.jsonl is not a plain file, so no row is written to it");
    // The length before the write is also the offset handed back, since the new row starts where
    // the log ended.
    const std::int64_t size = size_of(fd.get());
    const std::optional<Row> tip = tip_row(fd.get(), size);

    Row row = fields;
    std::string ts = format_ts(now);
    if (tip) {
      const auto before = tip->find("ts");
      // Keeps ts from going backwards along the log. If the tip says 10:00:05 and the clock
      // 10:00:03, the row gets ts 10:00:05 and keeps 10:00:03 as claimed_ts. An equal time changes
      // nothing.
      if (before != tip->end() && valid_ts(*before) && ts < before->get<std::string>()) {
        row["claimed_ts"] = ts;
        ts = before->get<std::string>();
      }
    }
    row["ts"] = ts;
    row["nonce"] = hex_of(secure_random_bytes(16));
    row["seq"] = tip ? (*tip)["seq"].get<std::int64_t>() + 1 : 1;
    row["prev"] = tip ? (*tip)["chain"].get<std::string>() : GENESIS;
    // Any chain among the caller's fields is dropped first. The chain must be computed last: a
    // field changed after it would make row_at reject the row.
    row.erase("chain");
    row["chain"] = chain_of(row);
    std::string line = canonical(row);
    line.push_back('\n');
    if (IoResult r = write_every_byte(fd.get(), line.data(), line.size()); r.error != 0)
      throw std::system_error(r.error, std::generic_category(), "write");
    if (int e = sync_file(fd.get()); e != 0) throw std::system_error(e, std::generic_category(), "sync");
    fd.close_checked();
    // A new file's name lives in the folder, so the folder is synced as well; otherwise a crash
    // could lose the name although the row's bytes were synced.
    if (!existed) sync_folder(folder);
    lock.release();
    return {std::move(row), size};
  } catch (const std::system_error& e) {
    // This clause has to stand before the one for std::exception, which would otherwise take
    // system errors too and word them with what().
    throw NotWritten("the decision could not be written to " + log.string() + ": " + system_words(e));
  } catch (const std::exception& e) {
    throw NotWritten("the decision could not be written to " + log.string() + ": " + e.what());
  }
}

Row append(const std::filesystem::path& folder, const Json& fields, const Clock& clock) {
  return append_at(folder, fields, clock).row;
}

std::optional<Row> row_at(const std::filesystem::path& log, std::int64_t offset) {
  if (offset < 0 || log.empty()) return std::nullopt;
  try {
    UniqueFd fd = open_to_read(log);
    const FileStatus status = status_of(fd.get());
    if (status.type != EntryType::regular) return std::nullopt;
    const auto size = static_cast<std::int64_t>(status.size);
    if (offset >= size) return std::nullopt;
    // The byte before the offset must end a line, so an offset pointing into the middle of a row
    // gives none.
    if (offset > 0 && read_exactly(fd.get(), offset - 1, 1) != "\n") return std::nullopt;
    // Bounds the read to one row of the greatest length with its ending, or to what is left of the
    // file if that is less.
    const auto most = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, MAX_ROW_BYTES + 2));
    const std::string bytes = read_exactly(fd.get(), offset, most);
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string::npos) return std::nullopt;
    std::optional<Row> row = detail::fixed_row(std::string_view(bytes).substr(0, lf));
    if (!row) return std::nullopt;
    const auto prev = row->find("prev");
    const auto chain = row->find("chain");
    if (prev == row->end() || !prev->is_string() || chain == row->end() || !chain->is_string()) return std::nullopt;
    if (chain_of(*row) != chain->get<std::string>()) return std::nullopt;
    if (offset == 0) {
      if (*prev != GENESIS) return std::nullopt;
      return row;
    }
    // Passing the offset as the size makes last_line treat the bytes before this row as the whole
    // file. With a first row of 300 bytes and offset 300 it returns bytes 0 to 299, the row that
    // prev must match.
    std::optional<std::string> before = detail::last_line(fd.get(), offset);
    if (!before || before->size() < 1 || before->back() != '\n') return std::nullopt;
    before->pop_back();
    if (!before->empty() && before->back() == '\r') return std::nullopt;
    // The row before may be in any readable form, as only its chain is compared with prev; that
    // chain is not computed again here.
    const LineRead read = parse_line_body(*before);
    if (read.placeholder()) return std::nullopt;
    const auto before_chain = read.row.find("chain");
    if (before_chain == read.row.end() || !before_chain->is_string() || *before_chain != *prev) return std::nullopt;
    return row;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

UniqueFd open_log(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) throw Refused("there is no decisions folder at " + folder.string());
  const std::filesystem::path log = folder / LOG_FILE;
  const std::optional<FileStatus> seen = look(log);
  // A missing log is not an error: the empty descriptor tells the caller so, and read_log turns it
  // into an empty text.
  if (!seen) return UniqueFd();
  if (seen->type == EntryType::symlink || redirects(log, &*seen))
    throw Refused(log.string() + " is a link; decisions verify never reads through one");
  UniqueFd fd;
  try {
    fd = open_to_read(log);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::too_many_symbolic_link_levels)
      throw Refused(log.string() + " is a link; decisions verify never reads through one");
    throw;
  }
  if (status_of(fd.get()).type != EntryType::regular)
    throw Refused(log.string() + " is not a plain file, so decisions verify never reads it");
  return fd;
}

std::string read_log(const std::filesystem::path& folder) {
  const UniqueFd fd = open_log(folder);
  return fd ? read_whole(fd.get()) : std::string();
}

DecisionTip tip_of_log(const std::filesystem::path& folder) {
  const std::filesystem::path log = folder / LOG_FILE;
  const std::optional<FileStatus> seen = look(log);
  if (!seen) return {};
  if (seen->type == EntryType::symlink || redirects(log, &*seen))
    throw Refused(log.string() + " is a link, so the decision log's tip was not sealed");
  UniqueFd fd;
  try {
    fd = open_to_read(log);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::too_many_symbolic_link_levels)
      throw Refused(log.string() + " is a link, so the decision log's tip was not sealed");
    if (e.code() == std::errc::no_such_file_or_directory) return {};
    throw;
  }
  if (status_of(fd.get()).type != EntryType::regular)
    throw Refused(log.string() + " is not a plain file, so the decision log's tip was not sealed");
  // No lock is taken here, so the size is read once and used for both the search and the result.
  // Rows appended later stay out of the tip, and bytes, chain and seq describe the same stretch of
  // the log.
  const std::int64_t size = size_of(fd.get());
  std::optional<Row> tip;
  try {
    tip = tip_row(fd.get(), size);
  } catch (const Refused& e) {
    throw Refused(std::string(e.what()) + ", so the decision log's tip was not sealed");
  }
  if (!tip) return {};
  return {size, (*tip)["chain"].get<std::string>(), (*tip)["seq"].get<std::int64_t>()};
}

std::string tip_path(std::int64_t seq) {
  std::string digits = std::to_string(seq);
  // Seq 42 gives "_decisions/tip-000000000042.json". The test keeps the unsigned subtraction from
  // wrapping round; a longer number is written in full.
  if (digits.size() < 12) digits.insert(0, 12 - digits.size(), '0');
  return std::string(TIP_FOLDER) + "/tip-" + digits + ".json";
}

std::string tip_bytes(const DecisionTip& tip) {
  return canonical(Json{{"bytes", tip.bytes}, {"chain", tip.chain}, {"seq", tip.seq}});
}

}  // namespace seal
