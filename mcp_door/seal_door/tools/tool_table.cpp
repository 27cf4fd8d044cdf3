/*
 * Builds the list of tools offered to clients, each with a name, title, description, input schema,
 * output schema and behaviour hints. Parameters are written as small records that input_schema
 * turns into JSON Schema, and the output schemas come from the field tables in records.h. The long
 * descriptions are sent to the client and tell it how to act on results, so they are part of the
 * tools' behaviour and must change together with the tool bodies. The table is built afresh on
 * each call and keeps no state.
 */
#include "mcp_door/seal_door/tools/tool_table.h"

#include <string>

#include "mcp_door/seal_door/protocol/record_schema.h"
#include "mcp_door/seal_door/tools/records.h"

namespace door {

// Used by every tool through note_parameter, so one edit here changes all their schemas. A const
// at namespace scope is private to its file unless declared extern beforehand, so sharing these
// words elsewhere depends on such a declaration.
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
  // Not owned; the names and types in use are string literals, which live as long as the program.
  const char* name;
  const char* type;
  // Adds null as a second accepted type. It does not make the parameter optional; that is what
  // required decides.
  bool nullable = false;
  // When true the name goes into the schema's required list and fallback is ignored.
  bool required = false;
  // Left unset it is JSON null, which suits the nullable parameters; one that is neither nullable
  // nor required should set it, as rely_on_red does with false.
  nlohmann::ordered_json fallback = nullptr;  // the default, when not required
  // Owned text rather than a pointer, so tool_table can add a sentence to one copy.
  std::string description{};
};

// Makes the object schema for one tool, keeping the parameters in the order given. For example,
// since becomes {"anyOf": [{"type": "integer"}, {"type": "null"}], "default": null}, while text
// becomes {"type": "string"} and is listed as required. Names must be unique within a tool,
// because a repeated name would overwrite the earlier property.
nlohmann::ordered_json input_schema(const std::vector<Parameter>& parameters) {
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  nlohmann::ordered_json required = nlohmann::ordered_json::array();
  for (const Parameter& p : parameters) {
    nlohmann::ordered_json one;
    // The inner double braces matter: nlohmann reads {{"type", "null"}} as an object with one
    // pair, but {"type", "null"} as an array of two strings.
    if (p.nullable)
      one["anyOf"] = nlohmann::ordered_json::array({{{"type", p.type}}, {{"type", "null"}}});
    else
      one["type"] = p.type;
    // A parameter is either required or has a default, not both, so the schema never gives a
    // default that could not apply.
    if (p.required)
      required.push_back(p.name);
    else
      one["default"] = p.fallback;
    // Left out when empty, as for text, query and since, whose meaning is explained in the tool's
    // own description.
    if (!p.description.empty()) one["description"] = p.description;
    properties[p.name] = std::move(one);
  }
  nlohmann::ordered_json out;
  out["type"] = "object";
  out["properties"] = std::move(properties);
  // The key is dropped when no parameter is required, as for record_verify; older JSON Schema
  // drafts do not allow an empty list here.
  if (!required.empty()) out["required"] = std::move(required);
  return out;
}

// Returned by value, so a caller can change its copy without affecting the other tools.
Parameter note_parameter() {
  return Parameter{.name = "namespace", .type = "string", .required = true, .description = NAMESPACE_DESCRIPTION};
}

// Mirrors record_verify: the aside about EMPTY matches the test there that gives no red_line for
// an EMPTY store, and the note fields appear only with namespace. The opening words quoted for
// red_line are what a client uses to tell a store waiting for a pin from one that needs a person,
// so they must stay the same as the words actually sent. The 14 days are repeated in
// READ_DESCRIPTION and in records.h.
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

