// Any bytes at the pin request's name: the small read gives an object or nothing, only a request
// of the one valid shape is taken, and whatever stood there is moved aside whole either way.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/pelorin_desktop/pin_request/request_files.h"
#include "desktop/pelorin_desktop/pin_request/request_taker.h"

namespace {

namespace fs = std::filesystem;
namespace request = desktop::pin_request;

const fs::path& root() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz-pin-request-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return folder;
}

// The engine on that folder, made once for the whole run.
const desktop::Engine& engine() {
  static const desktop::Engine on(root());
  return on;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool hex_id(const std::string& id) {
  if (id.size() < 16 || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const fs::path at = root() / request::REQUEST;
  std::ofstream(at, std::ios::binary | std::ios::trunc) << bytes;
  const std::optional<nlohmann::json> found = request::read_small(at);
  if (found && (!found->is_object() || size > request::MAX_BYTES)) std::abort();
  const bool valid = request::valid_request(found);
  if (valid && !hex_id((*found)["id"].get<std::string>())) std::abort();
  const std::optional<nlohmann::json> taken = request::take_request(engine());
  if (taken.has_value() != valid) std::abort();
  if (fs::exists(at) || read(root() / request::TAKEN) != bytes) std::abort();
  return 0;
}
