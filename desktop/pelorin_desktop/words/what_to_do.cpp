/*
 * Turns a status into one line of advice by matching the parts of its reason against an ordered
 * table of sentence starts. The table is built once, on first use, largely from constants declared
 * in other headers, and each start is cut at its placeholders into literal pieces kept at the same
 * index as its row. A lookup takes the reason's parts in order and tries the rows in order on
 * each; the first fit gives an index, which leads to the row's line or to the fallback. Row order
 * is therefore behaviour: a specific start must stand before a broader one.
 */
#include "desktop/pelorin_desktop/words/what_to_do.h"

#include <stdexcept>

#include "desktop/pelorin_desktop/agent_tools/settings_problems.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/backup/drill_log.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/rollback_mark.h"
#include "desktop/pelorin_desktop/checks/ring_card.h"
#include "desktop/pelorin_desktop/connecting/guard_state.h"
#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_compare.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/trace_history.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/memory/declines.h"
#include "desktop/pelorin_desktop/memory/memory_problems.h"
#include "desktop/pelorin_desktop/memory/mistakes_log.h"
#include "desktop/pelorin_desktop/memory/outside_review.h"
#include "desktop/pelorin_desktop/own_files/install_changed.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/pin_state/standing.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"
#include "desktop/pelorin_desktop/verdict/schedule_problem.h"
#include "desktop/pelorin_desktop/words/reason_sentences.h"

