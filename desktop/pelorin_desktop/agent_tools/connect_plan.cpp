/*
 * Works out what one Connect would write and, later, whether what it wrote is still there. The
 * plan splices the pointer block into the instructions text, then, for a tool with a settings
 * file, looks for switches that stop hooks and merges the hook commands; a refusal at a later step
 * also drops the writes planned before it. Each planned write carries the text it was worked out
 * from and its piece of the connection record. The later check takes such a recorded entry and
 * compares it with the files as they are now.
 */
#include "desktop/pelorin_desktop/agent_tools/connect_plan.h"

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/agent_tools/settings_problems.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::connect {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The bytes as UTF-8 text, each maximal run of bytes that cannot start or continue a
// character replaced by U+FFFD, as a lenient decoder reads them.
std::string replaced_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  while (i < bytes.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // need stays 0 for a byte that cannot lead a character, such as 0x80 or 0xC0. low and high
    // bound the first continuation byte: E0 and F0 raise low to shut out overlong forms, ED lowers
    // high to shut out surrogates, and F4 lowers it to stop at U+10FFFF.
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t got = 0;
    while (got < need && i + 1 + got < bytes.size()) {
      const unsigned char next = byte(i + 1 + got);
      if (next < (got == 0 ? low : 0x80) || next > (got == 0 ? high : 0xBF)) break;
      ++got;
    }
    if (need > 0 && got == need) {
      out.append(bytes.substr(i, need + 1));
    } else {
      out += "\xEF\xBF\xBD";
    }
    // Steps past the lead and the continuation bytes accepted, not the byte that broke the run.
    // For E2 82 41, got is 1, so one U+FFFD stands for E2 82 and the 41 is read next as "A".
    i += 1 + got;
  }
  return out;
}

// A file that is not there is planned as empty text, while before stays none so the two cases can
// still be told apart. A block already present is replaced where it stands, so connecting twice
// does not add a second one.
PlannedWrite plan_instructions(Engine& engine, const Tool& tool) {
  const auto before = read_outside(tool.instructions);
  const std::string text = before ? text_of(tool.instructions, *before) : std::string();
  const std::string nl = text.empty() ? "\n" : line_end(text);
  const std::string block = pointer_block(engine, nl);
  std::string sep;
  std::string after;
  if (const auto span = find_block(text)) {
    after = text.substr(0, span->begin) + block + text.substr(span->end);
  } else {
    // Leaves one blank line between the person's text and the block: "abc" gets two line ends and
    // "abc\n" gets one. sep goes into the record because it is added text outside the block; it
    // stays empty when a block was replaced or the file was empty.
    if (!text.empty()) sep = text.ends_with("\n") ? nl : nl + nl;
    after = text + sep + block;
  }
  Json record = Json::object();
  record["kind"] = "instructions";
  record["sep"] = sep;
  return {tool.instructions, before, after, record};
}

// Needs tool.settings to be set, which plan makes sure of. The tool's own files are looked at
// first, then those of the project folders in the record; the first file with a switch that stops
// hooks ends the plan, with all its switches named in one message.
void check_switches(Engine& engine, const Tool& tool, const PlanArgs& args) {
  std::vector<fs::path> files{*tool.settings};
  files.insert(files.end(), tool.also.begin(), tool.also.end());
  for (const fs::path& f : project_settings(engine, args.home)) files.push_back(f);
  for (const fs::path& file : files) {
    const std::vector<std::string> on = turned_off(switches(load_settings(file, read_outside(file))));
    if (on.empty()) continue;
    std::string names;
    for (std::size_t i = 0; i < on.size(); ++i) names += (i ? ", " : "") + on[i];
    throw ConnectError(names + " in " + file.string() +
                       " can stop the Pelorin hooks from running; take it out of that file, then press Connect again");
  }
}

