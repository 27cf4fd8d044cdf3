// The command line's reading, without a process: options, values and the help's layout.
#include "desktop/pelorin_desktop/app/command_line.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/app/process_role.h"

namespace desktop::testing {
namespace {

// Checks how command-line words turn into options, a text answer or a process role, with no
// process started. parse_options gives an outcome together with the filled options or the text to
// show, while command_word, names_connect_door and role_for judge the raw word list by themselves.
// The help text is checked as laid out, line by line.
TEST(CommandLine, OptionsAndTheirValues) {
  const Parsed parsed = parse_options({"--setup", "--person", "Ann Lee", "--agent=Claude", "--backup-to", "/b",
                                       "--acknowledge-wipe", "-", "--job", "-1"});
  ASSERT_EQ(parsed.outcome, Parsed::Outcome::run) << parsed.text;
  EXPECT_TRUE(parsed.options.setup);
  EXPECT_EQ(parsed.options.person, "Ann Lee");
  EXPECT_EQ(parsed.options.agent, "Claude");
  EXPECT_EQ(parsed.options.backup_to, "/b");
  EXPECT_EQ(parsed.options.acknowledge_wipe, "-");  // a lone minus is a value
  EXPECT_EQ(parsed.options.job, "-1");              // so is a negative number
  // A repeated option is not refused; the later value replaces the earlier one.
  EXPECT_EQ(parse_options({"--job", "a", "--job", "b"}).options.job, "b");
}

TEST(CommandLine, HelpAndVersionAnswerWhereverTheyStand) {
  EXPECT_EQ(parse_options({"--status", "--version"}).outcome, Parsed::Outcome::version);
  EXPECT_EQ(parse_options({"--version"}).text, "Pelorin 0.1.5\n");
  // An unknown option ahead of --version does not turn the answer into a refusal.
  EXPECT_EQ(parse_options({"--no-such", "--version"}).outcome, Parsed::Outcome::version);
  EXPECT_EQ(parse_options({"--leave-engine-folder", "-h"}).outcome, Parsed::Outcome::help);
}

TEST(CommandLine, CommandWordsOnlyInFirstPlace) {
  EXPECT_EQ(command_word({"restore-drill", "x"}), "restore-drill");
  // Position and case both count: "memory" after an option is no command word, and neither is
  // "Memory" in first place. An empty list gives nullopt.
  EXPECT_EQ(command_word({"--status", "memory"}), std::nullopt);
  EXPECT_EQ(command_word({"Memory"}), std::nullopt);
  EXPECT_EQ(command_word({}), std::nullopt);
  // Unlike a command word, this option is found behind others and with its value joined by "=".
  // The name must match whole, so a longer word that merely begins with it does not count.
  EXPECT_TRUE(names_connect_door({"--status", "--connect-door=claude"}));
  EXPECT_FALSE(names_connect_door({"--connect-doorx"}));
}

TEST(CommandLine, HelpLinesStayWithinTheWidth) {
  const std::string help = help_text();
  std::size_t start = 0;
  // The walk relies on the help ending in a newline: start then lands exactly on help.size() and
  // the loop stops.
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    // end is the newline's own position, so the 78 bytes allowed do not include it.
    EXPECT_LE(end - start, 78u) << help.substr(start, end - start);
    start = end + 1;
  }
  for (const char* option : {"--self-test", "--report FILE", "--person PERSON", "--backup-to BACKUP_TO",
                             "--acknowledge-wipe REASON", "--connect-door APP", "--support-report", "--version"}) {
    // The two leading blanks tie the match to an indented entry, so a mention after a single blank
    // in running text does not satisfy it.
    EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace desktop::testing

// Only a run that goes on (the window, the terminal watcher) keeps verify answers; a hook or a
// one-off command verifies once, and only hooks take the short lock waits.
TEST(ProcessRole, FromTheCommandLine) {
  // words is the input; the other fields are the role expected from it.
  struct Case {
    std::vector<std::string> words;
    std::string word;
    bool quick;
    bool keeps;
  };
  // --hook outweighs the command word before it: "check-text --hook" is a hook, while "memory add
  // x" is a plain command. --wake is a hook without that flag, and no words at all means the same
  // as --watch.
  const std::vector<Case> cases = {
      {{}, "watcher", false, true},
      {{"--watch"}, "watcher", false, true},
      {{"check-text", "--hook"}, "hook", true, false},
      {{"--wake"}, "hook", true, false},
      {{"lifecycle", "start", "--hook"}, "hook", true, false},
      {{"--setup"}, "setup", false, false},
      {{"--status"}, "command", false, false},
      {{"--job", "verify"}, "command", false, false},
      {{"--self-test"}, "command", false, false},
      {{"memory", "add", "x"}, "command", false, false},
      {{"--connect-door=3"}, "door", false, false},
  };
  for (const Case& c : cases) {
    const desktop::ProcessRole role = desktop::role_for(c.words);
    // front() on an empty vector is undefined, so the case without words gets a label of its own.
    const std::string shown = c.words.empty() ? "(none)" : c.words.front();
    EXPECT_EQ(role.word, c.word) << shown;
    EXPECT_EQ(role.quick, c.quick) << shown;
    EXPECT_EQ(role.keeps_answers, c.keeps) << shown;
  }
}
