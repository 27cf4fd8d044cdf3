/*
 * Copies the library's internal table of problem codes, row by row in its order, into the public
 * type.
 */
#include "seal/public/problem_table.h"

#include "seal/core/problem_codes.h"

namespace seal {

std::vector<ProblemCodeRule> problem_code_table() {
  std::vector<ProblemCodeRule> out;
  for (const ProblemCode& row : problem_codes())
    out.push_back(ProblemCodeRule{.number = row.number, .code = row.code, .rule = row.rule});
  return out;
}

}  // namespace seal
