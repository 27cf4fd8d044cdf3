#include "seal/verify/fold_checks.h"

#include <optional>
#include <set>
#include <system_error>

#include "seal/core/plural.h"
#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"
#include "seal/platform/line_reader.h"
#include "seal/platform/link_safety.h"
#include "seal/tree/hash_tree.h"

namespace seal {
namespace {

// The file's lines: split at LF, the last possibly without one.
std::vector<std::string_view> lines_of(std::string_view bytes, std::vector<bool>* ends_in_lf = nullptr) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    lines.push_back(bytes.substr(start, end - start));
    if (ends_in_lf) ends_in_lf->push_back(lf != std::string_view::npos);
    start = end + 1;
  }
  return lines;
}

// The file's lines, to f one at a time, each as the ledger's line reader takes it (none for a
// line longer than any row, which is passed over without being kept), with whether it ends
// in a LF; false when it is not a plain file. A pipe or a device at the name is never waited
// on: the open and the reads never block, and only a plain file is read.
template <class F>
bool each_line(const std::filesystem::path& path, F&& f) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);  // a link is read where it leads
  if (ec) return false;
  try {
    UniqueFd fd = open_to_read(file);
    if (status_of(fd.get()).type != EntryType::regular) return false;
    LineReader lines(fd.get(), MAX_ROW_BYTES);
    while (const std::optional<LineReader::Line> line = lines.next())
      f(line->too_long ? std::nullopt : std::optional<std::string_view>(line->bytes), line->ends_in_lf);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// A line as a fold record: none when the ledger's own line reader takes it for a placeholder
// (not JSON, nested too deeply, text with no UTF-8 form) or it is too long to be read.
FoldLine fold_record(std::optional<std::string_view> line) {
  if (!line) return std::nullopt;
  LineRead read = parse_line_body(*line);
  if (read.placeholder()) return std::nullopt;
  return std::move(read.row);
}

bool whole_number(const nlohmann::json& v) {
  return v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() >= 0);
}

bool whole_or_null(const nlohmann::json& v) { return v.is_null() || whole_number(v); }

Problem fold_problem(std::size_t i, std::string what, const char* code) {
  Problem p;
  p.message = "fold " + std::to_string(i) + ": " + std::move(what);
  p.code = code;
  return p;
}

bool complete(const nlohmann::json& fold) {
  if (!fold.is_object()) return false;
  for (std::string_view field : FOLD_FIELDS)
    if (!fold.contains(field)) return false;
  return true;
}

