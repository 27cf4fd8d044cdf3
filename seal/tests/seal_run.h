#pragma once
// The seal program's logic run in-process, as a person would type the words.
#include <sstream>
#include <string>
#include <vector>

#include "seal/cli/seal_main.h"

namespace seal::testing {

struct Ran {
  int code;
  std::string out, err;
};

inline Ran seal_run(const std::vector<std::string>& words, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = cli::run_seal(words, in, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace seal::testing
