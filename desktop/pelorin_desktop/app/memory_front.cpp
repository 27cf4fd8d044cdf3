/*
 * Reads the words of memory add, update and retire and of mistake add, and turns the outcome of
 * each write into one line and an exit code. Both mains read the sub command, then its own words,
 * then look for the engine folder, and last hand a closure to attempt. That function runs the
 * closure and is where failures of a write become "REFUSED: " lines. A RefusedHere thrown by
 * fact_text inside the closure therefore gives exit 1, while a stop before attempt returns its own
 * code.
 */
#include "desktop/pelorin_desktop/app/memory_front.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/link_safety.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

// These globals are built in the order they stand, so TYPES must stay above TYPE, and the word
// specs above the commands that list them.
const std::vector<std::string> TYPES = {"person", "project", "preference", "reference"};
const std::string NO_ENGINE = "REFUSED: could not find the engine folder";

const WordSpec TYPE{"--type", "", TYPES};
const WordSpec DATE{"--date", "the day it was learned, YYYY-MM-DD (add: today)"};
const WordSpec RANK{"--rank", "1 (must know) to 5 (nice to know)"};
const WordSpec SOURCE{"--source", "where it came from"};
const WordSpec SUBJECT{"--subject", "what the fact is about, a few words"};
const WordSpec TEXT{"--text", "the fact itself"};
const WordSpec FILE_SPEC{"--file", "a file holding the fact itself"};
const WordSpec FACT{"fact", "the fact file, for example facts/editor.md"};

const SubCommands MEMORY{"pelorin memory", "write memory the supported way", {"add", "update", "retire"}};
const WordCommand MEMORY_ADD{"pelorin memory add",
                             "",
                             {TYPE,
                              DATE,
                              RANK,
                              SOURCE,
                              SUBJECT,
                              {"--supersedes", "the fact file this one replaces"},
                              {"--name", "the new fact file's name (default: from the subject)"},
                              TEXT,
                              FILE_SPEC}};
const WordCommand MEMORY_UPDATE{
    "pelorin memory update", "", {FACT, TYPE, DATE, RANK, SOURCE, SUBJECT, TEXT, FILE_SPEC}};
const WordCommand MEMORY_RETIRE{"pelorin memory retire", "", {FACT}};

const SubCommands MISTAKE{"pelorin mistake", "add an entry to the error ledger", {"add"}};
// The reader gives the value of --enforced-by under the name enforced_by, with an underscore. The
// four options marked true are dereferenced in mistake_main without a test.
const WordCommand MISTAKE_ADD{"pelorin mistake add",
                              "",
                              {{"--date", "YYYY-MM-DD (default: today)"},
                               {"--what", "what happened", {}, true},
                               {"--cause", "the root cause", {}, true},
                               {"--rule", "the rule taken", {}, true},
                               {"--enforced-by", "what enforces the rule", {}, true}}};

// A refusal met before anything was tried or written.
struct RefusedHere {
  // The sentence without its "REFUSED: " prefix, which attempt adds.
  std::string sentence;
};

// The fact's text from --text or --file, read before any lock is taken.
std::optional<std::string> fact_text(const WordsRead& read) {
  // No text at all is an answer too: update passes it on as it is, and add refuses it. An empty
  // file gives an empty string, which counts as text given.
  const std::optional<std::string> text = read.value("text");
  const std::optional<std::string> file = read.value("file");
  if (text && file) throw RefusedHere{"give the fact as --text or --file, not both"};
  if (!file) return text;
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    // errno is taken before any other call can change it, so the sentence names the reason the
    // open failed.
    const std::error_code code(errno, std::generic_category());
    throw RefusedHere{*file + ": " + code.message()};
  }
  // One byte more than the limit is asked for, so that a file too large shows itself without its
  // size being looked up: 80000 bytes pass, while a longer file fills all 80001 and is refused
  // below.
  std::string bytes(FACT_FILE_MAX + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the end and fail flags, which is the usual case; only bad
  // means that the read itself broke.
  if (in.bad()) throw RefusedHere{*file + ": the read failed"};
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > FACT_FILE_MAX) throw RefusedHere{*file + " is larger than a fact can be"};
  // The decoded form is used only as a test; the file's own bytes are what is returned.
  if (!decode_utf8(bytes)) throw RefusedHere{*file + " is not UTF-8 text"};
  return bytes;
}