nlohmann::json optional_index(const std::optional<std::int64_t>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace

std::vector<FoldLine> parse_folds(std::string_view bytes) {
  std::vector<FoldLine> records;
  for (std::string_view line : lines_of(bytes)) records.push_back(fold_record(line));
  return records;
}

std::vector<FoldLine> read_folds(const std::filesystem::path& path) {
  const std::vector<FoldLine> unreadable_file(1);  // one line that does not read
  std::error_code ec;
  const auto link = std::filesystem::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return unreadable_file;
  if (!std::filesystem::exists(link)) return {};
  if (std::filesystem::is_symlink(link) && !std::filesystem::exists(path, ec)) return unreadable_file;
  std::vector<FoldLine> records;
  if (!each_line(path, [&](std::optional<std::string_view> line, bool) { records.push_back(fold_record(line)); }))
    return unreadable_file;
  return records;
}

std::vector<std::string> fold_type_problems(const nlohmann::json& fold) {
  // Meant for a complete fold; a missing field (or a record that is no object) reads as null
  // rather than failing.
  static const nlohmann::json missing;
  auto field = [&](const char* name) -> const nlohmann::json& {
    if (!fold.is_object()) return missing;
    const auto it = fold.find(name);
    return it == fold.end() ? missing : *it;
  };
  std::vector<std::string> reasons;
  if (!real_day(field("day"))) reasons.push_back("day is not a real date as YYYY-MM-DD");
  if (!whole_or_null(field("first"))) reasons.push_back("first is not a whole number 0 or more, or null");
  if (!whole_or_null(field("last"))) reasons.push_back("last is not a whole number 0 or more, or null");
  if (!whole_number(field("count"))) reasons.push_back("count is not a whole number 0 or more");
  if (!is_hex64(field("digest"))) reasons.push_back("digest is not 64 lowercase hex characters");
  if (!field("prev").is_string()) reasons.push_back("prev is not text");
  if (!field("chain").is_string()) reasons.push_back("chain is not text");
  return reasons;
}

Problems fold_problems(const std::vector<FoldLine>& folds, const DayGrouping& days) {
  Problems problems;
  std::optional<nlohmann::json> expected_prev = nlohmann::json(GENESIS);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < folds.size(); ++i) {
    const FoldLine& line = folds[i];
    const bool whole = line && complete(*line);
    const std::vector<std::string> reasons = whole ? fold_type_problems(*line) : std::vector<std::string>{};
    if (!whole || !reasons.empty()) {
      std::string what = "not a readable fold";
      for (std::size_t r = 0; r < reasons.size(); ++r) what += (r == 0 ? ", " : "; ") + reasons[r];
      problems.push_back(fold_problem(i, what, codes::FOLD_UNREADABLE));
      if (line && line->is_object() && line->contains("chain"))
        expected_prev = (*line)["chain"];
      else
        expected_prev.reset();
      continue;
    }
    const nlohmann::json& fold = *line;
    if (expected_prev && fold["prev"] != *expected_prev)
      problems.push_back(fold_problem(i,
                                      i == 0 ? "fold chain broken, the first fold's prev is not the genesis value"
                                             : "fold chain broken, prev does not match fold " + std::to_string(i - 1),
                                      codes::FOLD_CHAIN_BROKEN));
    if (fold_chain(fold) != fold["chain"].get<std::string>())
      problems.push_back(fold_problem(i, "chain value does not match its contents", codes::FOLD_CHAIN_VALUE));
    expected_prev = fold["chain"];

    const std::string day = fold["day"].get<std::string>();
    if (!seen.insert(day).second)
      problems.push_back(fold_problem(i, "day " + day + " is folded twice", codes::FOLD_TWICE));

    const FoldBody body = days.body(day);
    if (fold["first"] != optional_index(body.first) || fold["last"] != optional_index(body.last) ||
        fold["count"] != body.count || fold["digest"] != body.digest)
      problems.push_back(fold_problem(i, "fold for " + day + " does not match the ledger", codes::FOLD_MISMATCH));
  }
  if (!seen.empty()) {
    const std::string& newest = *seen.rbegin();
    for (const std::string& day : days.days()) {
      if (day >= newest) break;
      if (seen.count(day) != 0) continue;
      Problem p;
      p.message =
          "day " + day + " has " + plural(days.count(day), "row") + " but no fold, though " + newest + " is folded";
      p.code = codes::FOLD_MISSING;
      problems.push_back(std::move(p));
    }
  }
  return problems;
}

namespace {

void odd_line(Problems& problems, std::size_t i, std::optional<std::string_view> line, bool ends_in_lf) {
  if (!line) return;  // too long to be read: left to the readability check
  const LineRead read = parse_line_body(*line);
  if (read.placeholder()) return;  // left to the readability check
  const bool carriage_return = !line->empty() && line->back() == '\r';
  if (!ends_in_lf || !read.fixed || carriage_return)
    problems.push_back(fold_problem(i, "not written in the fixed text form the witness writes", codes::FOLD_FORM));
}

}  // namespace

Problems fold_odd_lines_of(std::string_view bytes) {
  Problems problems;
  std::vector<bool> ends_in_lf;
  const auto lines = lines_of(bytes, &ends_in_lf);
  for (std::size_t i = 0; i < lines.size(); ++i) odd_line(problems, i, lines[i], ends_in_lf[i]);
  return problems;
}

Problems fold_odd_lines(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  Problems problems;
  std::size_t i = 0;
  each_line(path,
            [&](std::optional<std::string_view> line, bool ends_in_lf) { odd_line(problems, i++, line, ends_in_lf); });
  return problems;
}

}  // namespace seal
