#include "witness/lib/platform_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace witness::platform {

namespace {

[[noreturn]] void fail(int error) {
  const char* text = error != 0 ? std::strerror(error) : nullptr;
  throw ReadFailed(text != nullptr && *text != '\0' ? text : "unknown error");
}

}  // namespace

std::string read_capped(const std::filesystem::path& path, std::size_t cap) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
  if (!file) fail(errno);
  std::string out;
  char buffer[65536];
  while (out.size() <= cap) {
    const std::size_t want = std::min(sizeof buffer, cap + 1 - out.size());
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, want, file.get());
    out.append(buffer, got);
    if (got < want) {
      if (std::ferror(file.get())) fail(errno);
      break;
    }
  }
  return out;
}

}  // namespace witness::platform
