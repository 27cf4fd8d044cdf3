/*
 * Turns the command's words into a running key service. The words are read first, then the engine
 * folder, the address and the settings are checked inside one try. Only when all of them hold is
 * the service built and handed to serve, whose result becomes the exit code.
 */
#include "desktop/pelorin_desktop/app/key_service_front.h"

#include <filesystem>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/key_service/service_config.h"
#include "desktop/pelorin_desktop/key_service/service_serve.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

namespace desktop {

int key_service_main(const std::vector<std::string>& words, const guard::SearchSetting& search) {
  // The values of all three options are dereferenced below without a test, which relies on the
  // last field, true, making each one required.
  const WordCommand command{"pelorin key-service",
                            "keep the witness key for a second account, and pin on request",
                            {{"--config", "the service's settings file, outside the engine folder", {}, true},
                             {"--engine", "the engine folder to read the record from", {}, true},
                             {"--address", "the pipe name, or the socket file's full path", {}, true}}};
  const WordsRead read = read_words(command, words);
  if (read.outcome != WordsRead::Outcome::run) return say_not_read(read);
  const std::filesystem::path engine_root = *read.value("engine");
  // Declared outside the try because serving needs it afterwards; it has no value until
  // read_config returns.
  std::optional<keys::Config> config;
  std::string address;
  try {
    if (!engine_root.is_absolute()) refuse("engine: the engine folder must be named by its full path");
    address = pins::check_address(*read.value("address"));
    // This Engine is used for reading the settings and ends with the try; the service is given the
    // folder's path instead.
    Engine engine(engine_root);
    config = keys::read_config(*read.value("config"), engine);
  } catch (const Error& e) {
    say_error("refused: " + std::string(e.what()));
    return 2;
  }
  keys::ServiceSeams seams;
  seams.log = [](const std::string& line) { say(line); };
  seams.search = search;
  keys::Service service(*config, engine_root, seams);
  return keys::serve(service, address, [](const std::string& line) { say_error(line); });
}

}  // namespace desktop