namespace desktop::words {
namespace {

// The lines several rows share.
constexpr std::string_view AGAIN = "Press Check now. If it stays this way, quit Pelorin and open it again.";
constexpr std::string_view CLOSE = "Close any program that has the file open, then press Check now.";
// Names no file or job, so it fits a backup, a scheduled job and the general clock reason alike.
constexpr std::string_view CLOCK = "Set this computer's clock to the right time, then press Check now.";
constexpr std::string_view BACK_UP = "Open Backup from the menu and press Back up now.";
constexpr std::string_view PICK =
    "Open Backup from the menu and press Use this folder, or choose a folder outside the memory folder.";
// Both rows that use this can show amber, and one of them red as well, so the line names no
// colour.
constexpr std::string_view CONNECT = "Open Connect and press Connect for your agent again.";
constexpr std::string_view WAITING = "Open the Memory page and confirm, decline or drop each fact that waits for you.";
constexpr std::string_view DRILL = "Run pelorin restore-drill, then press Check now.";
// Says "if it stays red", so it belongs only on rows marked R; an amber row would need other
// words.
constexpr std::string_view SHUT =
    "Close any program that has your engine folder open, then check again from the menu. If it stays red, ask "
    "whoever set up Pelorin on this computer for help.";
// Asks for help before reconnecting, because connecting again is the right step only for a person
// who made the change.
constexpr std::string_view SETTINGS =
    "If you did not change your agent's settings, ask whoever set up Pelorin on this computer for help first. If you "
    "did, open Connect and press Connect for your agent again.";
// Its rows are marked RA, so the same words must hold whether the light is red or amber.
constexpr std::string_view WITNESS =
    "Do not pin again over it: leave this computer as it is and ask whoever set up Pelorin on this computer for "
    "help.";
// Shared by the memory problems that name files. It steers away from approving first, since
// approval would accept content the person may not have written.
constexpr std::string_view RESTORE =
    "If you did not change the files named, do not approve anything: restore them from your backup (Backup in the "
    "menu), or ask whoever set up Pelorin on this computer for help.";
// This is the advice; the reason text of the same name is connecting::FOREIGN, so the qualifier in
// the table rows decides which of the two is meant.
constexpr std::string_view FOREIGN =
    "If you did not add that file, ask whoever set up Pelorin on this computer for help before you connect again. If "
    "you did, open Connect and press Connect for your agent.";
// Names buttons that concern set-aside text, so it sits on the two rows that come before the plain
// NOT_APPROVED row, whose advice is I Approve.
constexpr std::string_view SET_ASIDE =
    "Press See what changed to look at what was set aside, then Leave it out: it stays out of your agent's memory. "
    "If you did not write it, ask whoever set up Pelorin on this computer for help.";
// Also the advice of the broad record row, which takes any record sentence with a file name and a
// space that the unreadable row just before it did not take.
constexpr std::string_view NOT_AGAIN =
    "Do not connect again over it: ask whoever set up Pelorin on this computer for help.";
constexpr std::string_view SETUP_AGAIN = "Run setup again, so Pelorin's scheduled jobs are put back.";

// A reason's sentence up to and with the end of its first clause.
std::string upto(std::string_view text, std::string_view end) {
  // Searches for the first occurrence and keeps the end text itself: "A is missing from B" with "
  // is missing" gives "A is missing". What follows the clause can then be reworded without
  // touching the table.
  const std::size_t at = text.find(end);
  // Stops the table from being built when a constant has lost its clause; otherwise the row would
  // carry a wrong start and quietly never match. The throw comes out of the first call that needs
  // the table.
  if (at == std::string_view::npos) throw std::logic_error("a reason no longer holds " + std::string(end));
  return std::string(text.substr(0, at + end.size()));
}

// Joins constants, literals and temporary strings into one owned string. The views need to live
// only for the call, so a temporary from upto can be passed straight in.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// The states a row may answer for: R for red, A for amber, RA for both. row() turns them into two
// flags, and a lookup tests only the flag of the current state.
enum Of { R, A, RA };

// The start is owned by the row, but the line is only a view, so it must point at text that lives
// as long as the table: a literal or one of the constants above, not a temporary string.
TodoRow row(Of states, std::string start, std::string_view line) {
  // Comparing with the opposite state lets RA set both flags: R gives red only, A gives amber
  // only. program_update is not set here and keeps its default of false.
  return {.red = states != A, .amber = states != R, .start = std::move(start), .line = line};
}

// Builds the rows in the order they are tried. When adding one, place it before any broader start
// that would also fit its sentences, and check the fixed index used after the list.
std::vector<TodoRow> make_rows() {
  // The prefix for the two set-aside rows. NOT_APPROVED alone is a prefix of both, so those rows
  // come first; the other way round, the plain row would take their sentences and offer I Approve.
  const std::string not_approved = cat({NOT_APPROVED, ": "});
  // Keeps the changed sentence only as far as its first colon, or whole if it has none. This
  // shorter start also fits a program update, which is why the update row stands directly before
  // the row that uses it.
  const std::string was_changed(guard::WAS_CHANGED.substr(0, guard::WAS_CHANGED.find(':')));
  // Starts that begin with "{file}" or "{job}" have no leading literal and rest on the text after
  // the name. The record rows show the order at work: the one ending in " cannot be read" comes
  // before the one that asks only for a name and a space, which would fit the unreadable sentence
  // too and give the wrong advice.
  std::vector<TodoRow> rows{
      row(R, not_approved + "set aside", SET_ASIDE),
      row(R, cat({not_approved, "{file}", WRITTEN_OUTSIDE}), SET_ASIDE),
      row(R, std::string(NOT_APPROVED),
          "If you made this change yourself, press I Approve. If you did not, do not press it: restore the file from "
          "your backup (Backup in the menu), or ask whoever set up Pelorin on this computer for help."),
      row(R, std::string(REMOVED_AFTER_SEAL),
          "Put the file back from its last sealed copy, or restore it from your backup (Backup in the menu). If you "
          "did not remove it, ask whoever set up Pelorin on this computer for help."),
      row(R, std::string(MISSING_FROM_ENGINE),
          "Restore the missing files from your backup (Backup in the menu), or ask whoever set up Pelorin on this "
          "computer for help. Do not make empty files in their place."),
      row(R, std::string(NOT_WATCHED),
          "If you made this change, start the watcher: open Pelorin, or run pelorin --watch. If you did not, ask "
          "whoever set up Pelorin on this computer for help before you start it."),
      row(R, std::string(UNSEALED_TOO_LONG),
          "If you made this change, quit Pelorin and open it again so it is sealed. If you did not, ask whoever set "
          "up Pelorin on this computer for help before you do anything else."),
      row(R, std::string(OWN_FILES_CHANGED),
          "Do not keep using this copy of Pelorin: install it again from the installer you were given, then open "
          "it."),
      row(R, upto(guard::MISSING, " is missing"),
          "Open Connect and press Connect for your agent again. If you did not change your agent's settings, ask "
          "whoever set up Pelorin on this computer for help too."),
      row(R, std::string(connecting::FOREIGN_FILE), FOREIGN),
      row(R, upto(connecting::FOREIGN, " did not write"), FOREIGN),
      row(R, cat({guard::REASON_START, "{name}", guard::WAS_CHANGED, guard::UPDATED}),
          "If you updated your agent's program, or it updates itself, press Approve the update. If you did not expect "
          "an update, do not approve it: open Help from the menu, which says how to reach a person."),
      row(R, cat({guard::REASON_START, "{name}", was_changed}),
          "If you changed your agent's settings yourself, press I Approve. If you did not, do not press it: ask "
          "whoever set up Pelorin on this computer for help."),
      row(R, std::string(GUARD_UNREADABLE), SHUT),
      row(R, upto(guard::TRACE_SHORTENED, " removed"),
          "Press Repair the trace. If you did not shorten or remove it, ask whoever set up Pelorin on this computer "
          "for help too."),
      row(R, upto(guard::TRACE_FAILED_START, " written"),
          "Close any program that has your engine folder open, then check again from the menu."),
      row(R, std::string(CONNECTION_WRONG), NOT_AGAIN),
      row(R, cat({guard::RECORD_START, "{file}", upto(guard::RECORD_UNREADABLE, " cannot be read")}), SHUT),
      row(R, cat({guard::RECORD_START, "{file} "}), NOT_AGAIN),
      row(R, std::string(connect::BLOCK_GONE), SETTINGS),
      row(R, cat({connect::HOOK_GONE_START, "{event}", connect::HOOK_GONE_END}), SETTINGS),
      row(R, cat({"{file}", connect::FILE_GONE}), SETTINGS),
      row(R, cat({"{file}", connect::NOT_READABLE_JSON}), SETTINGS),
      row(RA, std::string(pins::NOT_MATCHING), WITNESS),
      row(RA, cat({pins::PIN_DISAGREES_START, "{time}", pins::PIN_DISAGREES_END}), WITNESS),
      row(RA, upto(pins::KEY_NO_LONGER_MATCHES, " pinned with"),
          "Do not pin again yet: check first with whoever set up Pelorin on this computer."),
      row(RA, upto(pins::WITNESS_UNLISTED, " is not on"), "Update Pelorin, then press Pin now."),
      row(RA, std::string(pins::PIN_SENT), "Wait a while, then press Pin now to ask the witness again."),
      row(RA, upto(pins::COUNT_UNBELIEVABLE, " believed"),
          "If you reset or replaced your witness, follow the steps in the reason. If you did not, do not pin again: "
          "ask whoever set up Pelorin on this computer for help."),
      row(RA, std::string(pins::RECEIPTS_TAKEN_OUT),
          "If you moved the receipts, put them back. If you did not, do not pin again: ask whoever set up Pelorin on "
          "this computer for help."),
      row(A, std::string(backup::OLD),
          "Open Backup from the menu and press Back up now. Pick a folder outside the memory folder first if none is "
          "picked."),
      row(A, upto(backup::NOT_PICKED, " picked yet"), PICK),
      row(A, upto(backup::LEGACY, " takes them too"), PICK),
      row(A, std::string(backup::NONE_YET), BACK_UP),
      row(A, std::string(backup::LATE), BACK_UP),
      row(A, std::string(backup::LAST_FAILED),
          "Open Backup from the menu, check that its folder can be reached, then press Back up now."),
      row(A, std::string(backup::SETTINGS_UNREADABLE), "Open Backup from the menu and pick your backup folder again."),
      row(A, upto(backup::CLOCK_AHEAD, " clock"), CLOCK),
      row(A, std::string(backup::UNCHECKED), AGAIN),
      row(A, std::string(backup::DRILL_UNCHECKED), AGAIN),
      row(A, upto(backup::DRILL_NEVER, " run yet"), DRILL),
      row(A, std::string(backup::LAST_DRILL), DRILL),
      row(R, std::string(backup::ROLLBACK_START),
          "Open the rollback again, pick the same version and give your reason, to finish it. Nothing in the record "
          "was rewritten; what it replaced is kept in the backup folder. If you did not start a rollback, ask whoever "
          "set up Pelorin on this computer for help."),
      row(R, cat({"{file} is {size}", memory::OVER_CAP}), RESTORE),
      row(R, cat({"{file}", memory::NOT_LIVE_FACTS}), RESTORE),
      row(R, cat({"{file}", memory::NOT_UTF8_TEXT}), RESTORE),
      row(R, cat({"{file}", memory::NOT_WELL_FORMED}), RESTORE),
      row(R, cat({"{file} and {other}", memory::BOTH_LIVE}), RESTORE),
      row(R, cat({"{file} says it corrects {other}", memory::CORRECTS_UNKNOWN}), RESTORE),
      row(R, std::string(memory::OUTSIDE_LOG_UNREADABLE), RESTORE),
      row(R, std::string(memory::MISTAKES_ENTRY), RESTORE),
      row(A, std::string(memory::WAITED_TOO_LONG), WAITING),
      row(A, std::string(memory::DECLINE_RAN_OUT), WAITING),
      row(A, upto(memory::DECLINES_UNREADABLE, " cannot be read"), WAITING),
      row(A, upto(memory::NOTE_UNREADABLE_PROBLEM, " waits for you"), WAITING),
      row(A, std::string(memory::CLEARED_WRONGLY),
          "Open the Memory page, look at the facts added since the clear, correct or remove any that are wrong, then "
          "press I have looked."),
      row(A, std::string(memory::OUTSIDE_NOTE_GONE),
          "Open the Memory page and press This session has ended for each session that has ended."),
      row(RA, upto(guard::NOT_RECORDED_STUCK, " cannot record it"),
          "Open Connect, press Disconnect for your agent, then press Connect."),
      row(A, upto(connecting::OLD_HOOKS, " every hook"), CONNECT),
      row(RA, upto(connecting::NOT_RECORDED, " recorded yet"), CONNECT),
      row(A, upto(WATCHER_STOPPED, " being sealed"),
          "Quit Pelorin and open it again, so the watcher starts and seals new changes."),
      row(A, upto(NOT_WATCHING, ": "), "Start the watcher: open Pelorin, or run pelorin --watch."),
      row(A, upto(SPINE_FAILED_START, " in place yet"),
          "Nothing to do yet: the app tries again every 10 minutes. If it stays amber, close any program that has "
          "your agent's instruction file open."),
      row(A, cat({JOB_AHEAD_START, "{job}", JOB_AHEAD_END}), CLOCK),
      row(A, cat({JOB_STATUS_START, "{job}", JOB_STATUS_UNREADABLE}), AGAIN),
      row(A, cat({"{job}", upto(JOB_NOT_RUN, " since")}),
          "Leave this computer on with Pelorin open so it can run, then press Check now."),
      row(A, std::string(JOBS_NOT_RECORDED), SETUP_AGAIN),
      row(A, std::string(JOBS_MISSING), SETUP_AGAIN),
      row(A, std::string(SCHEDULER_UNREADABLE), AGAIN),
      row(A, std::string(PINS_UNCHECKED), "Check that this computer is online, then press Pin now."),
      row(A, std::string(CLOCK_OFF_START), CLOCK),
      row(A, std::string(NO_WAKE),
          "Open your agent and say hello. If you have, connect it again: press Connect for your agent in the window, "
          "or run pelorin connect."),
      row(A, std::string(UNSEALED),
          "Wait a moment while the change is sealed, then press Check now. If you did not make this change, ask "
          "whoever set up Pelorin on this computer for help."),
      row(RA, std::string(CANNOT_BE_SEALED),
          "Close any program that has the file open, then press Check now. If it stays this way, ask whoever set up "
          "Pelorin on this computer for help."),
      row(A, std::string(COULD_NOT_SEAL), CLOSE),
      row(A, std::string(NO_ENGINE_FOLDER),
          "If your engine folder is on a drive that is not plugged in, plug it in, then quit Pelorin and open it "
          "again."),
      row(A, std::string(EXPIRED), AGAIN),
      row(A, std::string(COULD_NOT_CHECK), AGAIN),
      row(R, std::string(LIFECYCLE_FAILED),
          "Check again from the menu. If it stays red, quit Pelorin and open it again."),
      row(R, cat({"{path}", NOT_THE_ENGINE_FOLDER}),
          "A file sits where your engine folder should be: ask whoever set up Pelorin on this computer for help."),
      row(R, cat({"{file}", connect::FILE_UNREADABLE}), SHUT),
  };
  // Counted from zero, index 11 is the row built from WAS_CHANGED and UPDATED, the one that says
  // Approve the update. Adding or removing a row above it shifts the count, and this number must
  // move with it.
  rows[11].program_update = true;
  return rows;
}

// A start cut at its placeholders: the literal text before the first, between each two, and
// after the last.
std::vector<std::string> pieces_of(std::string_view start) {
  // Begins with one empty piece, so the result is never empty and matches can always read front().
  // A start that opens with a placeholder keeps that empty piece, which fits any part.
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (start[i] == '{') {
      // A brace with no closing partner is not a placeholder and is kept as literal text.
      const std::size_t close = start.find('}', i);
      if (close != std::string_view::npos) {
        // Opens the piece after the placeholder and drops the name inside the braces. "{file} and
        // {other} x" becomes "", " and ", " x"; two placeholders side by side would leave an empty
        // piece between them.
        pieces.emplace_back();
        // Moves to the closing brace; the loop's own step then goes past it.
        i = close;
        continue;
      }
    }
    pieces.back() += start[i];
  }
  return pieces;
}

// Holds the rows and their cut starts side by side: pieces[i] belongs to rows[i], and neither
// changes after construction.
struct Table {
  std::vector<TodoRow> rows = make_rows();
  // Members are initialised in the order they are declared, so rows is complete when this lambda
  // reads it. Swapping the two members would make it read a vector that does not exist yet.
  std::vector<std::vector<std::string>> pieces = [this] {
    std::vector<std::vector<std::string>> all;
    for (const TodoRow& one : rows) all.push_back(pieces_of(one.start));
    return all;
  }();
};

const Table& table() {
  // Built at the first call, and by one thread only even if several arrive together. If building
  // throws, nothing is kept and the next call tries again.
  static const Table built;
  return built;
}

// Left to right, each placeholder taking the fewest characters that let the next literal
// follow: the earliest end keeps every later literal possible, so one pass decides.
bool matches(std::string_view part, const std::vector<std::string>& pieces) {
  // The first literal must stand at the very beginning, while nothing is required after the last
  // one: a part may go on with more text and still match.
  if (!part.starts_with(pieces.front())) return false;
  std::size_t at = pieces.front().size();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // A placeholder needs at least one character, and that character may not be a line feed. This
    // also stops an empty part from matching a start that opens with a placeholder.
    if (at >= part.size() || part[at] == '\n') return false;
    // Searching from at + 1 leaves one character for the placeholder. For "a and b x" with pieces
    // "", " and ", " x", the first search starts at 1 and finds 1, at becomes 6, the next search
    // starts at 7 and finds 7, and the part matches.
    const std::size_t next = part.find(pieces[i], at + 1);
    if (next == std::string_view::npos) return false;
    // The text a placeholder took must lie on one line, so a literal found beyond a line feed does
    // not count.
    if (part.substr(at, next - at).find('\n') != std::string_view::npos) return false;
    at = next + pieces[i].size();
  }
  return true;
}

