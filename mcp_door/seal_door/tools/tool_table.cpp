#include "mcp_door/seal_door/tools/tool_table.h"

#include <string>

#include "mcp_door/seal_door/protocol/record_schema.h"
#include "mcp_door/seal_door/tools/records.h"

namespace door {

const char* const NAMESPACE_DESCRIPTION =
    "The note's name: its path inside the store's notes folder, such as todo.txt or journal/2026-10-30.md. This "
    "parameter is called namespace, but it is the note; it is not the store's own namespace, the name the store seals "
    "once in its ledger.";

namespace {

using protocol::ToolDefinition;
using protocol::ToolHints;

// One parameter: its JSON type, whether it may be null, and whether it is required or has a
// default.
struct Parameter {
  const char* name;
  const char* type;
  bool nullable = false;
  bool required = false;
  nlohmann::ordered_json fallback = nullptr;  // the default, when not required
  std::string description{};
};

nlohmann::ordered_json input_schema(const std::vector<Parameter>& parameters) {
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  nlohmann::ordered_json required = nlohmann::ordered_json::array();
  for (const Parameter& p : parameters) {
    nlohmann::ordered_json one;
    if (p.nullable)
      one["anyOf"] = nlohmann::ordered_json::array({{{"type", p.type}}, {{"type", "null"}}});
    else
      one["type"] = p.type;
    if (p.required)
      required.push_back(p.name);
    else
      one["default"] = p.fallback;
    if (!p.description.empty()) one["description"] = p.description;
    properties[p.name] = std::move(one);
  }
  nlohmann::ordered_json out;
  out["type"] = "object";
  out["properties"] = std::move(properties);
  if (!required.empty()) out["required"] = std::move(required);
  return out;
}

Parameter note_parameter() {
  return Parameter{.name = "namespace", .type = "string", .required = true, .description = NAMESPACE_DESCRIPTION};
}

// What a tool this version of the door does not carry yet tells an agent.
std::string not_carried(const std::string& purpose) {
  return purpose +
         " This version of the door does not carry this tool yet: every call is refused, with isError true, and "
         "nothing is done.";
}

const char* const VERIFY_DESCRIPTION =
    "Checks the store and answers with the verdict first, then the detail: verdict, problems (each {code, row, path, "
    "text}, row being a ledger row number or null), pins, pins_age_seconds, outside_copy and scope. EMPTY means the "
    "store has no rows yet, so nothing is vouched for. scope is three fixed lines as one text, the same bytes the "
    "Pelorin app shows under its ring and writes beside a proof bundle; they say a pin is kept, never that a witness "
    "took it; show them as they are. With namespace the note is also checked against its last row and the result "
    "carries note_verdict, note_line and note_problems; the whole chain is checked either way. A result that is not "
    "OK (EMPTY aside) carries red_line, and person_steps when a person decides. The pins compared are kept in pins/ "
    "beside the store folder, or in the folder SEAL_PINS names, and they are compared before a store with no rows is "
    "called EMPTY; only pin files are read there, and this tool writes nothing. Pins an earlier door kept inside the "
    "store were copied out once when the door started, into a folder of their own beside the pins folder, with "
    "outside_copy.json in the store saying where; a copied pin, or one still inside the store, is compared but never "
    "backs an OK, and its age is never counted. OK means the store passes its own check, a pin made outside it "
    "agrees, and the newest such pin is no older than two pin cadences (14 days). STALE_PIN means a pin kept outside "
    "the store disagrees with it, cannot be used, or is too old; when the store has no rows but an outside pin names "
    "rows, the verdict is STALE_PIN, never EMPTY. NO_OUTSIDE_COPY means the store passes and has rows, but no pin is "
    "kept outside it. NO_OUTSIDE_COPY, and STALE_PIN whose only problem is PINS_STALE, only wait for a pin: nothing "
    "is refused for them, and their red_line starts with \"Not a change to the record:\" and says what makes a fresh "
    "pin (record_pin, or Pin now in the app for the app's own store); any other verdict that is not OK or EMPTY is "
    "red, and a red_line that starts with \"This needs a person at this computer:\" is for the person: tell them, and "
    "do not write or correct a note to make the check pass. Proven when OK: no row and no note was altered after "
    "writing, as far as the ledger on this computer and the pins kept beside the store can show. Not proven: rows no "
    "pin has seen yet, who made a change, the truth of any note, or anything a person who can write outside the store "
    "folder changed there too; only a witness off this computer holds against that.";

ToolDefinition tool(const char* name, const char* title, ToolHints hints, const std::vector<Parameter>& parameters,
                    std::string description, const std::vector<protocol::Field>& record) {
  return ToolDefinition{.name = name,
                        .title = title,
                        .description = std::move(description),
                        .input_schema = input_schema(parameters),
                        .output_schema = protocol::record_schema(record),
                        .hints = hints};
}

}  // namespace

std::vector<ToolDefinition> tool_table() {
  const ToolHints writes{.read_only = false, .destructive = false, .idempotent = false, .open_world = false};
  const ToolHints reads{.read_only = true, .destructive = false, .idempotent = true, .open_world = false};
  const ToolHints pins{.read_only = false, .destructive = false, .idempotent = false, .open_world = true};
  const auto nullable_text = [](const char* name) {
    return Parameter{.name = name, .type = "string", .nullable = true};
  };
  Parameter verify_note = note_parameter();
  verify_note.nullable = true;
  verify_note.required = false;
  verify_note.description += " Leave it out to check the whole store only.";
  return {
      tool("record_write", "Write a new note", writes,
           {note_parameter(), Parameter{.name = "text", .type = "string", .required = true}, nullable_text("kind")},
           not_carried("Writes a new note and seals it with one new ledger row; a note that has any row is changed "
                       "only through record_correct."),
           write_result()),
      tool("record_read", "Read a note, checked first", reads,
           {note_parameter(), nullable_text("query"), Parameter{.name = "since", .type = "integer", .nullable = true},
            Parameter{.name = "rely_on_red", .type = "boolean", .fallback = false}},
           not_carried("Reads one note's rows and text after checking the store and the note first."), read_result()),
      tool("record_correct", "Correct a note", writes,
           {note_parameter(), Parameter{.name = "corrects_row_id", .type = "integer", .required = true},
            Parameter{.name = "text", .type = "string", .required = true}, nullable_text("reason")},
           not_carried("Replaces a note's text with a correction row that points at the row it replaces and carries "
                       "a reason."),
           correct_result()),
      tool("record_verify", "Check the store", reads, {verify_note}, VERIFY_DESCRIPTION, verify_result()),
      tool("record_pin", "Pin the ledger's head", pins, {note_parameter()},
           not_carried("Pins the ledger's head of the whole store, through the Pelorin app where it keeps the store's "
                       "pins, else as a local pin beside the store."),
           pin_result()),
      tool("record_export", "Export a proof or bundle", writes,
           {note_parameter(), Parameter{.name = "format", .type = "string", .required = true}},
           not_carried("Writes the whole store as a proof bundle, or the inclusion proof of one note's newest row."),
           export_result()),
      tool("record_packet", "Make a one record court packet", writes, {note_parameter()},
           not_carried("Writes the one-record court packet of one note's newest row."), packet_result()),
      tool("record_stamp", "Stamp a recorded trade or decision", reads, {note_parameter()},
           not_carried("Answers with the receipt stamp of one note's newest row as text, and writes nothing."),
           stamp_result()),
  };
}

}  // namespace door