// Tells a client what to do after each kind of refusal: follow use_instead when it is given, or
// stop and tell the person when the text opens with the quoted words. The last sentence matches
// record_write, which refuses any kind other than null. The order of note check, store verdict and
// write is a promise to the client, so moving those steps means rewording this text.
const char* const WRITE_DESCRIPTION =
    "Writes the text as the note that namespace names and seals it with one new ledger row. Returns row_id, head, "
    "sealed_at, row and note: row_id is the ledger row number (the row's place in the store's one ledger, counting "
    "from 0, not a count within the note), head the tree head {size, root} over every row after the write, sealed_at "
    "the row's time, row the sealed row as the engine returned it, and note the note's path. The namespace parameter "
    "and the note and namespace fields name the note; row.namespace inside the row is the store's own sealed name "
    "(row.namespace_by says where it came from). It only makes a new note: a name that has any ledger row (written, "
    "corrected, adopted, synced or removed) is refused whatever the text, and so is another spelling of one (letter "
    "case, or a short name) and a file already in the notes folder with no row; nothing is written. Unless a person "
    "must look at the note's file, that refusal says to use record_correct and gives use_instead, note (the sealed "
    "spelling) and corrects_row_id (its latest ledger row); a removed note's refusal says it was removed and its rows "
    "remain, and record_correct brings it back. When the note's own check finds any problem but UNSEALED_TIP and "
    "NO_NOTE, or the record lost the name's row, the refusal starts with \"This needs a person at this computer:\", "
    "gives person_steps and no pointer, and record_correct is refused too. Every refusal about the note carries field "
    "\"namespace\". The engine's look and write happen under the store's one lock, so two writes of one new name "
    "cannot both pass. While the store is paused the new row is marked unsealed (row.unsealed). A new note is refused "
    "when the store is red: before the write the door runs the note's own check (the whole chain) and then the "
    "store's verdict; when either is red or cannot run, nothing is written, and the refusal starts with \"This needs a "
    "person at this computer:\" and carries verdict, problems, red_line and person_steps: tell the person, and do not "
    "write or correct a note to make the check pass. What the door cannot see: a change made in the moment between "
    "those looks and the write, and a ledger cut at its end together with the cut note's file when no pin is kept "
    "(pins catch that; record_pin keeps one beside the store). A store with no pin kept outside it, or whose newest "
    "outside pin is only too old, still takes a new note. The Pelorin app's own store is never written through the "
    "door. Proven: from this row on, any change to the note's bytes or to this row shows in record_verify and "
    "record_read. Not proven: that the text is true, or who asked for it. kind has no place in the engine's write, so "
    "a call with kind set is refused rather than stored with the label dropped: leave it out.";

// Some limits are repeated here as plain words and have to be kept in step by hand: 262144 bytes
// is 256 times 1024, and 64 characters are a 32-byte sha256 in hex. The claim that query and since
// leave the text alone rests on record_read taking the last row's line before it filters. With the
// verdict NO_OUTSIDE_COPY and a note that is OK, the client gets rows and text and also a
// red_line, which is why the text explains that such a line reports no change.
const char* const READ_DESCRIPTION =
    "Reads one note, verdict first: it runs the store's verify and the note's own check before reading anything, and "
    "answers with verdict as the first field, then note_verdict, note_line, problems, note_problems, pins, rows, text "
    "and the rest. verdict is OK, EMPTY, STALE_PIN, NO_OUTSIDE_COPY or the check that failed (BROKEN, or BROKEN at "
    "ledger row N); note_verdict is this note's own check, OK or the check that failed; a note can be OK while "
    "another note breaks the store. pins_age_seconds and outside_copy are as record_verify gives them. Rows and text "
    "are given when the store holds (OK, NO_OUTSIDE_COPY, or STALE_PIN whose only problem is PINS_STALE) and the "
    "note's verdict is OK; a verdict that only waits for a pin carries a red_line starting \"Not a change to the "
    "record:\". Otherwise rows is empty and text null, unless rely_on_red is true: then every row carries flagged "
    "true and the text comes with text_flagged true, because a broken store cannot vouch for them. A red result "
    "carries red_line and, when a person decides, person_steps: read red_line before anything else. text is given "
    "only when the note's file is a plain file reached through no link, holds at most 262144 bytes, and its full "
    "64-character sha256 equals the sha256 on the note's last ledger row (never the 12-character prefix the history "
    "shows); hash_compared says \"full sha256\". text is the bytes decoded as UTF-8, and text_replaced says when some "
    "bytes were not valid UTF-8; text_withheld says why when text is null. rows are the note's rows oldest first, each "
    "{row_id, line, flagged}, where row_id is the ledger row number and line the plain history line (kind of row, "
    "size, the first 12 characters of its sha256, chain, and for a correction the row it replaces and the reason). "
    "query keeps only rows whose line contains that text, since only rows at or after that ledger row number; both "
    "filter on the door's side and never touch text. Proven when OK: these rows and the note's bytes were not altered "
    "after writing, and a pin kept outside the store, no older than 14 days, agrees; under a verdict that only waits "
    "for a pin, the same as far as the ledger on this computer can show. Not proven: that what the note says is "
    "true.";

