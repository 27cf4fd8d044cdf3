#pragma once
// The known answers of log_vectors.py, read from its kept output log_vectors.txt: one
// "label: value" per line.
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace witness::testing {

inline std::string log_vector(std::string_view label) {
  std::ifstream in(std::string(WITNESS_TEST_SOURCE_DIR) + "/log_vectors.txt");
  const std::string prefix = std::string(label) + ": ";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  throw std::logic_error("no known answer labelled " + std::string(label));
}

}  // namespace witness::testing
