// Any bytes as the files of a pins folder (pieces split at two zero bytes, written as pin files
// and one file that is never a pin): the scope's pin reader never raises, gives only pin names
// that saw rows, oldest first, and the three scope lines come out over them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "mcp_door/seal_door/scope/scope_lines.h"
#include "mcp_door/seal_door/scope/seal_pins.h"

namespace {

namespace fs = std::filesystem;

// A folder of the run's own, removed when the run ends.
struct PinsFolder {
  PinsFolder() : path(fs::temp_directory_path() / ("fuzz-scope-pins-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path);
  }
  ~PinsFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& pins_folder() {
  static const PinsFolder folder;
  return folder.path;
}

std::vector<std::string_view> pieces(std::string_view bytes) {
  std::vector<std::string_view> out;
  while (out.size() < 4) {
    const std::size_t cut = bytes.find(std::string_view("\0\0", 2));
    if (cut == std::string_view::npos) break;
    out.push_back(bytes.substr(0, cut));
    bytes.remove_prefix(cut + 2);
  }
  out.push_back(bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& folder = pins_folder();
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
  const std::vector<std::string_view> parts = pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last piece also lands in a head file, which is never a pin.
    const std::string name = "pin-" + std::to_string(i) + ".json";
    std::ofstream(folder / name, std::ios::binary)
        .write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
    if (i + 1 == parts.size()) {
      std::ofstream(folder / ("pin-" + std::to_string(i) + ".head.json"), std::ios::binary)
          .write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
    }
  }
  const std::vector<door::scope::Pin> pins = door::scope::read_pins(folder, door::scope::seal_pin_reader());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (!door::scope::is_pin_name(pins[i].name) || pins[i].n <= 0) std::abort();
    if (i > 0 &&
        std::tie(pins[i].at, pins[i].n, pins[i].name) < std::tie(pins[i - 1].at, pins[i - 1].n, pins[i - 1].name))
      std::abort();
  }
  const std::vector<nlohmann::json> rows(3, nlohmann::json::object());
  const std::string text = door::scope::text(rows, pins);
  if (std::count(text.begin(), text.end(), '\n') < 2) std::abort();
  return 0;
}
