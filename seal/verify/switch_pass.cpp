/*
 * Walks ledger rows in order and carries two rules forward, the namespace in force and the
 * witnesses floor, turning a row that cannot be used into a problem instead of an exception. Rows
 * arrive parsed through rows, or as raw text through scan, read and switch_problems, and each way
 * ends in SwitchPass::row. Order matters, because a row is judged against what the rows before it
 * left. read keeps its own line count and cut-off tail, so its pieces must follow one another
 * without gaps.
 */
#include "seal/verify/switch_pass.h"

#include "seal/ledger/ledger_lines.h"

namespace seal {
namespace {

// The problem codes this pass reports (problem_codes.h holds the whole table).
constexpr const char* BAD_SWITCH_CODE = "BAD_SWITCH";
constexpr const char* WITNESSES_LOWERED_CODE = "WITNESSES_LOWERED";

std::string without_prefix(std::string text, const std::string& prefix) {
  if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  return text;
}

// The row prefix has to go first, since a field prefix is only matched at the start of the text:
// for row 7, "row 7: witnesses: k is 0" comes down to "k is 0".
Problem bad_switch(std::int64_t i, const std::string& field, std::string why) {
  const std::string at = "row " + std::to_string(i);
  why = without_prefix(std::move(why), at + ": ");
  if (why.rfind("namespace: ", 0) == 0)
    why = without_prefix(std::move(why), "namespace: ");
  else
    why = without_prefix(std::move(why), "witnesses: ");
  return Problem{at + ": a switch row the gate cannot use, at the field " + field + ": " + why, i, std::nullopt,
                 BAD_SWITCH_CODE};
}

// A cheap text test that may say yes too often: a quoted key inside a nested value also matches,
// and row then finds no such field and does nothing.
bool holds_switch_key(std::string_view line) {
  return line.find("\"namespace\"") != std::string_view::npos || line.find("\"witnesses\"") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> switch_fields(const Row& row) {
  std::vector<std::string> out;
  if (!row.is_object()) return out;  // an unreadable line comes as null
  for (const char* f : SWITCH_FIELDS)
    if (row.contains(f)) out.emplace_back(f);
  return out;
}

void SwitchPass::row(std::int64_t i, const Row& r) {
  for (const auto& field : switch_fields(r)) {
    if (field == "namespace") {
      // The step works on a copy, so a throw halfway leaves in_force as the last usable row set
      // it.
      std::optional<SealedNamespace> next = in_force;
      try {
        namespace_step(next, i, r);
        in_force = next;
      } catch (const SwitchError& e) {
        problems.push_back(bad_switch(i, e.field, e.what()));
      } catch (const std::exception& e) {
        problems.push_back(bad_switch(i, "namespace", std::string("the namespace cannot be read: ") + e.what()));
      }
    } else {
      std::optional<KFloor> next = floor;
      try {
        WitnessesList list = witnesses_step(next, i, r);
        floor = next;
        if (list.lowered)
          problems.push_back(Problem{"row " + std::to_string(i) + ": the witnesses list here has k " +
                                         std::to_string(list.k) + ", below the k " + std::to_string(list.lowered->k) +
                                         " sealed at row " + std::to_string(list.lowered->row) +
                                         "; the sealed k is a floor, so a lower list is never in force",
                                     i, std::nullopt, WITNESSES_LOWERED_CODE});
      } catch (const SwitchError& e) {
        problems.push_back(bad_switch(i, e.field, e.what()));
      } catch (const std::exception& e) {
        problems.push_back(bad_switch(i, "witnesses", std::string("the list cannot be read: ") + e.what()));
      }
    }
  }
}

SwitchPass& SwitchPass::rows(const std::vector<LedgerLine>& rs, std::int64_t first) {
  for (std::size_t j = 0; j < rs.size(); ++j) row(first + static_cast<std::int64_t>(j), rs[j].json());
  return *this;
}

std::int64_t SwitchPass::scan(std::string_view bytes, std::int64_t first) {
  std::int64_t index = first;
  std::size_t from = 0;
  // The index moves on for a skipped line too, so problems carry true ledger positions; bytes
  // after the last line feed are neither judged nor counted.
  while (true) {
    std::size_t lf = bytes.find('\n', from);
    if (lf == std::string_view::npos) break;
    std::string_view line = bytes.substr(from, lf - from);
    if (holds_switch_key(line)) row(index, LedgerLine::of(line).json());
    ++index;
    from = lf + 1;
  }
  return index - first;
}

void SwitchPass::read(std::string_view piece) {
  std::size_t end = piece.rfind('\n');
  if (end == std::string_view::npos) {
    unfinished_.append(piece);
    return;
  }
  if (!unfinished_.empty()) {
    const std::size_t first = piece.find('\n');
    unfinished_.append(piece.substr(0, first + 1));
    lines_read_ += scan(unfinished_, lines_read_);
    unfinished_.clear();
    piece.remove_prefix(first + 1);
    end = piece.rfind('\n');
  }
  if (end != std::string_view::npos) lines_read_ += scan(piece.substr(0, end + 1), lines_read_);
  unfinished_.assign(piece.substr(end == std::string_view::npos ? 0 : end + 1));
}

Problems switch_problems(const std::filesystem::path& ledger) {
  SwitchPass pass;
  for_each_line(ledger, [&](std::int64_t i, std::string_view line) {
    if (holds_switch_key(line)) pass.row(i, LedgerLine::of(line).json());
    return true;
  });
  return std::move(pass.problems);
}

}  // namespace seal
