#pragma once
// The plan of one Connect: every file it would write, worked out and checked before a single
// byte is written; and the check of one recorded connection against the tool's files now.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::connect {

struct PlannedWrite {
  std::filesystem::path path;
  std::optional<std::string> before;
  std::string after;
  // What the record keeps of the file: kind, and sep (instructions) or added and created
  // (settings).
  nlohmann::ordered_json record;
};

struct PlanArgs {
  std::vector<HookPair> wanted;
  // The person's yes to a new hooks block.
  bool allow_hooks_key = false;
  // The settings file's bytes as the caller saw them, when it hands them in (the inner none:
  // the file was not there).
  std::optional<std::optional<std::string>> settings_seen;
  // The caller's words for what was written already.
  std::string done = "nothing was written";
  // The home folder, for the connection record's check.
  std::optional<std::filesystem::path> home;
};

// The planned writes, instructions file first. Refuses (ConnectError, HooksKeyNeeded) before
// anything is written.
std::vector<PlannedWrite> plan(Engine& engine, const Tool& tool, const PlanArgs& args);

// What is missing from the tool's files for one recorded connection, as sentences.
std::vector<std::string> connected_problems(Engine& engine, const nlohmann::ordered_json& entry);

}  // namespace desktop::connect
