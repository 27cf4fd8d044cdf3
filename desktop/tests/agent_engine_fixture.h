#pragma once
// A set-up engine folder in a home folder of the test's own: engine.json sealed as setup's
// first row, the starting rules file and memory index sealed as setup's, as setup leaves them.
// The program run with HOME set to that home finds this folder as its engine folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "program_run.h"

namespace desktop::testing {

class AgentEngineTest : public ::testing::Test {
 protected:
  static constexpr const char* STARTING_RULES = "{\n  \"v\": 1,\n  \"rules\": []\n}\n";
  static constexpr const char* STARTING_INDEX = "# Memory index\n\nByte cap: 8000 bytes.\n\n## Facts\n\n(none yet)\n";

  void SetUp() override {
    std::filesystem::create_directories(root() / "sealed");
    put("engine.json", R"({"v": 1, "person": "Ana", "agent": "Bo", "namespace": "pelorin-0123456789abcdef"})");
    put("seal_setup.pending", "");
    ASSERT_EQ(helper({"seal", root().string(), "engine.json", "--by", "setup", "--setup"}).exit_code, 0);
    std::filesystem::remove(root() / "seal_setup.pending");
    std::filesystem::create_directories(root() / "rules");
    seal_now(engine(), "rules/rules.json", std::string(STARTING_RULES), "setup");
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/INDEX.md", STARTING_INDEX}}, "setup", {.note = "the engine folder set up"});
  }

  std::filesystem::path root() const { return home.path() / ".local" / "share" / "pelorin"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  std::filesystem::path ring() const {
    return home.path() / ".local" / "share" / "pelorin-state" / "agent_checks.ring";
  }

  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << bytes;
  }
  std::string read(const std::string& rel) const { return read_path(root() / rel); }
  static std::string read_path(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Every row of the ledger, oldest first.
  std::vector<nlohmann::json> rows() const {
    std::vector<nlohmann::json> out;
    for (const std::string& line : lines_of(read("sealed/ledger.jsonl"))) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  ChildResult helper(const std::vector<std::string>& words) const {
    return run_program(DESKTOP_TEST_HELPER, words, home.path());
  }
  ChildResult pelorin(const std::vector<std::string>& words, const std::string& input = "") const {
    return run_program(PELORIN_PROGRAM, words, home.path(), input);
  }

  TempFolder home;
};

}  // namespace desktop::testing
