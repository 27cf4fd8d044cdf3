#include "desktop/pelorin_desktop/app/witnesses_front.h"

#include <optional>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/shown_text.h"

namespace desktop {

int witnesses_main(const std::vector<std::string>& words, EntryFolders& folders, const witnesses::AskOptions& options) {
  const WordCommand command{"pelorin witnesses",
                            "ask every listed witness what it holds for this record",
                            {{"--list", "the list of witnesses, in the WITNESSES.json shape", {}, true}}};
  const WordsRead read = read_words(command, words);
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  const FoundEngine found = folders.engine();
  if (!found.engine) {
    say("refused: " + shown_text(found.why));
    return 2;
  }
  std::optional<witnesses::Report> report;
  try {
    report.emplace(witnesses::ask_every_witness(*found.engine, *read.value("list"), options));
  } catch (...) {
    // Names, addresses and reasons come from the list and the witnesses' answers: shown, so none
    // can make a line of its own or move the terminal.
    say("refused: " + shown_text(caught_expected().what()));
    return 2;
  }
  for (const witnesses::Answer& answer : report->answers) say(shown_text(answer.line()));
  say(shown_text(report->status.line()));
  return report->status.state() == State::GREEN ? 0 : 1;
}

}  // namespace desktop
