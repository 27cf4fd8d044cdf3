#pragma once
// What a check found, as the lists the tests compare: each problem's printed line, or its code.
#include <string>
#include <vector>

#include "seal/public/values/problem.h"

namespace seal::testing {

inline std::vector<std::string> lines_in(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(p.line());
  return out;
}

inline std::vector<std::string> codes_in(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(p.code);
  return out;
}

}  // namespace seal::testing