std::size_t index_of(const TodoRow& row) {
  const std::vector<TodoRow>& rows = table().rows;
  return static_cast<std::size_t>(&row - rows.data());
}

}  // namespace

// Returns the one shared table, so references and indexes taken from it stay good for the rest of
// the run.
const std::vector<TodoRow>& todo_rows() { return table().rows; }

bool starts_with_row(std::string_view part, const TodoRow& row) { return matches(part, table().pieces[index_of(row)]); }

std::optional<std::size_t> todo_row(const Status& status) {
  const bool red = status.state() == State::RED;
  if (!red && status.state() != State::AMBER) return std::nullopt;
  // Decided once for the whole reason, not for each part. Without it, a changed program's sentence
  // passes over the update row and falls to the settings-changed row below it.
  const bool update = red && program_update(status.reason()).has_value();
  const Table& built = table();
  // Parts are the outer loop, so an earlier part wins even when a later one would fit a higher
  // row: if the first part fits row 60 and the second fits row 0, the answer is 60.
  for (std::string_view part : reason_parts(status.reason())) {
    // Leading white space left by the split would defeat every start that opens with a literal. A
    // part of nothing but white space becomes empty and fits no row.
    const std::size_t first = part.find_first_not_of(" \t\r\n\f\v");
    part = first == std::string_view::npos ? std::string_view{} : part.substr(first);
    for (std::size_t i = 0; i < built.rows.size(); ++i) {
      const TodoRow& one = built.rows[i];
      if (one.program_update && !update) continue;
      // A row for the other colour is passed over even if its text fits, and the search goes on to
      // the rows below it.
      if (!(red ? one.red : one.amber)) continue;
      if (matches(part, built.pieces[i])) return i;
    }
  }
  return std::nullopt;
}

std::string what_to_do(const Status& status) {
  if (status.state() == State::GREEN || status.state() == State::GREY) return "";
  const std::optional<std::size_t> found = todo_row(status);
  return std::string(found ? todo_rows()[*found].line : FALLBACK);
}

}  // namespace desktop::words
