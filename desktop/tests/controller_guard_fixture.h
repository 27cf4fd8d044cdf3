#pragma once
// A set-up engine folder with Claude Code connected through a home folder of the test's own,
// the program its hooks name written long ago, and a controller's inputs on fixed clocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "connected_tool.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/restore/restore_drill.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "memory_store_fixture.h"

namespace desktop::testing {

class ControllerGuardTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    std::filesystem::create_directories(root() / "memory/facts");
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string rel(file.path);
      if (!std::filesystem::exists(root() / rel))
        seal_now(engine(), rel, templates::render(file.text, "P", "A"), "setup");
    }
    // The program the hooks name, never run, written long enough ago that its times can be
    // trusted by the quick pass.
    std::filesystem::create_directories(program().parent_path());
    std::ofstream(program(), std::ios::binary) << "#!/bin/sh\nexit 0\n";
    ::chmod(program().c_str(), 0755);
    std::filesystem::last_write_time(program(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    // A fresh backup and a passed restore drill, so the backup's lines leave a green as it is.
    backup::save_settings(engine(), (home.path() / "backups").string(), std::nullopt);
    backup::back_up(engine(), clock.now());
    ASSERT_TRUE(restore::drill(engine(), clock.now()).ok);
  }
  std::filesystem::path program() const { return home.path() / "bin" / "pelorin"; }
  std::filesystem::path settings_path() const { return home.path() / ".claude" / "settings.json"; }
  guard::GuardSetting setting() const {
    guard::GuardSetting s;
    s.search.own = program().parent_path().string();
    s.home = home.path();
    return s;
  }
  void connect(GuardAs guard_as = GuardAs::five, const std::vector<std::filesystem::path>& own_programs = {}) {
    connect_claude_code(engine(), home.path(), program(), setting(), guard_as, own_programs);
  }
  ControllerInputs inputs() {
    ControllerInputs given{
        .engine = {&engine(), ""}, .home = home.path(), .clock = &clock, .monotonic = [this] { return mono; }};
    given.note.pid = 4242;
    given.note.write = [](Engine&, const SharedNote&) {};
    given.note.trusted = [](Engine&) { return std::optional<SharedNote>(); };
    given.guard = setting();
    return given;
  }
  // The PreToolUse hook's command changed, and the old command left in an entry of another shape.
  void edit_hook() {
    nlohmann::ordered_json data = connect::load_settings(settings_path(), connect::read_outside(settings_path()));
    const std::string check = five_hooks(program()).check;
    data["hooks"]["PreToolUse"][0]["hooks"][0]["command"] = check + " --quiet";
    data["hooks"]["PreToolUse"][0]["hooks"].push_back({{"type", "command"}, {"command", check}, {"x", 1}});
    connect::write_outside(settings_path(), connect::dump_settings(data));
  }
  std::string edited() const {
    return "the guard for Claude Code was changed: the Pelorin PreToolUse hook in " + settings_path().string() +
           " was edited";
  }
  std::size_t traced() const {
    const std::string trace = read("sealed/notes/" + std::string(guard::CHANGES));
    return static_cast<std::size_t>(std::count(trace.begin(), trace.end(), '\n'));
  }
  static Status green() { return Status::green(std::string(ENGINE_GREEN) + "; connected: Claude Code"); }

  FixedClock clock{std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())};
  double mono = 1000;
};

}  // namespace desktop::testing
