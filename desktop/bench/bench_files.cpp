#include "desktop/bench/bench_files.h"

#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop_bench {

void write_renamed(const std::filesystem::path& target, const std::string& bytes) {
  const std::filesystem::path tmp = target.string() + ".tmp";
  {
    seal::UniqueFd fd = seal::open_new(tmp, 0644);
    seal::write_all_and_sync(fd.get(), bytes);
  }
  std::filesystem::rename(tmp, target);
}

}  // namespace desktop_bench