// Merges the wanted hooks into the parsed settings and records just what the merge added, so a
// hook the person already had is not claimed as Connect's.
PlannedWrite plan_settings(const Tool& tool, const PlanArgs& args) {
  const fs::path& path = *tool.settings;
  const auto before = read_outside(path);
  // Compares optionals, so a file that appeared or vanished since the caller looked counts as
  // changed, as well as one with other bytes.
  if (args.settings_seen && *args.settings_seen != before) {
    throw ConnectError(path.string() + " changed while Connect was reading it; " + args.done + "; press Connect again");
  }
  Json data = load_settings(path, before);
  const Merged merged = merge_hooks(data, args.wanted);
  // Looks at the first created key alone, so it relies on merge_hooks listing "hooks" ahead of the
  // keys under it.
  const bool made_key = !merged.created.empty() && merged.created.front() == "hooks";
  if (made_key && !args.allow_hooks_key) {
    // Hands over the merged hooks block to show, whether the file would be new, and the
    // fingerprint of the bytes this question was asked about.
    throw HooksKeyNeeded(path, data["hooks"], !before.has_value(), settings_fingerprint(before));
  }
  // With nothing to add to an existing file, its bytes are kept as they are; dumping the parsed
  // data again could change the person's layout.
  const std::string after = (!merged.added.empty() || !before) ? dump_settings(data) : *before;
  Json record = Json::object();
  record["kind"] = "settings";
  Json added = Json::array();
  for (const auto& [event, command] : merged.added) {
    Json pair = Json::object();
    pair["event"] = event;
    pair["command"] = command;
    added.push_back(std::move(pair));
  }
  record["added"] = std::move(added);
  record["created"] = merged.created;
  return {path, before, after, record};
}

}  // namespace

std::vector<PlannedWrite> plan(Engine& engine, const Tool& tool, const PlanArgs& args) {
  std::vector<PlannedWrite> writes{plan_instructions(engine, tool)};
  if (tool.settings) {
    check_switches(engine, tool, args);
    writes.push_back(plan_settings(tool, args));
  }
  return writes;
}

// An entry without a files list gives no problems, and an item without a text path is passed over.
// A problem in one file does not stop the check of the next.
std::vector<std::string> connected_problems(Engine&, const Json& entry) {
  std::vector<std::string> problems;
  const auto files = entry.find("files");
  if (files == entry.end() || !files->is_array()) return problems;
  for (const auto& item : *files) {
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string()) continue;
    const std::string path = item["path"].get<std::string>();
    std::optional<std::string> bytes;
    try {
      bytes = read_outside(path);
    } catch (const Error& e) {
      problems.push_back(path + std::string(FILE_UNREADABLE) + ": " + e.what());
      continue;
    }
    if (!bytes) {
      problems.push_back(path + std::string(FILE_GONE));
      continue;
    }
    // The replacement leaves valid UTF-8, so a stray byte does not by itself make the text
    // undecodable for the checks below.
    bytes = replaced_utf8(*bytes);
    const std::string kind = item.value("kind", std::string());
    if (kind == "instructions") {
      try {
        if (!find_block(*bytes)) problems.push_back(std::string(BLOCK_GONE) + path);
      } catch (const ConnectError&) {
        problems.push_back(path + ": " + std::string(BROKEN_MARKERS));
      }
    } else if (kind == "settings") {
      Json data;
      std::string why;
      try {
        data = strict_json_ordered(*bytes);
        if (!data.is_object()) why = "it is not a JSON object";
      } catch (const Error& e) {
        why = e.what();
      }
      if (!why.empty()) {
        problems.push_back(path + std::string(NOT_READABLE_JSON) + ": " + std::string(REFUSED) + ", since " + why);
        continue;
      }
      const auto added = item.find("added");
      if (added == item.end() || !added->is_array()) continue;
      const auto hooks = data.find("hooks");
      for (const auto& hook : *added) {
        if (!hook.is_object() || !hook.contains("event") || !hook.contains("command")) continue;
        const std::string event = hook["event"].get<std::string>();
        // The order matters: [event] on this non-const object would insert a missing key, so
        // contains is asked first. The command must match exactly; one edited by hand is reported
        // as gone.
        const bool present = hooks != data.end() && hooks->is_object() && hooks->contains(event) &&
                             has_command((*hooks)[event], hook["command"].get<std::string>());
        if (!present) problems.push_back(std::string(HOOK_GONE_START) + event + std::string(HOOK_GONE_END) + path);
      }
    }
  }
  return problems;
}

}  // namespace desktop::connect
