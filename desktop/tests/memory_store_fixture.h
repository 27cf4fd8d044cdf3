#pragma once
// A real engine store set up as setup leaves it for memory's tests: engine.json sealed by
// setup, then the starting index and mistakes log sealed; helpers for pending facts, sealed
// outside-read log entries and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/outside_append.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "program_run.h"

namespace desktop::testing {

class MemoryStoreTest : public ::testing::Test {
 protected:
  static constexpr const char* STARTING_INDEX = "# Memory index\n\nByte cap: 8000 bytes.\n\n## Facts\n\n(none yet)\n";
  static constexpr const char* STARTING_MISTAKES = "# Mistakes\n\nThe error ledger.\n\n(no entries yet)\n";

  void SetUp() override {
    std::filesystem::create_directories(root() / "sealed");
    put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    put("seal_setup.pending", "");
    ASSERT_EQ(run_program(DESKTOP_TEST_HELPER, {"seal", root().string(), "engine.json", "--by", "setup", "--setup"},
                          home.path())
                  .exit_code,
              0);
    std::filesystem::remove(root() / "seal_setup.pending");
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/INDEX.md", STARTING_INDEX}}, "setup", {.note = "set up"});
    seal_now(engine(), "MISTAKES.md", std::string(STARTING_MISTAKES), "setup");
  }
  std::filesystem::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  void put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(root() / rel, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::vector<nlohmann::json> rows() const {
    std::vector<nlohmann::json> all;
    std::stringstream in(read("sealed/ledger.jsonl"));
    for (std::string line; std::getline(in, line);) all.push_back(nlohmann::json::parse(line));
    return all;
  }
  static memory::GivenFields about(const std::string& subject) {
    return {{"type", "person"}, {"rank", "2"}, {"source", "P said so"}, {"subject", subject}, {"date", "2026-01-02"}};
  }
  // A fact the agent added while a session had read outside content: it waits for the person.
  std::string pending(const std::string& subject) {
    memory::write_note(engine(), {{"s1", "", {"WebFetch"}, ""}});
    const memory::FactAnswer added = memory::add(engine(), about(subject), "Text about " + subject + ".");
    EXPECT_EQ(added.status, "pending");
    memory::write_note(engine(), {});
    return added.path;
  }
  // Sealed log entries, as the hooks write them.
  void logged(const std::vector<nlohmann::json>& entries) {
    const memory::MemoryLock lock(engine());
    for (const nlohmann::json& entry : entries) memory::log_entry(engine(), entry);
  }
  template <class F>
  static std::string refusal(F&& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.what();
    }
    return "(not refused)";
  }
  TempFolder folder;
  TempFolder home;
};

}  // namespace desktop::testing
