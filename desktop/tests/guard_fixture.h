#pragma once
// A real engine store, a home folder holding Claude Code's files as Connect writes them (the
// building blocks' own writers make them), and a folder of programs on a search path of its
// own, for the guard's tests. No program is ever run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "program_run.h"

namespace desktop::testing {

class GuardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root() / "sealed");
    write(root() / "engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    write(root() / "seal_setup.pending", "");
    ASSERT_EQ(run_program(DESKTOP_TEST_HELPER, {"seal", root().string(), "engine.json", "--by", "setup", "--setup"},
                          folder.path())
                  .exit_code,
              0);
    std::filesystem::remove(root() / "seal_setup.pending");
    std::filesystem::create_directories(home() / ".claude");
    program("pelorin");
  }

  std::filesystem::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  std::filesystem::path home() const { return folder.path() / "home"; }
  std::filesystem::path bin() const { return folder.path() / "bin"; }
  std::filesystem::path settings_path() const { return home() / ".claude" / "settings.json"; }
  std::filesystem::path local_path() const { return home() / ".claude" / "settings.local.json"; }
  std::filesystem::path instructions_path() const { return home() / ".claude" / "CLAUDE.md"; }

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // An executable file that is never run.
  std::filesystem::path program(const std::string& name, const std::filesystem::path& where = {}) {
    const std::filesystem::path path = (where.empty() ? bin() : where) / name;
    write(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  connect::OwnProgram own() const { return {bin() / "pelorin", System::other}; }
  guard::GuardHooks hooks() const { return {connect::wake_command(own()), connect::check_command(own())}; }

  connect::Tool tool() const {
    connect::Tool t;
    t.id = "claude_code";
    t.name = "Claude Code";
    t.instructions = instructions_path();
    t.settings = settings_path();
    t.also = {local_path()};
    return t;
  }

  guard::GuardSetting setting() const {
    guard::GuardSetting s;
    s.search.own = bin().string();
    s.search.system = System::other;
    s.home = home();
    return s;
  }

  // The tool's files as Connect writes them: the pointer block after the person's own text,
  // and the two always-wanted hooks merged into settings that already hold one of the person's.
  void connect_files(const std::string& extra_settings = R"({"theme": "dark"})") {
    write(instructions_path(), "# my notes\n\n" + connect::pointer_block(engine()));
    nlohmann::ordered_json data = connect::load_settings(settings_path(), extra_settings);
    connect::merge_hooks(data, connect::hooks_wanted(hooks().wake, hooks().check));
    connect::write_outside(settings_path(), connect::dump_settings(data));
  }

  // The settings file as an object to edit, and written back as Connect writes it.
  nlohmann::ordered_json settings_now() const {
    return connect::load_settings(settings_path(), connect::read_outside(settings_path()));
  }
  void settings_write(const nlohmann::ordered_json& data) const {
    connect::write_outside(settings_path(), connect::dump_settings(data));
  }

  std::vector<nlohmann::json> rows() const {
    std::vector<nlohmann::json> trees;
    if (const LedgerRows all = sealed_rows(engine())) {
      for (const LedgerRow& row : *all) trees.push_back(row.json());
    }
    return trees;
  }

  TempFolder folder;
};

}  // namespace desktop::testing
