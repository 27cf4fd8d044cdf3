/*
 * Parses the words, asks update::check once about VERSION and prints the answer's line; after that
 * the exit code depends on the answer's state alone.
 */
#include "desktop/pelorin_desktop/app/update_front.h"

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/release.h"

namespace desktop {

int check_update_main(const std::vector<std::string>& words, const std::string& address,
                      const update::Sources& sources) {
  const WordCommand command{"pelorin check-update", "ask once whether a newer Pelorin is out; never installs", {}};
  const WordsRead read = read_words(command, words);
  // Any outcome but run ends here, before the sources are used.
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  const update::Answer answer = update::check(VERSION, address, sources);
  say(answer.line);
  return answer.state == update::State::newer || answer.state == update::State::current ? 0 : 1;
}

}  // namespace desktop
