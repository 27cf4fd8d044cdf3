/*
 * Runs the two restore commands and turns their outcome into printed lines and an exit code. Both
 * refuse with 2 before any restore work when their words or folders do not fit, then make one call
 * into the restore code with the system clock's time. Exceptions from that call also become a
 * refusal line and 2, while a run that finished with a bad result gives 1.
 */
#include "desktop/pelorin_desktop/app/restore_front.h"

#include <system_error>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/restore/restore_drill.h"
#include "desktop/pelorin_desktop/restore/restore_to.h"

namespace desktop {

int restore_main(const std::vector<std::string>& words, EntryFolders& folders) {
  const WordCommand command{
      "pelorin restore",
      "restore the newest backup into a folder",
      {{"--to", "an empty folder to restore into", {}, true},
       {"--from", "the backup folder, when the engine's settings are gone"}},
      "A pinned record restored into a new folder reads red until you save the Witness card again in Settings: the "
      "count of receipts kept comes with the backup, and the receipts do not."};
  const WordsRead read = read_words(command, words);
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  const FoundEngine found = folders.engine();
  std::error_code ec;
  // Only a set-up engine folder vouches for a point; a folder that is not there is none.
  Engine* live = found.engine && std::filesystem::is_directory(found.engine->root(), ec) ? found.engine : nullptr;
  // Either source is enough: a live engine or a named backup folder. When both are there, both are
  // handed on, and the choice between them is not made here.
  const std::optional<std::string> from = read.value("from");
  if (!live && !from) {
    say("refused: could not find the engine folder; name the backup folder with --from");
    return 2;
  }
  restore::RestoreToResult result;
  try {
    // Reading the value of --to without a test relies on read_words having turned away a line that
    // lacks it.
    restore::RestoreTo args{.live = live, .dest = *read.value("to")};
    if (from) args.from = std::filesystem::path(*from);
    result = restore::restore_to(args, system_clock().now());
  } catch (const restore::RestoreError& e) {
    say("refused: " + backup::message_of(e));
    return 2;
  } catch (const Error& e) {
    say("refused: " + backup::message_of(e));
    return 2;
  } catch (const std::system_error& e) {
    say("refused: " + backup::message_of(e));
    return 2;
  }
  say(result.line);
  // Starts at the second problem, so the first gets no line of its own here: three problems print
  // two "also" lines, and one prints none.
  for (std::size_t i = 1; i < result.problems.size(); ++i) say("also: " + result.problems[i]);
  return result.ok ? 0 : 1;
}

int restore_drill_main(const std::vector<std::string>& words, EntryFolders& folders) {
  if (!words.empty()) {
    say("refused: restore-drill takes nothing more");
    return 2;
  }
  const FoundEngine found = folders.engine();
  if (!found.engine) {
    say("refused: " + found.why);
    return 2;
  }
  std::error_code ec;
  // An engine object alone is not enough, since its folder may hold no config file yet. With the
  // error code passed in, a failed look counts as not set up instead of throwing.
  if (!std::filesystem::exists(found.engine->root() / CONFIG, ec)) {
    say("refused: the engine folder is not set up");
    return 2;
  }
  try {
    const restore::DrillResult drilled = restore::drill(*found.engine, system_clock().now());
    say(drilled.line);
    // A drill that passed but could not be logged still gives 1.
    return drilled.ok && drilled.logged ? 0 : 1;
  } catch (...) {
    say("refused: " + backup::message_of(caught_expected()));
    return 2;
  }
}

}  // namespace desktop