// Keeps apart two values with similar names: corrects_row_id is a ledger row number, while
// row.corrects is a 32-character chain value. For a note with rows 3 and 7, a correction has to
// name 7; naming 3 is refused and the answer points to 7. That makes the number a check that the
// caller has seen the latest row.
const char* const CORRECT_DESCRIPTION =
    "Replaces the note with the text and seals the change with a correction row, which points at the row being "
    "replaced and carries the reason; returns row_id, corrects_row, head, sealed_at, row and note. corrects_row_id is "
    "a ledger row number (the row_id that record_write or record_read gave) and a checked field: a number that is no "
    "row of the note is refused, and so is an older row of the note, naming the latest. In the result row_id is the "
    "new correction's row and corrects_row the row it replaces, read back from the history; row.corrects inside the "
    "engine's row is something else, the old row's 32-character chain value. The reason is required: a call without "
    "one is refused rather than sealed with a reason the door made up. It is refused, with nothing written, when the "
    "note's own check reports any problem other than UNSEALED_TIP and NO_NOTE; the refusal then opens with \"This "
    "needs a person at this computer:\" followed by what the person can do: for the note's file, restore it from a "
    "backup and check it against the row's sha256 and size, or the seal command lines for this store and this one "
    "note; for any other problem the record itself is broken and no correction mends it. The correction goes through "
    "the engine's guarded notes writer, which refuses under the store's lock a file changed or deleted outside the "
    "store, a hard link, a path through a link and another letter case of a sealed note. A note removed with a reason "
    "is put back by a correction. Text the latest row already holds writes no row (written false, and line says so) "
    "unless the correction clears a row written while sealing was paused. The Pelorin app's own store is never "
    "written through the door. Proven: the old row stays in the ledger and this row visibly points at it. Not proven: "
    "that the new text is right.";

// Describes two paths chosen by the served folder, not by an argument: asking the running app, or
// writing a local pin. The client has to read witnessed as well as pinned, since a local pin gives
// pinned true and witnessed false. A no from the app is a result, while a store that does not hold
// is a refusal. The 45 seconds and two minutes are repeated from the code that waits.
const char* const PIN_DESCRIPTION =
    "Pins the ledger's head: the whole store as it stands, never one note. The pin names the store's own sealed "
    "namespace; the namespace parameter names a note whose own check is added to the verdict a local pin is made "
    "after. The folder the door serves decides how it pins, never the caller. Where that folder holds the Pelorin "
    "app's pin settings (pinning.json), the door pins nothing itself: it asks the running app, whose Pin now may send "
    "the head to a witness off this computer, waits up to 45 seconds for its answer, and answers with pinned, "
    "witnessed (true only when a witness outside this computer gave a receipt), step (how far Pin now got), by, line, "
    "head when it pinned, and error, receipt or app_refused when the app gave them; the app saying no is a normal "
    "result with pinned false, not an error, and while an earlier request younger than two minutes waits, another is "
    "refused. Otherwise the door makes a local pin: only when its verdict holds (OK, or a verdict that only waits for "
    "a pin, with the note's own check passing) it writes an unsigned pin of the head into the pins folder kept beside "
    "the store (pins/ beside the store folder, or the folder SEAL_PINS names) and answers with pinned true, "
    "witnessed false, local_pin (the pin's file), outside_copy (true when that file is kept outside the store "
    "folder), head {size, root} and line. A local pin stays on this computer: nobody off it sees it, and it is never "
    "called witnessed. A store whose verdict does not hold is refused with verdict, problems, pins_age_seconds and "
    "outside_copy, and nothing is pinned. The Pelorin app's own store never gets a pin from the door: the app makes "
    "its pins, with Pin now. A refusal whose next step is a person's starts with \"This needs a person at this "
    "computer:\": tell the person, and nothing was pinned. Proven: the head as it stood when pinned, so a later change "
    "to any row it covers shows against the pin. Not proven: that any note is true, and for a local pin, that anyone "
    "off this computer saw it.";

