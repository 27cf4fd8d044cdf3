/*
 * Decides whether a new note may be sealed and builds the refusal when it may not. refuse_on_red
 * runs ahead of a write and throws: it looks at the name, then at the note's own check, then at
 * the whole store's verdict. write_refusal takes the sentence of a library that has already
 * refused and returns a refusal that fits what the ledger holds under that name. Both lean on
 * sealed_spelling and red_refusal, so a broken note gets the same words on either path.
 * engine_pins stands apart and picks the pins folder for a library read.
 */
#include "mcp_door/seal_door/verdict/refusals.h"

#include <algorithm>
#include <vector>

#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/core/words.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/platform/door_files.h"
#include "mcp_door/seal_door/scope/scope_lines.h"
#include "mcp_door/seal_door/verdict/guidance.h"
#include "mcp_door/seal_door/verdict/noted_names.h"
#include "mcp_door/seal_door/verdict/verdict.h"
#include "seal/platform/link_test.h"
#include "seal/public/case_key.h"

namespace door {
namespace {

// Gives none for a name the library rejects, for callers that have their own answer to it.
// refuse_on_red calls clean_path itself because it needs the error's sentence.
std::optional<std::string> cleaned(const std::string& name) {
  try {
    return seal::clean_path(name);
  } catch (const seal::Error&) {
    return std::nullopt;
  }
}

// An unreadable ledger gives none: engine_refuses then answers false, and write_refusal falls back
// to the library's sentence.
std::optional<seal::LastRows> last_rows_of(seal::Store& store) {
  try {
    return seal::Store::last_rows(store.rows());
  } catch (const seal::Error&) {
    return std::nullopt;
  }
}

// The two names differ when the store holds the note under another spelling: "note" is the name
// that was looked at, "namespace" the one the caller sent.
nlohmann::ordered_json name_fields(const std::string& note, const std::string& given) {
  nlohmann::ordered_json fields;
  fields["note"] = note;
  fields["namespace"] = given;
  fields["field"] = "namespace";
  return fields;
}

Refusal plain_refusal(const std::string& sentence) {
  return Refusal("the engine refused: " + sentence, nlohmann::ordered_json{{"field", "namespace"}});
}

}  // namespace

Refusal red_refusal(const Door& door, seal::Store& store, const std::string& sealed, const std::string& given,
                    const std::optional<std::int64_t>& latest, const DoorProblems& blocking, const std::string& done,
                    const std::optional<std::string>& said) {
  // blocking must not be empty, since front() of an empty list is undefined; the callers here test
  // for that first. This one problem picks the wording, the steps and the pointer, which is why
  // record problems have to come first: a broken record then outranks a changed file.
  const DoorProblem& first = blocking.front();
  const std::string at = latest ? " (its latest ledger row is " + std::to_string(*latest) + ")" : "";
  const std::string engine = said ? " The engine said: " + *said + "." : "";
  const std::string why =
      is_file_code(first.code)
          ? shown(sealed) + " failed its own check" + at + ": " + shown(first.text) + ". Nothing was " + done + "." +
                engine +
                " Do not write or correct it to make the check pass: a change sealed now would seal over what changed "
                "outside the store."
          : "the record itself is broken, under " + shown(sealed) + at + ": " + shown(first.text) + ". Nothing was " +
                done + "." + engine +
                " No write or correction mends a broken record: a row sealed on top of it would rest on a row that "
                "may be forged.";
  // The steps go out twice, inside the sentence and as a field of their own, so both must come
  // from this one string.
  const std::string steps = person_steps(door, store, sealed, first.code);
  nlohmann::ordered_json fields = name_fields(sealed, given);
  fields["note_verdict"] = "BROKEN";
  fields["note_problems"] = problems_json(blocking);
  fields["person_steps"] = steps;
  return Refusal(std::string(PERSON) + " " + why + " Tell the person. " + steps + errors_pointer(first.code), fields);
}

Refusal cannot_check_refusal(const Door& door, seal::Store& store, const std::string& what,
                             const std::optional<std::string>& failure, const std::string& note) {
  // No code is passed, because a check that did not run has found no problem to give steps for.
  const std::string steps = person_steps(door, store, note, std::nullopt);
  nlohmann::ordered_json fields = name_fields(note, note);
  fields["person_steps"] = steps;
  return Refusal(std::string(PERSON) + " " + what + " could not run" + (failure ? " (" + *failure + ")" : "") +
                     ", so the door cannot tell whether the record is broken. Nothing was written. Do not write until "
                     "the check runs. Tell the person. " +
                     steps,
                 fields);
}

// The looks go from exact to loose, so a note's own row wins over a row that merely shares its
// case key. Every path returned is a key of last, and write_refusal relies on that when it calls
// at().
std::optional<std::string> sealed_spelling(const Door& door, const std::string& clean, const seal::LastRows& last) {
  try {
    if (last.contains(clean)) return clean;
    const std::string key = seal::case_key(clean);
    for (const auto& [path, _] : last)  // a map: sorted already
      if (seal::case_key(path) == key) return path;
    // The system reads a name only up to a NUL: it would resolve another name.
    if (clean.find('\0') != std::string::npos) return std::nullopt;
    const std::filesystem::path notes = door.store_folder() / "notes";
    if (seal::link_on_path(notes, clean)) return std::nullopt;
    std::error_code ec;
    // canonical fails when nothing exists at the path, so a name that is new on disk ends here
    // with none.
    const std::filesystem::path real = std::filesystem::canonical(notes / clean, ec);
    if (ec) return std::nullopt;
    // The notes folder is resolved too, because the store may itself be reached through a link.
    // Comparing a resolved path with an unresolved one would give a relative path that matches no
    // row.
    const std::filesystem::path real_notes = std::filesystem::canonical(notes, ec);
    if (ec) return std::nullopt;
    const std::string resolved = real.lexically_relative(real_notes).generic_string();
    if (resolved != clean && last.contains(resolved)) return resolved;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// True makes refuse_on_red skip its own checks and leave the refusal to the library, so a doubtful
// case has to answer false.
bool engine_refuses(const Door& door, seal::Store& store, const std::string& name) {
  const auto clean = cleaned(name);
  if (!clean) return false;
  // A name the one name rule refuses is refused before anything is looked at.
  if (seal::portable_problem(*clean)) return true;
  // A file with no ledger row counts as well: whatever stands there is enough.
  if (files::anything_at(door.store_folder() / "notes" / *clean)) return true;
  // With nothing at the note's place, only a sealed row under some spelling makes the library
  // refuse; most names are new, and the quick look settles them without reading every row.
  if (!may_be_noted(store.ledger(), *clean)) return false;
  const auto last = last_rows_of(store);
  // False here sends refuse_on_red on to its checks, which can report the unreadable ledger.
  if (!last) return false;
  return sealed_spelling(door, *clean, *last).has_value();
}

Refusal write_refusal(const Door& door, seal::Store& store, const std::string& name, const std::string& sentence) {
  // A name holding a NUL is no name the system can look up (it reads only up to the NUL), so
  // nothing is looked at for it: the library refused the name itself.
  const auto clean = cleaned(name);
  if (!clean || clean->find('\0') != std::string::npos) return plain_refusal(sentence);
  const auto last = last_rows_of(store);
  if (!last) return plain_refusal(sentence);
  const auto spelling = sealed_spelling(door, *clean, *last);
  // No row stands under any spelling, so there is nothing to correct, and record_correct is not
  // offered in this branch.
  if (!spelling) {
    const auto blocking = red_problems(store, *clean);
    if (!blocking) {
      const std::string steps = person_steps(door, store, *clean, std::nullopt);
      nlohmann::ordered_json fields = name_fields(*clean, name);
      fields["engine_said"] = sentence;
      fields["person_steps"] = steps;
      return Refusal(std::string(PERSON) + " the engine refused to write " + shown(name) +
                         ", and the note's own check could not run, so the door cannot tell whether the record itself "
                         "is broken. Nothing was written. Do not sync or write it until the check runs. Tell the "
                         "person. " +
                         steps,
                     fields);
    }
    // Only the first problem is tested, which relies on record problems being sorted first. A
    // problem with the file alone leaves the library's sentence as the answer. No latest row is
    // passed, because the name has none.
    if (!blocking->empty() && is_record_problem(blocking->front()))
      return red_refusal(door, store, *clean, name, std::nullopt, *blocking, "written");
    return plain_refusal(sentence);
  }
  const auto& [latest, row] = last->at(*spelling);
  // The check runs on the sealed spelling, not on the name as given, because the rows stand under
  // that spelling.
  const auto blocking = red_problems(store, *spelling);
  if (!blocking) return plain_refusal(sentence);
  // This must come before the advice below: telling the caller to correct a broken note would seal
  // a row over the damage.
  if (!blocking->empty()) return red_refusal(door, store, *spelling, name, latest, *blocking, "written");
  // The test uses the raw name, so a name that only cleaning changed is also called another
  // spelling. The text then reads "X, another spelling of Y, already exists".
  const std::string other = *spelling == name ? "" : ", another spelling of " + shown(*spelling) + ",";
  const std::string n = std::to_string(latest);
  const std::string tail = "call record_correct with namespace " + shown(*spelling) + ", corrects_row_id " + n +
                           ", the new text, and a reason that says why.";
  // A removed note keeps its rows, so its name is still taken. Both cases therefore end in the
  // same record_correct call and differ only in what it would do: bring back or change.
  const std::string reason =
      seal::kind_of(row) == seal::KIND_REMOVED
          ? shown(name) + other + " was removed from this store at ledger row " + n +
                "; its rows are kept, so record_write will not start that name again: every change to a sealed note "
                "carries its reason, and a write has none. Nothing was written. To bring it back, " +
                tail
          : shown(name) + other + " already exists in this store (its latest ledger row is " + n +
                "), so record_write will not write over it: every change to a sealed note carries its reason, and a "
                "write has none. Nothing was written. To change this note, " +
                tail;
  nlohmann::ordered_json fields;
  fields["use_instead"] = "record_correct";
  // Sent as a number beside the sentence, so the caller can put it straight into the correction.
  fields["corrects_row_id"] = latest;
  fields["note"] = *spelling;
  fields["namespace"] = name;
  fields["field"] = "namespace";
  return Refusal(reason, fields);
}

void refuse_on_red(const Door& door, seal::Store& store, const std::string& name) {
  std::string clean;
  try {
    clean = seal::clean_path(name);
  } catch (const seal::Error& e) {
    throw plain_refusal(engine_sentence(e));
  }
  // The library will turn this name down itself, and write_refusal then words the answer, so a
  // sealed note is pointed to record_correct rather than refused here for the state of the store.
  if (engine_refuses(door, store, name)) return;
  const auto blocking = red_problems(store, name);
  // No result and an empty result are different: the first refuses the write, the second means the
  // note's check passed.
  if (!blocking) throw cannot_check_refusal(door, store, "the note's own check", std::nullopt, name);
  if (!blocking->empty()) throw red_refusal(door, store, name, name, std::nullopt, *blocking, "written");
  std::optional<Verdict> verdict;
  try {
    verdict = take_verdict(door, store);
  } catch (const seal::Error& e) {
    // A lock not had in time lands here too, since it is also a seal::Error: without a verdict
    // nothing is written.
    throw cannot_check_refusal(door, store, "the store's verify", engine_sentence(e), name);
  }
  // The note's own temporary file, left by a write of it cut off before its rename, never stands
  // in that write's way: the library's write moves it into quarantine/ before it writes, as
  // the seal's own write does. Only a plain file is moved; anything else there the library
  // refuses, and the write refusal says so.
  DoorProblems standing = blocking_of(verdict->problems);
  // Only this copy shrinks; the refusal below still reports every problem of the verdict. With a
  // leftover of a.md as the one blocking problem, a write of a.md goes ahead while a write of b.md
  // is refused.
  std::erase_if(standing, [&](const DoorProblem& p) {
    return p.path && leftover_of(p.code, *p.path) == clean &&
           files::plain_file_at(door.store_folder() / "notes" / *p.path);
  });
  // The last test lets a write through under a word such as BROKEN when the leftover was all that
  // blocked. EMPTY is named because the first note of a store has to be possible.
  if (verdict->word == "OK" || verdict->word == "EMPTY" || only_waits(*verdict) || standing.empty()) return;
  const Guidance guidance = red_guidance(door, store, name, verdict->problems, verdict->word);
  nlohmann::ordered_json fields;
  fields["note"] = name;
  fields["namespace"] = name;
  fields["verdict"] = verdict->word;
  fields["problems"] = problems_json(verdict->problems);
  fields["red_line"] = guidance.red_line;
  // An unknown age is sent as null, so the key is present either way.
  fields["pins_age_seconds"] =
      verdict->pins_age_seconds ? nlohmann::ordered_json(*verdict->pins_age_seconds) : nlohmann::ordered_json(nullptr);
  fields["outside_copy"] = verdict->outside_copy;
  if (guidance.person_steps) fields["person_steps"] = *guidance.person_steps;
  throw Refusal(guidance.red_line +
                    " Nothing was written: record_write seals no new note while the store's verdict is " +
                    verdict->word + ", since a row sealed now would rest on a record that does not hold.",
                fields);
}

EnginePins engine_pins(const Door& door) {
  const std::filesystem::path& folder = door.pins_folder();
  std::error_code ec;
  const std::vector<std::string> names = files::names_in(folder, ec);
  // A folder that exists but cannot be listed is withheld without a line. One that is not there is
  // still passed on.
  if (ec) return files::anything_at(folder) ? EnginePins{} : EnginePins{folder, std::nullopt};
  for (const std::string& name : names) {
    // One such file is enough to withhold the whole folder, and the first one found is named in
    // the line. A name ending in .complete.json does not count against it.
    if (name.ends_with(".json") && !name.ends_with(".complete.json") && !scope::is_pin_name(name))
      return EnginePins{std::nullopt, "the pins folder " + folder.string() + " also holds files that are not pins (" +
                                          name +
                                          "), so the engine's own read of that folder was left out here; the verdict "
                                          "compared the pins in it"};
  }
  return EnginePins{folder, std::nullopt};
}

}  // namespace door