// Only options that were given get a key, so a missing key means "not given" and stays distinct
// from an empty value.
memory::GivenFields given_fields(const WordsRead& read) {
  memory::GivenFields fields;
  for (const char* key : {"type", "date", "rank", "source", "subject"}) {
    if (const std::optional<std::string> value = read.value(key)) fields[key] = *value;
  }
  return fields;
}

// Runs one write on the engine, printing its line or the refusal; the exit code.
int attempt(const Engine& engine, const std::function<std::string()>& write) {
  std::string line;
  try {
    line = write();
  } catch (const RefusedHere& refused) {
    say("REFUSED: " + shown_text(refused.sentence));
    return 1;
  } catch (const seal::LockTimeout& timeout) {
    say("REFUSED: " + shown_text(StoreBusy::held(timeout, engine.settings().lock_wait).what()));
    return 1;
  } catch (const std::system_error& e) {
    say("REFUSED: " + shown_text(seal::error_text(e.code())));
    return 1;
  } catch (const std::exception& e) {
    // The command's top: any failure, a bug too, is said as its refusal.
    say("REFUSED: " + shown_text(e.what()));
    return 1;
  }
  say(line);
  return 0;
}

}  // namespace

int memory_main(const std::vector<std::string>& words, Engine* engine) {
  const WordsRead sub = read_sub_command(MEMORY, words);
  if (sub.outcome != WordsRead::Outcome::run) return say_not_read(sub);
  const std::string command = *sub.value("command");
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  // The last branch stands for retire without a test, relying on read_sub_command to let through
  // only the three words listed in MEMORY. A fourth sub command needs a branch here and in the
  // closure below.
  const WordCommand& form = command == "add" ? MEMORY_ADD : command == "update" ? MEMORY_UPDATE : MEMORY_RETIRE;
  const WordsRead read = read_words(form, rest);
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  // Looked at after the words, so help and usage errors are answered even when there is no engine
  // folder.
  if (!engine) {
    say(NO_ENGINE);
    return 2;
  }
  return attempt(*engine, [&]() -> std::string {
    // Retire goes first because its form has no fields or text. For update, "facts/editor.md
    // --rank 2" passes on just the rank and no text.
    if (command == "retire") return memory::retire(*engine, *read.value("fact")).line;
    memory::GivenFields fields = given_fields(read);
    const std::optional<std::string> text = fact_text(read);
    if (command == "update") return memory::update(*engine, *read.value("fact"), fields, text).line;
    // Reached for add alone, the one form that declares --supersedes and --name.
    if (const std::optional<std::string> supersedes = read.value("supersedes")) fields["supersedes"] = *supersedes;
    if (!text) throw RefusedHere{"give the fact itself with --text or --file"};
    return memory::add(*engine, fields, *text, read.value("name")).line;
  });
}

int mistake_main(const std::vector<std::string>& words, Engine* engine, const AddMistake& add_mistake) {
  const WordsRead sub = read_sub_command(MISTAKE, words);
  if (sub.outcome != WordsRead::Outcome::run) return say_not_read(sub);
  const WordsRead read = read_words(MISTAKE_ADD, {words.begin() + 1, words.end()});
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  if (!engine) {
    say(NO_ENGINE);
    return 2;
  }
  return attempt(*engine, [&]() -> std::string {
    const MistakeGiven given{read.value("date"), *read.value("what"), *read.value("cause"), *read.value("rule"),
                             *read.value("enforced_by")};
    // The number goes straight into the printed name: 12 gives "OK: added mistake M12 to
    // MISTAKES.md".
    const long long n = add_mistake(*engine, given);
    return "OK: added mistake M" + std::to_string(n) + " to MISTAKES.md";
  });
}

}  // namespace desktop
