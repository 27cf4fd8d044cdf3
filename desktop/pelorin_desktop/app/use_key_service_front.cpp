/*
 * Changes where pins go while keeping the witness already sealed. The command line, the engine
 * folder and the saved settings are checked first, then the person is asked, and only a yes leads
 * to the write. Each refusal before that point returns 2 with nothing written, so the order of
 * these steps must stay.
 */
#include "desktop/pelorin_desktop/app/use_key_service_front.h"

#include <variant>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/terminal_answer.h"
#include "desktop/pelorin_desktop/app/watched_writes.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"

namespace desktop {
namespace {

const WordCommand USE_KEY_SERVICE{"pelorin use-key-service",
                                  "pin through the key service the second account runs",
                                  {{"address", "the pipe name, or the socket file's full path"}}};

// The settings to keep, or the refusal's sentence: every check that needs no answer, made
// before the person is asked so a question is never put for a write that would be refused.
std::variant<pins::Settings, std::string> checked(Engine& engine, const std::string& address) {
  std::optional<pins::Settings> saved;
  try {
    saved = pins::read_settings(engine);
  } catch (const Error& e) {
    return std::string(e.what()) + "; set the witness again in Settings first";
  }
  // Without saved settings there is no witness key id to carry over, so this command cannot be the
  // first to set one.
  if (!saved) return std::string("set the witness on the Witness card in Settings first");
  // Despite its name, settings_trusted answers with a reason when the settings are refused and
  // with none when they pass.
  if (const std::optional<std::string> why = pins::settings_trusted(engine)) {
    return *why + "; set the witness again in Settings first";
  }
  try {
    // The witness key id is the one the person sealed, never one given here.
    return pins::check_service_settings(address, saved->witness_key_id);
  } catch (const Error& e) {
    return std::string(e.what());
  }
}

}  // namespace

int use_key_service_main(const std::vector<std::string>& words, const FoundEngine& found, const KeyServiceUse& use) {
  const WordsRead read = read_words(USE_KEY_SERVICE, words);
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  // The dereference relies on read_words answering run only when the address was given.
  const std::string address = *read.value("address");
  if (found.engine == nullptr) {
    say("refused: could not find the engine folder: " + found.why);
    return 2;
  }
  Engine& engine = *found.engine;
  const auto settings = checked(engine, address);
  // A string in the variant is the refusal; otherwise it holds the settings that will be written.
  if (const auto* refusal = std::get_if<std::string>(&settings)) {
    say("refused: " + *refusal);
    return 2;
  }
  const pins::Settings& service = std::get<pins::Settings>(settings);
  // Asked before any input is read: with the default can_ask, a yes piped into standard input is
  // refused because input is not a terminal.
  if (!(use.can_ask ? use.can_ask() : can_ask())) {
    say("refused: no one is at this terminal to say yes, so nothing was written; run pelorin use-key-service again "
        "in a terminal to answer");
    return 2;
  }
  // The question shows the service from the checked settings, the same object that is written
  // below, not the raw word.
  if (!ask_yes("Pin through the key service at " + service.service + "? Type yes to keep it: ", *use.input)) {
    say("refused: you did not say yes, so nothing was written");
    return 2;
  }
  try {
    if (use.keep) {
      use.keep(engine, service);
    } else {
      pins::save_settings(engine, service);
    }
  } catch (const Error& e) {
    say(std::string("refused: ") + e.what());
    return 2;
  }
  say("The witness settings are kept.");
  return 0;
}

}  // namespace desktop
