/*
 * Turns the problems found in a store into one line for the agent and, where a person must act,
 * the steps for them. red_guidance sets aside what does not block, explains the first blocking
 * problem and hands its name and code to person_steps, which builds the command lines and chooses
 * the text by code. For a file problem, last_sealed supplies the hash and size that a restored
 * backup is compared with.
 */
#include "mcp_door/seal_door/verdict/guidance.h"

#include <algorithm>
#include <vector>

#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/core/words.h"
#include "mcp_door/seal_door/verdict/noted_names.h"

namespace door {
namespace {

bool lower_hex64(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

LastSealed last_sealed(seal::Store& store, const std::string& note) {
  LastSealed out;
  try {
    const std::string clean = seal::clean_path(note);
    // The quick look reads only the lines that name the note as rows; a ledger it cannot read
    // whole is read row by row, as every row's reader does.
    std::optional<std::optional<seal::Row>> newest = newest_note_row(store.ledger(), clean);
    // An empty outer optional means the quick look failed; an empty inner one means it worked and
    // found no row. Only the first needs the full read.
    if (!newest) {
      const seal::LastRows last = seal::Store::last_rows(store.rows());
      const auto found = last.find(clean);
      // emplace fills the outer optional even when the note has no row, so the dereference after
      // this block always has something to read.
      newest.emplace(found == last.end() ? std::nullopt : std::optional<seal::Row>(found->second.second));
    }
    if (!*newest) return out;
    const seal::Row& row = **newest;
    // The two fields are taken independently, so a row may yield one without the other;
    // person_steps quotes them only when it has both.
    if (auto sha = row.find("sha256"); sha != row.end() && sha->is_string() && lower_hex64(sha->get<std::string>()))
      out.sha256 = sha->get<std::string>();
    if (auto size = row.find("size"); size != row.end() && size->is_number_integer() && !size->is_boolean())
      out.size = size->get<std::int64_t>();
  } catch (const std::exception&) {
    // A new value rather than out, so that a throw after sha256 was set cannot hand back a
    // half-filled answer.
    return LastSealed{};
  } catch (const seal::Error&) {
    return LastSealed{};
  }
  return out;
}

std::optional<std::string> leftover_of(const std::optional<std::string>& code, const std::string& path) {
  constexpr std::string_view suffix = ".sealtmp";
  // A path that is the suffix alone is turned away, since it would name an empty note. For
  // "a.md.sealtmp" with NO_ROW, 12 characters less the suffix's 8 leave "a.md".
  if (code != "NO_ROW" || path.size() <= suffix.size() || !path.ends_with(suffix)) return std::nullopt;
  return path.substr(0, path.size() - suffix.size());
}

std::string errors_pointer(const std::optional<std::string>& code, const char* ending) {
  if (!code) return "";
  // The leading space lets callers append this straight after a finished sentence, and the empty
  // text for no code lets them append it without a test.
  return " " + std::string(ERRORS_DOC) + ", " + *code + ", " + ending;
}

std::optional<DoorProblems> red_problems(seal::Store& store, const std::string& note) {
  try {
    // An empty list means the check ran and nothing blocks, which callers must keep apart from
    // none. Only seal::Error becomes none; an exception of another type goes on to the caller.
    return blocking_of(door_problems(seal::check(note, store)));
  } catch (const seal::Error&) {
    return std::nullopt;
  }
}

std::string fresh_pin_line(const Door& door) {
  if (door.is_app_store())
    return "This store is the Pelorin app's own, and the app makes its pins: Pin now in the app makes a fresh one.";
  return "record_pin makes a fresh pin, kept outside the store; call record_verify again after it.";
}

std::string person_steps(const Door& door, seal::Store& store, const std::string& note,
                         const std::optional<std::string>& code) {
  const SealLines lines = door.seal_lines();
  const std::string root = door.store_folder().string();
  // REASON and TEXT are words for the person to replace. The "--" ends the options by the usual
  // convention, so a note name that begins with a dash is not taken for one.
  const auto sync = lines.seal_line({"--root", root, "sync", "--reason", "REASON", "--", note});
  const auto correct = lines.seal_line({"--root", root, "correct", "--", note, "REASON", "TEXT"});
  const auto remove = lines.seal_line({"remove", "--root", root, "--reason", "REASON", "--", note});
  const auto verify = lines.seal_line({"--root", root, "verify"});
  const auto against = lines.seal_line({"--root", root, "verify", "--against-pins"});
  // The lines stand or fall together: a note name that cannot be quoted also withholds the two
  // verify lines, which do not contain it.
  if (!sync || !correct || !remove || !verify || !against)
    return "No seal command line is given: " + std::string(NO_SAFE_LINE) +
           " (the note's name or the store's folder holds a character no quoting makes safe to paste)." +
           errors_pointer(code, "says what to do.");
  const std::string shell = lines.shell() == LineShell::powershell
                                ? " The lines are for PowerShell."
                                : " The lines are for a POSIX shell such as Git Bash, not PowerShell.";
  // A write's temporary file is never synced (the seal refuses it): what works is the next
  // write of its note, which moves it into quarantine/, or moving it by hand.
  if (const auto written = leftover_of(code, note))
    return "notes/" + shown(note) + " is the temporary file of a write of " + shown(*written) +
           " that was cut off before it finished: it was never sealed and is no note, so it is never synced. The "
           "next write of " +
           shown(*written) +
           " moves it into quarantine/ (record_write of it when it has no row, record_correct with a reason when it "
           "has; the seal program's write and correct do the same); or move it out of the notes folder by hand. Then "
           "check the whole store with: " +
           *verify + "." + shell;
  // A missing code must leave here too, because the branches below dereference code without a
  // test.
  if (!is_file_code(code))
    return "Check the whole store with: " + *verify +
           ", and against the pins kept off this computer with: " + *against +
           ". A broken row or chain is not mended by a write or a correction; compare the store with a backup or a "
           "bundle checked earlier, and keep the store as it is until a person knows what changed." +
           shell;
  const LastSealed sealed = last_sealed(store, note);
  const std::string against_row =
      sealed.sha256 && sealed.size
          ? "check it against its last ledger row's sha256 " + *sealed.sha256 + " and size " +
                std::to_string(*sealed.size) + " bytes"
          : std::string(
                "check it against its last ledger row's sha256 and size (record_read with rely_on_red=true "
                "shows the row)");
  const std::string restore = "Restore notes/" + shown(note) + " from a backup and " + against_row;
  std::string steps;
  if (*code == "FILE_CHANGED") {
    steps = restore + "; or, if the change is wanted, seal it as it is with: " + *sync +
            ", or with new text and a reason: " + *correct + ".";
  } else if (*code == "FILE_MISSING") {
    steps = restore + "; or, if the note should be gone, seal that with: " + *remove + ".";
  } else if (*code == "FILE_NOT_REMOVED") {
    steps = "If what is at notes/" + shown(note) + " is a file that belongs, seal it as it is with: " + *sync +
            "; if not, and always for a folder or a link, move it out of the notes folder.";
  } else if (*code == "NO_ROW") {
    // The link case is spelled out because sync is offered only for a file that belongs.
    steps = "If notes/" + shown(note) + " belongs, seal it as it is with: " + *sync +
            "; if not, and always for a link, move it out of the notes folder.";
  } else {
    // Each remaining file code lands here, so a new one added to is_file_code needs its own branch
    // above or it will be explained as a link.
    steps = "A link on the way to notes/" + shown(note) +
            " cannot be sealed: replace the link with the real folder or file, " + "from a backup, " + against_row +
            ", and verify again.";
  }
  return steps + shell;
}

Guidance red_guidance(const Door& door, seal::Store& store, const std::optional<std::string>& note,
                      DoorProblems problems, const std::optional<std::string>& verdict_word, const Verdict* verdict) {
  const bool waiting = verdict != nullptr && only_waits(*verdict);
  // What the verdict itself lists is taken out when it only waits, leaving the problems the caller
  // found beyond it. The list was passed by value, so the caller's copy keeps them.
  if (waiting)
    std::erase_if(problems, [&](const DoorProblem& p) {
      return std::find(verdict->problems.begin(), verdict->problems.end(), p) != verdict->problems.end();
    });
  const DoorProblems blocking = blocking_of(problems);
  // Nothing blocks, so each return in this block gives a line and no person steps. The order
  // matters: the waiting case must precede the general empty one, which would drop the advice on a
  // fresh pin, and the empty case must precede the use of problems.front().
  if (blocking.empty()) {
    if (waiting && problems.empty())
      return {std::string(ONLY_WAITS) + " " + verdict->line.value_or("") + ". " + fresh_pin_line(door), std::nullopt};
    if (std::any_of(problems.begin(), problems.end(), [](const DoorProblem& p) { return p.code == "NO_NOTE"; }))
      return {"No such note and no row for it: " + shown(note.value_or("")) + ". record_write makes it.", std::nullopt};
    if (problems.empty())  // nothing left to explain: the verdict's own line says it
      return {verdict != nullptr ? verdict->line.value_or(verdict->word) : std::string(), std::nullopt};
    return {"Not a change made outside the store: " + shown(problems.front().text) +
                ". The row was written while sealing was paused; record_correct with a reason clears it.",
            std::nullopt};
  }
  // Only the first blocking problem is explained, so the order of the list decides what the agent
  // hears.
  const DoorProblem& first = blocking.front();
  // The problem's own path wins over the note asked about, since a check of one note may report
  // another.
  const std::optional<std::string> its_note = first.path ? first.path : note;
  const std::string pointer = errors_pointer(first.code);
  const std::string tell = ". Tell the person, and do not write or correct a note to make the check pass.";
  // Steps for a file problem are built around a name; without one the agent is sent to
  // record_verify instead.
  if (is_file_code(first.code) && !its_note)
    return {std::string(PERSON) + " " + shown(first.text) + tell +
                " record_verify with that note's name gives the steps for it." + pointer,
            std::nullopt};
  std::string what;
  // The file code is tested first, so a file problem is described as such even when the verdict
  // word is STALE_PIN. "its own check" is said only when the failing note is the one asked about.
  if (is_file_code(first.code))
    what = shown(*its_note) + (note && *its_note == *note ? " failed its own check" : " failed its check");
  else if (verdict_word == "STALE_PIN" || is_pin_code(first.code))
    what = "the store does not agree with a pin kept for it";
  else
    what = "the record itself is broken";
  // The temporary file a cut-off write left is set aside by that write's retry, which is no
  // write made to pass the check.
  const auto written = its_note ? leftover_of(first.code, *its_note) : std::nullopt;
  const std::string retry = written ? " It is what a write of " + shown(*written) +
                                          " left when it was cut off, never sealed: retrying that write (record_write "
                                          "of it, or record_correct when it has rows) sets it aside into quarantine/."
                                    : "";
  // The empty name can be reached only by a problem that is not a file's, for which person_steps
  // gives whole-store lines.
  return {std::string(PERSON) + " " + what + ": " + shown(first.text) + tell + retry + pointer,
          person_steps(door, store, its_note.value_or(""), first.code)};
}

}  // namespace door
