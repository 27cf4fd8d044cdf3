// Any bytes as the program folder's list of its own files: the reader answers the files or one
// of its refusal sentences, each one line naming the list; a list it reads names only paths
// inside the folder, each once, and reads back the same once written in the list's own form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/install_check/file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace desktop::own_files;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<ListedFile> listed;
  try {
    listed = read_list(bytes);
  } catch (const desktop::Error& e) {
    const std::string sentence = e.what();
    if (e.kind() != desktop::ErrorKind::refused || !sentence.starts_with("pelorin-files.json ")) std::abort();
    if (sentence.find('\n') != std::string::npos || sentence.find('\r') != std::string::npos) std::abort();
    return 0;
  }
  nlohmann::json files = nlohmann::json::array();
  for (const ListedFile& file : listed) {
    if (file.path.empty() || file.path.front() == '/' || file.path.find('\\') != std::string::npos) std::abort();
    if (("/" + file.path + "/").find("/../") != std::string::npos || file.path == MANIFEST) std::abort();
    if (file.size < 0 || file.sha256.size() != 64) std::abort();
    files.push_back({{"path", file.path}, {"sha256", file.sha256}, {"size", file.size}});
  }
  const std::vector<ListedFile> again = read_list(list_bytes({{"files", files}, {"format", FORMAT}}));
  if (again.size() != listed.size()) std::abort();
  for (std::size_t i = 0; i < again.size(); ++i) {
    if (again[i].path != listed[i].path || again[i].size != listed[i].size || again[i].sha256 != listed[i].sha256)
      std::abort();
  }
  return 0;
}
