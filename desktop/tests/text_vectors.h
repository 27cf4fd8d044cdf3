#pragma once
// The expected answers text_vectors.py worked out with python3, read from data/.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace desktop::testing {

inline const nlohmann::json& text_vectors() {
  static const nlohmann::json vectors = [] {
    std::ifstream in(std::string(DESKTOP_TEST_SOURCE_DIR) + "/data/text_vectors.json");
    std::stringstream all;
    all << in.rdbuf();
    return nlohmann::json::parse(all.str());
  }();
  return vectors;
}

}  // namespace desktop::testing
