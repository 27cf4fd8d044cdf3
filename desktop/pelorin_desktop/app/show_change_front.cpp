/*
 * Compares one engine file with its copy under sealed/notes and prints the difference, then the
 * steps open to the person. show_change_main parses the words, finds the live path, checks the
 * copy's path for links, reads both files and compares their bytes. Each check that fails prints
 * its own sentence and returns 1, so a difference is printed only once both files were read and
 * found unequal. show_change_steps then words the choices around the command from
 * put_back_command, which depend on the system, the window and the kind of file.
 */
#include "desktop/pelorin_desktop/app/show_change_front.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/history/light_lines.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/unified_diff.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/link_test.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// The word's name, FILE, is also the key show_change_main reads the value by, so the two must stay
// the same.
const WordCommand SHOW_CHANGE{"pelorin show-change",
                              "show how an engine file differs from its sealed copy, and what you can do about it; "
                              "it writes nothing and approves nothing",
                              {{"FILE", "the file, relative to the engine folder, such as RESUME.md"}}};

// POSIX shell quoting: a path of only safe characters stands bare, an empty one is '', any
// other goes in single quotes with each single quote written '"'"'.
std::string posix_quoted(const std::string& path) {
  // Written bare, an empty path would vanish from the command and leave cp one argument short.
  if (path.empty()) return "''";
  const bool bare = std::all_of(path.begin(), path.end(), [](char c) {
    // The ranges are spelled out, so the locale plays no part and a byte outside ASCII sends the
    // path to the quoted form, as a space, a tilde or a dollar sign does.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  });
  if (bare) return path;
  std::string out = "'";
  // The single quote closes, a double-quoted quote follows, and a new single quote opens: it's
  // becomes 'it'"'"'s', which the shell joins back into one word.
  for (const char c : path) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return out + "'";
}

// PowerShell's single-quoted string: each of the five marks it reads as a single quote doubled.
std::string powershell_quoted(const std::string& path) {
  // Four of the five marks, each three bytes long; the fifth, the plain single quote, is handled
  // on its own in the loop.
  static constexpr std::array<std::string_view, 4> MARKS{"\xe2\x80\x98", "\xe2\x80\x99", "\xe2\x80\x9a",
                                                         "\xe2\x80\x9b"};
  std::string out = "'";
  // The position moves past a whole mark or by a single byte, so other multi-byte characters are
  // copied through unchanged, and a doubled mark is not matched a second time.
  for (std::size_t at = 0; at < path.size();) {
    if (path[at] == '\'') {
      out += "''";
      ++at;
      continue;
    }
    bool mark = false;
    for (const std::string_view m : MARKS) {
      // Near the end of the path compare sees only the bytes that are left, so a cut-off mark does
      // not match and is copied as it is.
      if (path.compare(at, m.size(), m) == 0) {
        out += std::string(m) + std::string(m);
        at += m.size();
        mark = true;
        break;
      }
    }
    if (!mark) out += path[at++];
  }
  return out + "'";
}

// The whole relative path is compared, not just its last part.
bool is_instruction_file(std::string_view file) { return std::find(SPINE.begin(), SPINE.end(), file) != SPINE.end(); }

// Only the program writes the file: an always-held file, or one under memory/ or quarantine/.
bool program_writes(Engine& engine, std::string_view file) {
  // The names that settle the answer by themselves come first, so the engine is asked only about
  // the rest.
  if (file.starts_with("memory/") || file.starts_with("quarantine/")) return true;
  if (std::find(ALWAYS_HELD_FILES.begin(), ALWAYS_HELD_FILES.end(), file) != ALWAYS_HELD_FILES.end()) return true;
  try {
    return always_held(engine).contains(file);
  } catch (...) {
    caught_expected();
    // When the engine's list cannot be had the file counts as not written by the program, and
    // show_change_steps falls to its watcher wording.
    return false;
  }
}

}  // namespace

std::string put_back_command(const fs::path& copy, const fs::path& live, System system) {
  // LiteralPath makes PowerShell take the source as written; with Path, brackets in a file name
  // would be read as a wildcard pattern.
  if (system == System::windows) {
    return "Copy-Item -LiteralPath " + powershell_quoted(copy.string()) + " -Destination " +
           powershell_quoted(live.string());
  }
  return "cp " + posix_quoted(copy.string()) + " " + posix_quoted(live.string());
}

std::vector<std::string> show_change_steps(Engine& engine, std::string_view file, const ShowChangePlatform& platform) {
  const fs::path copy = engine.root() / "sealed" / "notes" / fs::path(std::string(file));
  const fs::path live = engine.root() / fs::path(std::string(file));
  // Built before the branch because both sets of steps end up giving this same command.
  const std::string command = put_back_command(copy, live, platform.system);
  // Wherever the window opens, I Approve keeps the change.
  if (platform.system == System::windows || platform.window_library) {
    return {
        "To keep this change, open Pelorin, go to See what changed, and press I Approve. Only you can do that, in "
        "the window; no command does it.",
        "To throw the change away instead, put the file back as it was sealed. Copy the changed file somewhere "
        "outside the engine folder first if you may want it.",
        "Put the sealed copy back: " + command};
  }
  std::vector<std::string> steps;
  const bool instruction = is_instruction_file(file);
  if (instruction) {
    steps.push_back(std::string(file) +
                    " is one of the instructions files (INSTRUCTIONS.md, AGENTS.md, CLAUDE.md). On this system this "
                    "build cannot keep a change to one, watcher or not: only the window's I Approve can approve it, "
                    "and this build has no window on this system.");
  }
  steps.push_back("To clear the red, put the file back as it was sealed. This throws the change away.");
  // This has to come before the put-back step, because that command overwrites the live file and
  // the change with it.
  steps.push_back("1. To keep the change, copy the changed file somewhere outside the engine folder first.");
  steps.push_back("2. Put the sealed copy back: " + command);
  steps.push_back("   Do this before you start the watcher.");
  // The instructions files are tested first: one that is also always held gets this wording, and
  // program_writes is not asked. Step 3 tells the person to make the change again only in the last
  // case.
  if (instruction) {
    steps.push_back("3. Run pelorin --status to see the red is gone.");
  } else if (program_writes(engine, file)) {
    steps.push_back(
        "3. Run pelorin --status to see the red is gone. Only the app writes this file, so do not make the change "
        "again by hand.");
  } else {
    steps.push_back(
        "3. Start the watcher (pelorin --watch), make the change again so it is sealed, and run pelorin --status.");
  }
  return steps;
}

int show_change_main(const std::vector<std::string>& words, const FoundEngine& found,
                     const std::function<void(const std::string&)>& say_line, const ShowChangePlatform& platform) {
  // The cast gives both arms of the conditional the type void; say returns a value that is not
  // needed here.
  const auto print = [&](const std::string& line) { say_line ? say_line(line) : static_cast<void>(say(line)); };
  const WordsRead read = read_words(SHOW_CHANGE, words);
  if (read.outcome == WordsRead::Outcome::help) {
    say_not_read(read);
    return 0;
  }
  if (read.outcome != WordsRead::Outcome::run) {
    say_not_read(read);
    return 1;
  }
  // Read without a test, which relies on the run outcome meaning that FILE was given.
  const std::string file = *read.value("FILE");
  if (found.engine == nullptr) {
    print("refused: could not find the engine folder: " + found.why);
    return 1;
  }
  Engine& engine = *found.engine;
  fs::path live;
  try {
    // Only Error becomes a refusal line here; any other exception leaves this function.
    live = live_path(engine, file);
  } catch (const Error& e) {
    print("refused: " + file + ": " + e.what());
    return 1;
  }
  // Every step to the sealed copy that exists must not be a link.
  const fs::path notes = engine.root() / "sealed" / "notes";
  // The walk starts at the root, which is not itself tested. For memory/a.md it tests sealed,
  // sealed/notes, sealed/notes/memory and sealed/notes/memory/a.md, in that order.
  fs::path step = engine.root();
  for (const fs::path& part : fs::path("sealed") / "notes" / fs::path(file)) {
    step /= part;
    std::error_code ec;
    // The entry itself is looked at, not its target, so a link that points nowhere still exists
    // here and is refused instead of ending the walk.
    const fs::file_status status = fs::symlink_status(step, ec);
    // Nothing can lie below a missing step, so the walk ends and the test for a missing copy below
    // gives the answer.
    if (ec || !fs::exists(status)) break;
    if (seal::is_link(step)) {
      print("refused: " + file + ": its sealed copy passes through a link, and a link is not followed");
      return 1;
    }
  }
  const fs::path copy = notes / fs::path(file);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(copy, ec))) {
    print("refused: " + file + " has no sealed copy in " + notes.string() +
          ". It was never sealed: move it out of the engine folder.");
    return 1;
  }
  // Tested after the copy, so this sentence can name a copy known to be there.
  if (!fs::exists(fs::symlink_status(live, ec))) {
    print("refused: " + file + " is not in the engine folder. Its last sealed copy is " + copy.string() + ".");
    return 1;
  }
  std::string live_bytes;
  std::string why;
  // On a refusal why continues the sentence begun with the file's name; on a failure it stands as
  // the reason after a colon.
  switch (read_plain(live, ANY_SIZE, live_bytes, why)) {
    case PlainRead::read:
      break;
    case PlainRead::refused:
      print("refused: " + file + " " + why);
      return 1;
    case PlainRead::failed:
      print("refused: " + file + " cannot be read: " + why);
      return 1;
  }
  std::string copy_bytes;
  switch (read_plain(copy, ANY_SIZE, copy_bytes, why)) {
    case PlainRead::read:
      break;
    case PlainRead::refused:
      print("refused: " + file + ": its sealed copy " + why);
      return 1;
    case PlainRead::failed:
      print("refused: " + file + ": its sealed copy cannot be read: " + why);
      return 1;
  }
  // Raw bytes are compared, before any decoding, so a change in bytes that are not text still
  // counts as a change.
  if (live_bytes == copy_bytes) {
    print(file + " is the same as its sealed copy: there is no change to show.");
    return 1;
  }
  // The sealed text goes first as the old side, so added lines are those of the live file.
  std::string diff = unified_diff(lines_keeping_ends(replace_undecodable(copy_bytes)),
                                  lines_keeping_ends(replace_undecodable(live_bytes)), "sealed/" + file, file);
  // Different undecodable bytes can turn into the same replacement text, which leaves the diff
  // empty although the bytes differ.
  if (diff.empty()) diff = file + " differs from its sealed copy in bytes that are not text.";
  while (!diff.empty() && diff.back() == '\n') diff.pop_back();
  print(diff);
  for (const std::string& line : show_change_steps(engine, file, platform)) print(line);
  return 0;
}

}  // namespace desktop
