// pelorin-seal-mcp: the MCP door an AI app starts over standard input and output. The
// environment is read here and nowhere else: SEAL_ROOT when no --root is given, and SEAL_PINS,
// SEAL_RECEIPTS and SEAL_PIN_INTERVAL_SECONDS as the seal library's own defaults read them.
#include <iostream>
#include <string>
#include <vector>

#include "mcp_door/seal_door/platform/own_process.h"
#include "mcp_door/seal_door/program/door_main.h"
#include "seal/platform/settings.h"
#include "seal/platform/standard_input.h"
#include "seal/platform/standard_output.h"

int main(int argc, char** argv) {
  door::process::no_signal_on_closed_pipe();
  seal::StandardInputBuffer input;
  std::istream in(&input);
  seal::DescriptorText out(1);
  door::ProgramSettings settings;
  settings.seal_root = seal::setting_not_empty("SEAL_ROOT");
  if (auto pins = seal::setting_not_empty("SEAL_PINS")) settings.door.pins = std::filesystem::path(*pins);
  if (auto receipts = seal::setting_not_empty("SEAL_RECEIPTS"))
    settings.door.receipts = std::filesystem::path(*receipts);
  settings.door.cadence = seal::setting("SEAL_PIN_INTERVAL_SECONDS");
  settings.door.program_folder = door::process::program_folder();
  const std::vector<std::string> words(argv + 1, argv + argc);
  return door::door_main(words, settings,
                         door::ProgramStreams{.in = in,
                                              .out =
                                                  [&out](const std::string& line) {
                                                    out.write(line);
                                                    out.write("\n");
                                                    out.flush();
                                                  },
                                              .err = std::cerr,
                                              .help = std::cout});
}
