/*
 * Gathers the strings of a tool call's input into the one text to be checked. hook_text parses the
 * input, asks writing_tool which fields that tool may leave out, and keeps this exemption only
 * when inside_engine finds each given path field in the engine folder. walk then collects pointers
 * into the parsed document, and the strings are joined at the end. A path that cannot be judged
 * loses the exemption, so doubt means that more text is checked.
 */
#include "desktop/pelorin_desktop/rules/hook_text.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::rules {
namespace {

using Json = nlohmann::ordered_json;

// Matched by key alone, at each depth and whatever the tool; a skipped key takes its whole value
// with it, nested strings included.
constexpr std::array<std::string_view, 6> SKIPPED = {"path", "file_path", "notebook_path",
                                                     "glob", "pattern",   "old_string"};
constexpr std::array<std::string_view, 3> PATH_FIELDS = {"path", "file_path", "notebook_path"};

bool skipped(std::string_view key) { return std::find(SKIPPED.begin(), SKIPPED.end(), key) != SKIPPED.end(); }

// The fields a file-writing tool's own write into the engine folder leaves out: at the top,
// and inside each object of its edits list.
struct Left {
  std::vector<std::string_view> top;
  std::vector<std::string_view> in_edits;
};

// Names match exactly, case included. Another tool gets none, so its input is walked with only
// SKIPPED left out.
std::optional<Left> writing_tool(std::string_view tool) {
  if (tool == "Write") return Left{{"content"}, {}};
  if (tool == "Edit") return Left{{"new_string", "old_string"}, {}};
  if (tool == "MultiEdit") return Left{{}, {"new_string", "old_string"}};
  if (tool == "NotebookEdit") return Left{{"new_source"}, {}};
  return std::nullopt;
}

bool listed(const std::vector<std::string_view>& names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// The pointers lead into value, so the parsed document must stay alive and unchanged while parts
// is used. Arrays hand also_left on to their elements, but the first object reached uses it up: an
// edit {"new_string": "a", "x": {"new_string": "b"}} yields only b. Numbers, booleans and null add
// nothing.
void walk(const Json& value, std::vector<const std::string*>& parts, const std::vector<std::string_view>& also_left) {
  if (value.is_string()) {
    parts.push_back(&value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (skipped(it.key()) || listed(also_left, it.key())) continue;
      walk(it.value(), parts, {});
    }
  } else if (value.is_array()) {
    for (const Json& element : value) walk(element, parts, also_left);
  }
}

// weakly_canonical follows links in the part of the path that exists and tidies the rest as text,
// so a file about to be created can be judged too.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::weakly_canonical(path, ec);
  if (ec) throw std::system_error(ec);
  return out;
}

}  // namespace

bool inside_engine(Engine& engine, std::string_view path, const std::optional<std::string>& cwd) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::filesystem::path target(path);
  if (target.is_relative()) {
    // Without an absolute cwd the path would be resolved against this process's own working
    // folder, which need not be the agent's.
    if (!cwd || cwd->find('\0') != std::string::npos || !std::filesystem::path(*cwd).is_absolute()) return false;
    target = std::filesystem::path(*cwd) / target;
  }
  try {
    const std::filesystem::path folder = resolved(engine.root());
    const std::filesystem::path file = resolved(target);
    // Compared part by part, so /a/engine2 does not pass as lying in /a/engine, as it would by a
    // plain text prefix.
    auto f = file.begin();
    for (auto r = folder.begin(); r != folder.end(); ++r, ++f) {
      // A trailing empty part of the folder's name ("a/b/") says nothing.
      if (r->empty() && std::next(r) == folder.end()) break;
      if (f == file.end() || *f != *r) return false;
    }
    return true;
  } catch (...) {
    caught_expected();
    return false;
  }
}

std::string hook_text(std::string_view input, Engine* engine) {
  Json whole;
  try {
    whole = strict_json_ordered(input);
  } catch (const Error& e) {
    refuse("the hook input cannot be read: " + std::string(e.what()));
  }
  if (!whole.is_object()) refuse("the hook input is not a JSON object");
  const auto tool_input = whole.find("tool_input");
  if (tool_input == whole.end() || !tool_input->is_object()) refuse("the hook input has no tool_input object");
  std::string tool;
  if (const auto name = whole.find("tool_name"); name != whole.end() && name->is_string())
    tool = name->get<std::string>();
  std::optional<std::string> cwd;
  if (const auto c = whole.find("cwd"); c != whole.end() && c->is_string()) cwd = c->get<std::string>();

  std::optional<Left> left = writing_tool(tool);
  if (left && engine) {
    // Each path field given must be text and lie inside; a single one outside, or none given at
    // all, drops the exemption.
    bool any = false;
    bool all_inside = true;
    for (std::string_view field : PATH_FIELDS) {
      const auto at = tool_input->find(field);
      if (at == tool_input->end()) continue;
      any = true;
      all_inside = all_inside && at->is_string() && inside_engine(*engine, at->get_ref<const std::string&>(), cwd);
    }
    if (!any || !all_inside) left.reset();
  } else {
    left.reset();
  }

  std::vector<const std::string*> parts;
  for (auto it = tool_input->begin(); it != tool_input->end(); ++it) {
    if (skipped(it.key())) continue;
    if (left && listed(left->top, it.key())) continue;
    if (left && it.key() == "edits" && !left->in_edits.empty()) {
      walk(it.value(), parts, left->in_edits);
    } else {
      walk(it.value(), parts, {});
    }
  }
  std::size_t size = 0;
  for (const std::string* part : parts) size += part->size() + 1;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '\n';
    text += *parts[i];
  }
  return text;
}

}  // namespace desktop::rules
