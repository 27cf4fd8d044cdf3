#include "mcp_door/seal_door/scope/scope_lines.h"
#include "mcp_door/seal_door/scope/seal_pins.h"
#include "seal/public/seal.h"

namespace door::scope {

std::string of_store(const std::filesystem::path& root, const std::filesystem::path& pins_dir, bool outside) {
  try {
    std::vector<nlohmann::json> rows = seal::Store(root).rows();
    const std::vector<Pin> pins = outside ? read_pins(pins_dir, seal_pin_reader()) : std::vector<Pin>{};
    return text(rows, pins);
  } catch (...) {
    // The lines never guess, and never set an error where the verdict they go with should stand.
    return cannot_read_text();
  }
}

}  // namespace door::scope