// Warns the client about the difference in reach: a bundle carries the text of every note,
// although the call also takes the name of one. The two accepted formats are named only in this
// text, because the input schema says no more than string.
const char* const EXPORT_DESCRIPTION =
    "Writes a file a stranger can check without this computer, under exports/ in the store folder, named after the "
    "store and what it holds (never after the note), and answers with check_with, the seal command line that checks "
    "it. format is required: \"bundle\" writes the whole store as one proof bundle (every row, every note's text, "
    "the folds and the pins beside the store) and answers bundle, summary {rows, notes, pins, head, manifest} and "
    "head; a bundle holds the text of every note, so hand it only to someone who may read them all. \"proof\" writes "
    "the inclusion proof of the newest row of the note namespace names as JSON and answers row_id, proof {index, "
    "leaf, size, root, proof}, proof_file and head; the engine checks the proof against the current head before it is "
    "given, and it ties the row only to the head it names: compare that head with one held elsewhere, a pin, before "
    "relying on it. check_with runs seal verify-bundle for a bundle and seal verify-proof for a proof; its last line "
    "starts with OK when the file checks out. Any other format is refused and nothing is written. pins_note says when "
    "the pins folder was left out of the bundle because it holds files that are not pins. Proven: the file shows the "
    "rows and bytes as the store holds them now, and that they chain to that head. Not proven: that nothing was "
    "changed before the head was pinned elsewhere, or that what a note says is true.";

// States the limits of the packet as well as its contents, so that a client does not promise more
// than the file shows. A failed check leaves the file in exports/, so the presence of a packet
// there does not mean it passed.
const char* const PACKET_DESCRIPTION =
    "Writes the one-record court packet of the newest row of the note namespace names: a new zip under exports/ in "
    "the store folder holding that one note's bytes and only what proves them (its row, the inclusion proof, the "
    "head, the pins of that head, EXHIBIT.txt and CERTIFICATION.txt), never the whole ledger and never another note. "
    "It is made only from a store whose verdict holds (OK, or one that only waits for a pin); otherwise it is refused "
    "with verdict, problems, pins_age_seconds and outside_copy, and nothing is written. The packet is checked right "
    "after it is written by the engine's own packet check, which reads no store: check is {verdict, problems}, "
    "verdict OK, UNVERIFIED (a step the packet cannot check alone) or FAIL; a packet that fails is refused, left in "
    "exports/ and must not be handed to anyone. The door carries no witness receipt, so witnessed is false and the "
    "exhibit says nothing outside this computer vouched for the time. exhibit is EXHIBIT.txt as written: what the "
    "packet proves and what it does not. check_with is the seal verify-proof line that checks the packet with no "
    "store; its last line starts with OK. The Pelorin app's own files are never made into a packet. Proven: these "
    "bytes are the ones the record sealed in that row, and the row leads to head. Not proven: that what the note says "
    "is true, or who wrote it.";

