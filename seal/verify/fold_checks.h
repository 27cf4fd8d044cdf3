#pragma once
// Reading `folds.jsonl` and the checks verify runs over it: each fold readable and typed,
// chained to the one before, one per day, equal to the fold worked out again from the
// ledger, no day with rows left unfolded before the newest folded day, and every line in
// the fixed text form the runner writes.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/problem.h"
#include "seal/store/day_folds.h"

namespace seal {

// Every line of folds.jsonl, in file order (the place in the list is the fold's number). No
// file: no lines. A link that leads nowhere, or a file that cannot be opened: one line that
// does not read. A line that is not a JSON object, nests too deeply or holds text with no
// UTF-8 form does not read; every other line reads as its record, whatever its members.
std::vector<FoldLine> read_folds(const std::filesystem::path& path);
// The same over the file's bytes.
std::vector<FoldLine> parse_folds(std::string_view bytes);

// For a complete fold, the reasons naming each field of the wrong type, in field order;
// empty when all are right. Never fails: a missing field is judged as null.
std::vector<std::string> fold_type_problems(const nlohmann::json& fold);

// The fold checks over the lines in file order, against a day grouping of the ledger's
// rows. A grouping resumed from a checkpoint may throw its own failure when it cannot
// finish a day; that passes to the caller.
Problems fold_problems(const std::vector<FoldLine>& folds, const DayGrouping& days);

// FOLD_FORM for each line that reads as a JSON object but is not exactly its store text
// form and one LF. Lines that do not read are left to FOLD_UNREADABLE; a missing or
// unopenable file gives none.
Problems fold_odd_lines(const std::filesystem::path& path);
Problems fold_odd_lines_of(std::string_view bytes);

}  // namespace seal
