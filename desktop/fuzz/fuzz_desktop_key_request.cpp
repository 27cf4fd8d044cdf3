// Any bytes as a request to the key service: the answer is always a reply, never a failure, and
// every refusal is the refused reply's exact four members. The engine folder's ledger is empty,
// so even a well-formed pin request stops before any witness client would run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/pelorin_desktop/key_service/key_service.h"

namespace {

const std::filesystem::path& top() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-key-request-XXXXXX").string();
    const std::filesystem::path made(::mkdtemp(pattern.data()));
    std::filesystem::create_directories(made / "engine" / "sealed");
    std::ofstream(made / "engine" / "sealed" / "ledger.jsonl", std::ios::binary | std::ios::trunc);
    std::filesystem::create_directories(made / "service");
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const desktop::keys::Config config{top() / "service",        {"/nonexistent/pelorin-witness"},
                                     "/nonexistent/owner.key", "http://127.0.0.1:9",
                                     std::string(64, 'a'),     ""};
  desktop::keys::Service service(config, top() / "engine");
  const nlohmann::json reply = service.answer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply.is_object() || reply.size() != 4 || reply.value("ok", true) != false || reply.value("v", 0) != 1 ||
      !reply["error"].is_string() || !reply["field"].is_string())
    std::abort();
  return 0;
}