// Asks the client to repeat the returned sentence unchanged, because its wording limits the claim
// to this computer's clock and checks. The words it forbids would say more than the record shows.
const char* const STAMP_DESCRIPTION =
    "Answers with the receipt stamp of the newest row of the note namespace names, as text, and writes nothing, in "
    "the store or beside it. sentence is the one plain sentence to show the person: when the note was recorded, by "
    "this computer's clock, and that it is unchanged since, as checked on this computer; limit is the line shown "
    "beside it; what names the note as its writer named it; code is the first 8 characters of the row's chain; "
    "details holds the technical lines (ledger row, times, pins, witness, full hash, how to check it, the boxed "
    "notice); card is the front and the details as one page of text; notice is the boxed notice: a record, not a "
    "ruling. It is made only from a store whose verdict holds (OK, or one that only waits for a pin); otherwise it is "
    "refused with verdict, problems, pins_age_seconds and outside_copy. No witness receipt is handed over, so "
    "witnessed_at is null. Show sentence and limit, or the card, exactly as returned; never write a stamp line "
    "yourself, and never call the record verified, safe or approved. Proven: the note's bytes are the ones its newest "
    "row sealed and the record has not changed since, as far as this computer and the pins beside the store show. "
    "Not proven: that what the note says is true, who wrote it, or that a court will accept it.";

// Joins the two schemas to the texts. The designated initializers have to follow the order in
// which ToolDefinition declares its members, and description is taken by value so that it can be
// moved in.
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
  // These hints advise the client and enforce nothing. They are written out in full because the
  // MCP defaults for the destructive and open world hints are true. writes is not destructive
  // since sealed rows stay in the ledger, and not idempotent since a repeated call can give
  // another result, such as a refusal for a name just used.
  const ToolHints writes{.read_only = false, .destructive = false, .idempotent = false, .open_world = false};
  // For tools that write nothing, so a client may repeat them freely.
  const ToolHints reads{.read_only = true, .destructive = false, .idempotent = true, .open_world = false};
  // Differs from writes in open_world alone, because a pin made through the app may be sent to a
  // witness off this computer.
  const ToolHints pins{.read_only = false, .destructive = false, .idempotent = false, .open_world = true};
  // Shorthand for optional text with a default of null, used for kind, query and reason.
  const auto nullable_text = [](const char* name) {
    return Parameter{.name = name, .type = "string", .nullable = true};
  };
  // record_verify can run without a note, so its copy of the parameter accepts null and is not
  // required; record_verify treats a null and a missing name alike. The added sentence starts with
  // a space because it is appended to the shared text.
  Parameter verify_note = note_parameter();
  verify_note.nullable = true;
  verify_note.required = false;
  verify_note.description += " Leave it out to check the whole store only.";
  // Each name is repeated by hand in the tool's body, as in run_tool("record_read"), so the two
  // must change together. The schemas let some calls through that the tools then refuse: reason is
  // optional here though its description demands one, and a negative since is a valid integer.
  // record_export and record_packet use writes because they create files, while record_stamp uses
  // reads because it answers in text alone.
  return {
      tool("record_write", "Write a new note", writes,
           {note_parameter(), Parameter{.name = "text", .type = "string", .required = true}, nullable_text("kind")},
           WRITE_DESCRIPTION, write_result()),
      tool("record_read", "Read a note, checked first", reads,
           {note_parameter(), nullable_text("query"), Parameter{.name = "since", .type = "integer", .nullable = true},
            Parameter{.name = "rely_on_red", .type = "boolean", .fallback = false}},
           READ_DESCRIPTION, read_result()),
      tool("record_correct", "Correct a note", writes,
           {note_parameter(), Parameter{.name = "corrects_row_id", .type = "integer", .required = true},
            Parameter{.name = "text", .type = "string", .required = true}, nullable_text("reason")},
           CORRECT_DESCRIPTION, correct_result()),
      tool("record_verify", "Check the store", reads, {verify_note}, VERIFY_DESCRIPTION, verify_result()),
      tool("record_pin", "Pin the ledger's head", pins, {note_parameter()}, PIN_DESCRIPTION, pin_result()),
      tool("record_export", "Export a proof or bundle", writes,
           {note_parameter(), Parameter{.name = "format", .type = "string", .required = true}}, EXPORT_DESCRIPTION,
           export_result()),
      tool("record_packet", "Make a one record court packet", writes, {note_parameter()}, PACKET_DESCRIPTION,
           packet_result()),
      tool("record_stamp", "Stamp a recorded trade or decision", reads, {note_parameter()}, STAMP_DESCRIPTION,
           stamp_result()),
  };
}

}  // namespace door
