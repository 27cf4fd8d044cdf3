/*
 * Adapts the seal library's pin files to the PinFile form that read_pins filters and sorts.
 */
#include "mcp_door/seal_door/scope/seal_pins.h"

#include "seal/public/seal.h"

namespace door::scope {

PinFileReader seal_pin_reader() {
  return [](const std::filesystem::path& folder) {
    std::vector<PinFile> files;
    for (seal::PinFileRead& read : seal::pin_files(folder)) {
      PinFile file{.name = std::move(read.name), .record = std::nullopt};
      // Copies the name from file, since read.name was moved from above.
      if (read.pin) file.record = Pin{.name = file.name, .at = read.pin->at, .n = read.pin->n};
      files.push_back(std::move(file));
    }
    return files;
  };
}

}  // namespace door::scope
