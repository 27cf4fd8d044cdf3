#pragma once
// Claude Code connected to an engine folder as Connect leaves it, made with the building
// blocks' own writers rather than hand-written bytes: the pointer block and the five hooks
// planned and written into the tool's files, the connection record saved and sealed as the
// person's, and the guard recorded. The program the hooks name is a file the caller gives and
// is never run. Shared by the tests, the test helper and the benchmarks.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/connect_plan.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/plain_file.h"

namespace desktop::testing {

inline connect::Tool claude_code_in(const std::filesystem::path& home) {
  connect::Tool tool;
  tool.id = "claude_code";
  tool.name = "Claude Code";
  tool.instructions = home / ".claude" / "CLAUDE.md";
  tool.settings = home / ".claude" / "settings.json";
  tool.also = {home / ".claude" / "settings.local.json"};
  return tool;
}

// The hooks as Connect records them for the guard: the session start and the check, then the
// other three; with only_two, the two a guard held before it held every hook.
inline guard::GuardHooks five_hooks(const std::filesystem::path& program, bool only_two = false) {
  const connect::OwnProgram own{program};
  guard::GuardHooks hooks{connect::wake_command(own), connect::check_command(own)};
  if (!only_two) {
    hooks.others = {{"PreCompact", connect::lifecycle_command(own, "compact")},
                    {"SessionEnd", connect::lifecycle_command(own, "end")},
                    {"PostToolUse", connect::outside_read_command(own)}};
  }
  return hooks;
}

// How the guard is recorded: with the five hooks; with only the first two, as an earlier version
// recorded it; or not at all, as when the guard's recording failed.
enum class GuardAs { five, two, none };

// Connects Claude Code in home to the set-up engine folder; setting is what the guard reads
// with (its search path and home). The tool's files always get all five hooks; own_programs are
// the tool's own program files the guard records.
inline void connect_claude_code(Engine& engine, const std::filesystem::path& home, const std::filesystem::path& program,
                                const guard::GuardSetting& setting, GuardAs guard_as = GuardAs::five,
                                const std::vector<std::filesystem::path>& own_programs = {}) {
  connect::Tool tool = claude_code_in(home);
  tool.programs = own_programs;
  const guard::GuardHooks hooks = five_hooks(program);
  connect::PlanArgs args;
  args.wanted = connect::hooks_wanted(hooks.wake, hooks.check, hooks.others[0].second, hooks.others[1].second,
                                      hooks.others[2].second);
  args.allow_hooks_key = true;
  args.home = home;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const connect::PlannedWrite& write : connect::plan(engine, tool, args)) {
    std::filesystem::create_directories(write.path.parent_path());
    if (write.before != write.after) connect::write_outside(write.path, write.after);
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["path"] = write.path.string();
    item["was_there"] = write.before.has_value();
    item["after_sha256"] = sha256_text(write.after);
    item["backup"] = nullptr;
    item["restore"] = false;
    for (const auto& [key, value] : write.record.items()) item[key] = value;
    files.push_back(std::move(item));
  }
  nlohmann::ordered_json record = {{"v", 1}, {"connections", nlohmann::ordered_json::object()}};
  record["connections"]["claude_code"] = {
      {"name", tool.name}, {"files", files}, {"connected_at", "2026-12-16T00:00:00.000000Z"}};
  connect::save_record(engine, record);
  seal_now(engine, "connect/connections.json", seal::read_plain_file(engine.root() / "connect" / "connections.json"),
           "person");
  if (guard_as != GuardAs::none) guard::record(engine, tool, five_hooks(program, guard_as == GuardAs::two), setting);
}

}  // namespace desktop::testing
