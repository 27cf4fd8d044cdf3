// The witness service keepers' program: one command per tool of the witness library.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "witness/client/fold_tool.h"
#include "witness/client/monthly_tool.h"
#include "witness/lib/tools/tool.h"

namespace {

// One line per tool command.
const std::vector<witness::tool::Command> kCommands = {
    {"client_floor", "check a release statement, or run the client version floor's self-test",
     witness::tool::client_floor_command},
    {"fold", "fold every closed day not yet folded", witness::tool::fold_command},
    {"monthly", "write the signed monthly statement for one owner key", witness::tool::monthly_command},
    {"verify-export", "check a copy of a witness's public export", witness::tool::verify_export_command},
};

witness::tool::LineSink stream_sink(std::FILE* stream) {
  return [stream](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  };
}

}  // namespace

int main(int argc, char** argv) {
  witness::tool::ToolIo io;
  io.program = "pelorin-witness-tool";
  io.out = stream_sink(stdout);
  io.err = stream_sink(stderr);
  io.now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::error_code ec;
  io.scratch = std::filesystem::temp_directory_path(ec);
  if (ec) io.scratch = "/tmp";
  return witness::tool::run_tool(kCommands, std::vector<std::string>(argv + 1, argv + argc), io);
}
