#include "program_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace desktop::testing {

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                      ("desktop-test-" + std::to_string(random()) + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not make a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ChildResult run_program(const std::string& program, const std::vector<std::string>& words,
                        const std::filesystem::path& home, const std::string& input) {
  ChildRun run;
  run.program.push_back(program);
  run.program.insert(run.program.end(), words.begin(), words.end());
  std::vector<std::string> environment{"HOME=" + home.string()};
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  run.environment = environment;
  run.input = input;
  run.folder = home;
  run.time_limit = std::chrono::seconds(60);
  return run_child(run);
}

ChildResult connect_tool_in(const std::filesystem::path& home, const std::filesystem::path& engine) {
  const std::filesystem::path program = home / "bin" / "pelorin";
  std::filesystem::create_directories(program.parent_path());
  std::ofstream(program, std::ios::binary | std::ios::trunc) << "#!/bin/sh\nexit 0\n";
  ::chmod(program.c_str(), 0755);
  return run_program(DESKTOP_TEST_HELPER, {"connect-tool", engine.string(), home.string(), program.string()}, home);
}

std::vector<std::string> entries_under(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    found.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace desktop::testing
