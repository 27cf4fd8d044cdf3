// The Connect page's bridge operations: the agent tools (the page's list, Connect with its
// hooks-block question, Disconnect, Repair the trace), the engine's setup and a wiped record
// begun again, and the door's AI apps, whose configuration is written only after a look that
// keeps a one-time token and a yes that brings that token back for the same target.
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/window/api_pages.h"
#include "desktop/pelorin_desktop/window/door_look.h"

namespace desktop::window {
namespace {

namespace dc = desktop::door_connect;

constexpr const char* LOOK_FIRST = "Nothing was changed: look first, then say yes to what was shown.";
constexpr const char* NOT_THE_TARGET =
    "Nothing was changed: the app, folder or store is not the one shown. Look again, then say yes.";

// A folder the page named: none for null or empty text; anything else but text is refused.
std::optional<std::string> folder_given(const nlohmann::json& value, const char* what) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) refuse(std::string("the ") + what + " must be text");
  std::string text = value.get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::filesystem::path> project_given(const nlohmann::json& value) {
  const std::optional<std::string> text = folder_given(value, "project folder");
  if (!text) return std::nullopt;
  return std::filesystem::path(*text);
}

Answer connect_info(Api& api, const Args& args) { return api.controller().connect_info(project_given(args.at(0))); }

// The hooks block is added only after the page's own button, pressed once the block was shown:
// exactly true, never a value that merely reads as true.
Answer connect(Api& api, const Args& args) {
  const bool add_hooks_key = args.at(2, false) == true;
  return api.controller().connect_tool(args.at(0), project_given(args.at(1)), add_hooks_key, args.at(3));
}

Answer disconnect(Api& api, const Args& args) { return api.controller().disconnect_tool(args.at(0)); }

Answer repair_trace(Api& api, const Args&) { return api.controller().repair_trace(); }

Answer setup(Api& api, const Args& args) {
  return api.controller().setup_from_window(args.at(0), args.at(1), args.at(2), args.at(3));
}

Answer start_again(Api& api, const Args& args) { return api.controller().start_again(args.at(0)); }

Answer door_info(Api& api, const Args&) { return dc::info(api.settings().door); }

// A yes refused before anything is read: the sentence as the error and as the one line said.
Answer door_refusal(const char* sentence) {
  Answer answer = refusal(sentence);
  answer["lines"] = Answer::array({sentence});
  return answer;
}

// The page's yes: the kept look taken away (gone whatever follows), then held to the token and
// the target the page brought back. Answers the refusal, or none when the yes may go ahead.
std::optional<Answer> refused_yes(std::optional<DoorLook>& look, const char* kind, const nlohmann::json& token,
                                  const DoorTarget& target) {
  if (!look || look->kind != kind || !token.is_string() || !same_token(look->token, token.get<std::string>()))
    return door_refusal(LOOK_FIRST);
  if (look->target != target) return door_refusal(NOT_THE_TARGET);
  return std::nullopt;
}

// door_connect(app_id, project, store, write, token)
Answer door_connect(Api& api, const Args& args) {
  // Any look kept before is gone from here on: a yes uses it up, a new look replaces it.
  DoorLooks& looks = api.door_looks();
  const auto held = looks.hold();
  std::optional<DoorLook> look = looks.take();
  const dc::DoorContext& context = api.settings().door;
  const std::optional<std::string> project = folder_given(args.at(1), "project folder");
  const std::optional<std::string> store = folder_given(args.at(2), "store folder");
  const DoorTarget target{text_or_empty(args.at(0)), project.value_or(""), store.value_or("")};
  dc::ConnectAppRequest request;
  request.app_id = target.app_id;
  request.project = project;
  request.store = store;
  if (args.at(3, false) == true) {
    if (std::optional<Answer> refused = refused_yes(look, "connect", args.at(4), target)) return *refused;
    request.confirm = [](const std::string&) { return true; };
    request.expect = look->files;
    request.expect_entry = look->entry;
    return dc::connect_app(request, context);
  }
  request.confirm = [](const std::string&) { return false; };
  Answer answer = dc::connect_app(request, context);
  // The look waits for a yes when a file would get the entry, and only when every such file
  // would get the same one.
  std::optional<nlohmann::ordered_json> entry;
  bool waits = false;
  bool one_entry = true;
  dc::Expect files;
  if (answer.value("ok", false) == true && answer.contains("files") && answer["files"].is_array()) {
    for (const auto& file : answer["files"]) {
      files[file.value("config", "")] = dc::Shown{.sha256 = file.value("sha256", ""), .backup = std::nullopt};
      if (file.value("written", false) || file.value("key", nlohmann::ordered_json()).is_null()) continue;
      waits = true;
      if (!entry)
        entry = file.value("entry", nlohmann::ordered_json());
      else if (*entry != file.value("entry", nlohmann::ordered_json()))
        one_entry = false;
    }
  }
  if (!waits || !one_entry) return answer;
  DoorLook kept{.kind = "connect", .token = door_token(), .target = target, .files = std::move(files), .entry = entry};
  answer["token"] = kept.token;
  looks.keep(std::move(kept));
  return answer;
}

// door_undo(app_id, project, write, token)
Answer door_undo(Api& api, const Args& args) {
  DoorLooks& looks = api.door_looks();
  const auto held = looks.hold();
  std::optional<DoorLook> look = looks.take();
  const dc::DoorContext& context = api.settings().door;
  const std::optional<std::string> project = folder_given(args.at(1), "project folder");
  const DoorTarget target{text_or_empty(args.at(0)), project.value_or(""), ""};
  dc::UndoAppRequest request;
  request.app_id = target.app_id;
  request.project = project;
  if (args.at(2, false) == true) {
    if (std::optional<Answer> refused = refused_yes(look, "undo", args.at(3), target)) return *refused;
    request.confirm = [](const std::string&) { return true; };
    request.expect = look->files;
    return dc::undo_app(request, context);
  }
  request.confirm = [](const std::string&) { return false; };
  Answer answer = dc::undo_app(request, context);
  // The look waits for a yes when a file has a change to put back that is not put back yet.
  bool waits = false;
  dc::Expect files;
  if (answer.value("ok", false) == true && answer.contains("files") && answer["files"].is_array()) {
    for (const auto& file : answer["files"]) {
      files[file.value("config", "")] =
          dc::Shown{.sha256 = file.value("sha256", ""), .backup = file.value("backup", "")};
      if (!file.value("restored", false) && !file.value("diff", "").empty()) waits = true;
    }
  }
  if (!waits) return answer;
  DoorLook kept{
      .kind = "undo", .token = door_token(), .target = target, .files = std::move(files), .entry = std::nullopt};
  answer["token"] = kept.token;
  looks.keep(std::move(kept));
  return answer;
}

}  // namespace

void add_connect_operations(OperationTable& table) {
  table.add("connect_info", connect_info);
  table.add("connect", connect);
  table.add("disconnect", disconnect);
  table.add("repair_trace", repair_trace);
  table.add("setup", setup);
  table.add("start_again", start_again);
  table.add("door_info", door_info);
  table.add("door_connect", door_connect);
  table.add("door_undo", door_undo);
}

}  // namespace desktop::window
