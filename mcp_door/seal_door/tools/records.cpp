/*
 * Builds the field tables that describe what each tool may send back. A table covers both outcomes
 * of its tool: the refusal fields come first, then the fields of a normal result mixed with those
 * a refusal adds, told apart by their description texts. Shared wording comes from the constants
 * in records.h, sometimes with a prefix that says when the field appears. The tables are data
 * only, so a key renamed in a tool's body has to be renamed here as well.
 */
#include "mcp_door/seal_door/tools/records.h"

#include <string>

namespace door {
namespace {

using protocol::Field;
using protocol::FieldType;

// The shared texts are string_view constants, which cannot be joined to a string with + in C++20,
// so each is copied into a std::string before a prefix or ending is added.
std::string s(std::string_view text) { return std::string(text); }

// Puts the refusal fields in front and keeps the given order after them. Nothing removes
// duplicates, so a table must not use refused, status, tool or reason as names of its own.
std::vector<Field> with_refusal(std::vector<Field> fields) {
  std::vector<Field> out = refusal_fields();
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}

// Prefixes for fields that a refusal carries; each ends in a space or comma and space so that a
// shared text can follow directly. These are std::string objects built at start-up, so the tables
// must not be asked for from another file's static initializer, which might run first.
const std::string RED_STORE = "on a refusal because the store is red, ";
const std::string NOT_HOLDING = "on a refusal for a store that does not hold, ";
// Covers a field with two meanings: on success the verdict the result was made under, on a refusal
// the verdict that stopped it.
const std::string PACKET_VERDICT =
    "the store's verdict when this was made, or on a refusal the verdict that refused it: ";

}  // namespace

std::vector<Field> refusal_fields() {
  // refused and status say the same thing in two forms, one for a program to test and one to read;
  // tool and reason then say who refused and why.
  return {
      {"refused", FieldType::boolean, "true only on a refusal: nothing was done, and isError is true"},
      {"status", FieldType::text, "\"refused\" on a refusal"},
      {"tool", FieldType::text, "on a refusal, the tool that refused"},
      {"reason", FieldType::text, "on a refusal, why, in plain words"},
  };
}

// Three outcomes share this table: a new row, a refusal over the note, and a refusal over a red
// store. For a note that already exists, use_instead and corrects_row_id work as a pair, giving
// the next tool and the row number to pass to it. row is typed any because the engine's own object
// is handed on as it came.
std::vector<Field> write_result() {
  return with_refusal({
      {"row_id", FieldType::integer, s(ROW_ID) + ", of the new row"},
      {"head", FieldType::object, s(HEAD)},
      {"sealed_at", FieldType::any, "the new row's time, as the engine wrote it"},
      {"row", FieldType::any,
       "the sealed row as the engine returned it; row.namespace inside it is the store's own name"},
      {"written", FieldType::boolean, "true when a row was added; record_write only makes a new note"},
      {"note", FieldType::text, s(NOTE)},
      {"namespace", FieldType::text, s(NOTE)},
      {"use_instead", FieldType::text,
       "on a refusal for a note that already exists, \"record_correct\": a change to a sealed note goes through a "
       "correction with a reason"},
      {"corrects_row_id", FieldType::integer,
       "on a refusal for a note that already exists, " + s(ROW_ID) +
           ", of its latest row, the corrects_row_id record_correct takes"},
      {"note_verdict", FieldType::text, s(RED_VERDICT)},
      {"note_problems", FieldType::objects, "on a refusal for a note that failed its own check, " + s(PROBLEMS)},
      {"person_steps", FieldType::text, s(PERSON_STEPS)},
      {"field", FieldType::text, s(FIELD)},
      {"verdict", FieldType::text, RED_STORE + s(VERDICT)},
      {"problems", FieldType::objects, RED_STORE + s(PROBLEMS)},
      {"red_line", FieldType::text, RED_STORE + s(RED_LINE)},
      {"pins_age_seconds", FieldType::integer, RED_STORE + s(PINS_AGE)},
      {"outside_copy", FieldType::boolean, RED_STORE + s(OUTSIDE_COPY)},
  });
}

// row_id is the new correction and corrects_row the row it replaces, so a correction of row 7
// sealed as row 9 gives 9 and 7. written may be false without a refusal, and line then says why.
// Unlike write_result, this table has no fields for the store's verdict; its red fields speak of
// the note's own check.
std::vector<Field> correct_result() {
  return with_refusal({
      {"row_id", FieldType::integer, s(ROW_ID) + ", of the new correction row"},
      {"corrects_row", FieldType::integer, s(ROW_ID) + ", of the row this correction replaces"},
      {"head", FieldType::object, s(HEAD)},
      {"sealed_at", FieldType::any, "the correction row's time, as the engine wrote it"},
      {"row", FieldType::any, "the sealed correction row as the engine returned it"},
      {"written", FieldType::boolean,
       "true when a correction row was added; false when the text is what the latest row already holds"},
      {"line", FieldType::text, "when no row was written, why, in one plain line"},
      {"note", FieldType::text, s(NOTE)},
      {"namespace", FieldType::text, s(NOTE)},
      {"note_verdict", FieldType::text, s(RED_VERDICT)},
      {"note_problems", FieldType::objects, "on a refusal for a note that failed its own check, " + s(PROBLEMS)},
      {"person_steps", FieldType::text, s(PERSON_STEPS)},
      {"field", FieldType::text, s(FIELD)},
  });
}

// The keys up to rows and text, with line, withheld, text_withheld, red_line and person_steps, are
// set by record_read itself, and the names must match those there. verdict and problems speak of
// the whole store, note_verdict and note_problems of the one note, and the two can differ. A red
// verdict is a normal result here, so person_steps uses RED_STEPS, while write_result and
// correct_result use the refusal wording.
std::vector<Field> read_result() {
  // The shape of one entry in rows, passed as the nested field list of that field; its three names
  // match the keys record_read sets for each row.
  const std::vector<Field> row = {
      {"row_id", FieldType::integer, s(ROW_ID)},
      {"line", FieldType::text, "the plain history line for the row"},
      {"flagged", FieldType::boolean, "true when the row was read past a verdict that is not OK"},
  };
  return with_refusal({
      {"verdict", FieldType::text, s(VERDICT)},
      {"note_verdict", FieldType::text, "this note's own check: OK, or the check that failed"},
      {"note_line", FieldType::text, "this note's own check in one plain line"},
      {"problems", FieldType::objects, s(PROBLEMS)},
      {"note_problems", FieldType::objects, s(PROBLEMS)},
      {"pins", FieldType::text, "what the verdict was compared against"},
      {"pins_age_seconds", FieldType::integer, s(PINS_AGE)},
      {"outside_copy", FieldType::boolean, s(OUTSIDE_COPY)},
      {"line", FieldType::text, "the store's verdict in one plain line, when there is one"},
      {"rows", FieldType::records, "the note's rows, oldest first; empty when withheld", row},
      {"text", FieldType::text,
       "the note's bytes as text; unflagged only when the store holds (its verdict is OK, or one that only waits for a "
       "pin: NO_OUTSIDE_COPY, or STALE_PIN for a pin's age alone), the note's verdict is OK and the bytes match the "
       "last row; under rely_on_red given with text_flagged true, see matches_last_row; null when withheld"},
      {"text_flagged", FieldType::boolean, "true when the text was read past a verdict that is not OK"},
      {"text_withheld", FieldType::text, "why the text was not given"},
      {"withheld", FieldType::text, "why the rows were not given"},
      {"matches_last_row", FieldType::boolean, "whether the bytes read match the sha256 on the note's last row"},
      {"text_sha256", FieldType::text, "the full sha256 of the bytes read"},
      {"sealed_sha256", FieldType::text, "the full sha256 on the note's last row"},
      {"size", FieldType::integer, "the note's size in bytes"},
      {"text_line", FieldType::text, "when text is given flagged and no readable row seals the note, says so"},
      {"red_line", FieldType::text, s(RED_LINE)},
      {"person_steps", FieldType::text, s(RED_STEPS)},
  });
}

// Follows record_verify: the three note fields are set only when a note was named, while namespace
// and scope are set on each normal result, with namespace null for a check of the store alone.
// red_line stays out for a store that is merely EMPTY, unless a named note fails its own check.
std::vector<Field> verify_result() {
  return with_refusal({
      {"verdict", FieldType::text, s(VERDICT)},
      {"problems", FieldType::objects, s(PROBLEMS)},
      {"pins", FieldType::text, "what the verdict was compared against"},
      {"pins_age_seconds", FieldType::integer, s(PINS_AGE)},
      {"outside_copy", FieldType::boolean, s(OUTSIDE_COPY)},
      {"line", FieldType::text, "the verdict in one plain line, when there is one"},
      {"note_verdict", FieldType::text, "when a note was named, its own check: OK, or the check that failed"},
      {"note_line", FieldType::text, "when a note was named, its own check in one plain line"},
      {"note_problems", FieldType::objects, s(PROBLEMS)},
      {"namespace", FieldType::text, "the note that was checked too, or null for the whole store only"},
      {"red_line", FieldType::text, s(RED_LINE)},
      {"person_steps", FieldType::text, s(RED_STEPS)},
      {"scope", FieldType::text,
       "three fixed lines as one text: what is sealed, the newest pin kept outside the store with the row it saw and "
       "when it was made, and the rows no pin has seen since; the same bytes the Pelorin app shows under its ring and "
       "writes beside a proof bundle"},
  });
}

// One table for two ways of pinning. step and by belong to a pin made by the desktop app,
// local_pin to one the door writes itself. pinned and witnessed are separate because a local pin
// gives true and false. outside_copy has two meanings, so its text joins the local pin's sense to
// the refusal's sense.
std::vector<Field> pin_result() {
  return with_refusal({
      {"pinned", FieldType::boolean, "true when the head was pinned"},
      {"witnessed", FieldType::boolean, "true only when a witness outside this computer gave a receipt"},
      {"step", FieldType::text, "how far the desktop app's Pin now got, when the app pinned"},
      {"by", FieldType::text, "who pinned, when it was the desktop app"},
      {"local_pin", FieldType::any, "the local pin's file, kept beside the store folder, when no witness is set up"},
      {"head", FieldType::object, s(HEAD)},
      {"line", FieldType::text, "what the pin proves, in one plain line"},
      {"outside_copy", FieldType::boolean,
       "for a local pin, true when it is kept outside the store folder; " + NOT_HOLDING + s(OUTSIDE_COPY)},
      {"pins_age_seconds", FieldType::integer, NOT_HOLDING + s(PINS_AGE)},
      {"verdict", FieldType::text, NOT_HOLDING + "its verdict"},
      {"problems", FieldType::objects, NOT_HOLDING + s(PROBLEMS)},
  });
}

// format decides which fields go together: bundle comes with bundle and summary, proof with
// row_id, proof and proof_file. check_with and head are worded for both. There are no verdict
// fields here, so a reader learns nothing from this record about whether the store holds.
std::vector<Field> export_result() {
  return with_refusal({
      {"format", FieldType::text, "bundle or proof, as asked"},
      {"bundle", FieldType::text, "the bundle file written, for format bundle"},
      {"summary", FieldType::any, "what the bundle holds, for format bundle"},
      {"row_id", FieldType::integer, s(ROW_ID) + ", of the row proven, for format proof"},
      {"proof", FieldType::any, "the proof, for format proof"},
      {"proof_file", FieldType::text, "the proof written as JSON, for format proof"},
      {"check_with", FieldType::text, "a command line that checks the file with the engine's own checker"},
      {"head", FieldType::object, s(HEAD)},
      {"namespace", FieldType::text, s(NOTE)},
      {"note", FieldType::text, "a plain note on what the export covers"},
      {"pins_note", FieldType::text, s(PINS_NOTE)},
  });
}

// Two pairs are easy to confuse. head is where the packet's proof leads, while current_head covers
// every row of the ledger after the call. check is the engine's result for the packet file, while
// verdict is the store's, so one may be OK when the other is not. pins lists only the pin files of
// the head the packet carries.
std::vector<Field> packet_result() {
  return with_refusal({
      {"packet", FieldType::text, "the packet file written, a new zip under exports/ in the engine folder"},
      {"check_with", FieldType::text,
       "a command line that checks the packet with the engine's own checker, no store needed"},
      {"exhibit", FieldType::text, "EXHIBIT.txt as written into the packet: what it proves and what it does not"},
      {"row_id", FieldType::integer, s(ROW_ID) + ", of the note's newest row, the one the packet proves"},
      {"head", FieldType::object, "the tree head {size, root} the packet's proof leads to"},
      {"witnessed", FieldType::boolean,
       "true only when the packet carries a witness receipt that verifies and the receipt is of the point right after "
       "the row"},
      {"check", FieldType::object,
       "the engine's own check of the packet just written: {verdict, problems}; verdict is OK, UNVERIFIED (a step the "
       "packet cannot check alone) or FAIL"},
      {"pins", FieldType::texts, "the pin files of that head the packet carries"},
      {"current_head", FieldType::object, s(HEAD)},
      {"note", FieldType::text, s(NOTE)},
      {"line", FieldType::text, "what the packet holds, in one plain line"},
      {"verdict", FieldType::text, PACKET_VERDICT + s(VERDICT)},
      {"problems", FieldType::objects, NOT_HOLDING + s(PROBLEMS)},
      {"pins_age_seconds", FieldType::integer, s(PINS_AGE)},
      {"outside_copy", FieldType::boolean, s(OUTSIDE_COPY)},
  });
}

// sentence and limit are meant to be shown together, and card joins the front and the details for
// a caller that wants one text. code comes from the row's chain and fingerprint from the note's
// bytes, so the first 8 characters of the one are not expected to match the other. The three times
// differ too: recorded_at and checked_at come from this computer's clock, witnessed_at from an
// outside witness or null.
std::vector<Field> stamp_result() {
  return with_refusal({
      {"sentence", FieldType::text,
       "the one plain sentence to show the person exactly as given: when it was recorded, by this computer's clock, "
       "and that it is unchanged since, as checked on this computer"},
      {"limit", FieldType::text,
       "the line shown beside the sentence: it shows what was recorded, not whether it is true"},
      {"what", FieldType::text, "the note, named as its writer named it; a name, never a claim of the stamp's"},
      {"code", FieldType::text, "a short code naming the record: the first 8 characters of the row's chain"},
      {"details", FieldType::text,
       "the technical lines one level down: ledger row, times, pins, witness, full hash, how to check it, and the "
       "boxed notice"},
      {"card", FieldType::text, "the front and the details together, as one page of text"},
      {"fingerprint", FieldType::text, "the SHA-256 of the note's bytes"},
      {"recorded_at", FieldType::text, "when the row was written, to the second, by this computer's clock"},
      {"witnessed_at", FieldType::text, "when an outside witness received it, or null when none has"},
      {"checked_at", FieldType::text, "when the stamp checked the record, by this computer's clock"},
      {"pins_checked", FieldType::integer,
       "how many pin files the record was also checked against; 0 when none was at hand"},
      {"row_id", FieldType::integer, s(ROW_ID) + ", of the note's newest row, the one stamped"},
      {"note", FieldType::text, s(NOTE)},
      {"notice", FieldType::text, "the boxed notice: a record, not a ruling"},
      {"seal", FieldType::text, "where the Pelorin seal is shown: this reply is text only"},
      {"pins_note", FieldType::text, s(PINS_NOTE)},
      {"verdict", FieldType::text, PACKET_VERDICT + s(VERDICT)},
      {"problems", FieldType::objects, NOT_HOLDING + s(PROBLEMS)},
      {"pins_age_seconds", FieldType::integer, s(PINS_AGE)},
      {"outside_copy", FieldType::boolean, s(OUTSIDE_COPY)},
  });
}

}  // namespace door
