// Any bytes as Claude Code's CLAUDE.md and settings.json in a temporary home: the uninstall
// clean-up plans, refuses with its own sentence, or takes out what it found, and writes nothing
// outside that temporary home. The input is split at its first NUL byte: the instructions file's
// bytes, then the settings file's.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/connecting/strays.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace {

namespace fs = std::filesystem;

// A fresh temporary folder for one input; the input's run removes it again.
fs::path make_scratch() {
  std::string pattern = (fs::temp_directory_path() / "pelorin-fuzz-strays-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return fs::path(pattern);
}

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string instructions = input.substr(0, cut);
  const std::string settings = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  const fs::path scratch = make_scratch();
  const fs::path home = scratch / "home";
  const fs::path root = scratch / "home" / "engine";
  fs::create_directories(home / ".claude");
  put(home / ".claude" / "CLAUDE.md", instructions);
  if (cut != std::string::npos) put(home / ".claude" / "settings.json", settings);
  const std::vector<std::string> own{"'/opt/p/pelorin' lifecycle start --hook"};
  try {
    const auto planned = desktop::connecting::plan_strays(home, own, desktop::System::other);
    for (const auto& write : planned) {
      if (write.path.parent_path() != home / ".claude") std::abort();
    }
    desktop::Engine engine(root);
    desktop::connecting::take_out_strays(engine, home, own, desktop::system_clock(), desktop::System::other);
  } catch (const desktop::Error&) {
  }
  // Nothing but the temporary home was touched.
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path().filename() != "home") std::abort();
  }
  fs::remove_all(scratch);
  return 0;
}
