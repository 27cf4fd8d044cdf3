// Any text as a call from the page: the bridge answers every call with one JSON record and
// throws nothing back to the page, whatever the operation's name and its arguments; a call
// whose name is no operation writes nothing in the engine folder or the home folder. The
// engine folder is a real one that was never set up, so the operations run their own checks
// rather than stopping at a missing folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/window/api.h"

namespace {

namespace fs = std::filesystem;
using namespace desktop;

const fs::path& top() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz-bridge-call-XXXXXX").string();
    const fs::path made(::mkdtemp(pattern.data()));
    fs::create_directories(made / "engine");
    fs::create_directories(made / "home");
    return made;
  }();
  return folder;
}

struct Bridge {
  Engine engine{top() / "engine"};
  Controller controller{ControllerInputs{.engine = {&engine, ""}, .home = top() / "home"}};
  window::Api api{controller};
  window::OperationTable table = window::all_operations();
};

Bridge& bridge() {
  static Bridge* made = new Bridge();
  return *made;
}

// Every entry under the folder with its size and change time: what a write would change.
std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> look() {
  std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> seen;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(top(), ec), end; !ec && it != end; it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    seen[it->path().string()] = {static_cast<std::uintmax_t>(info.st_size),
                                 static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string request(reinterpret_cast<const char*>(data), size);
  Bridge& b = bridge();
  const nlohmann::json asked = nlohmann::json::parse(request, nullptr, false);
  const bool unknown = !asked.is_object() || !asked.contains("op") || !asked["op"].is_string() ||
                       b.table.find(asked["op"].get<std::string>()) == nullptr;
  const auto before = unknown ? look() : decltype(look()){};
  std::string answer;
  try {
    answer = b.api.call_text(request);
  } catch (...) {
    // Nothing may reach the page but an answer.
    std::abort();
  }
  const nlohmann::json record = nlohmann::json::parse(answer, nullptr, false);
  if (!record.is_object()) std::abort();
  if (unknown && (!record.contains("ok") || record["ok"] != false || look() != before)) std::abort();
  return 0;
}
