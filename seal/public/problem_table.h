#pragma once
// The library's table of problem codes: every code a check can report, in its fixed order,
// each with the rule it names. A code never changes meaning, so a program that explains the
// codes to people (a help page, a document of codes) reads them from here.
#include <string_view>
#include <vector>

namespace seal {

struct ProblemCodeRule {
  int number = 0;         // its place in the table, from 1
  std::string_view code;  // such as "CHAIN_BROKEN"
  std::string_view rule;  // what it names, in words
};

// The whole table, in its order, UNNAMED last.
std::vector<ProblemCodeRule> problem_code_table();

}  // namespace seal
