// Feeds arbitrary bytes, as an archive file, to the zip reader and the manifest check. They
// never throw for what an archive holds, never write outside the working folder, and never
// unpack more bytes than the archive itself has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "seal/exports/manifest_check.h"
#include "seal/platform/temporary_folder.h"

namespace {

std::uintmax_t bytes_under(const std::filesystem::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_symlink())
      std::abort();  // nothing the check makes is a link
    else if (e.is_regular_file())
      total += e.file_size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const seal::TemporaryFolder place("seal-fuzz-");
  const std::filesystem::path zip = place.path() / "in.zip";
  std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::filesystem::path working = place.path() / "work";
  std::filesystem::create_directory(working);
  seal::make_copy_folders(working);
  const auto found = seal::check_manifest(zip, working);
  // Everything unpacked lies inside the working folder and came from the archive's bytes.
  for (const auto& e : std::filesystem::directory_iterator(place.path()))
    if (e.path().filename() != "in.zip" && e.path().filename() != "work") std::abort();
  if (bytes_under(working) > size) std::abort();
  if (found.problems.empty() && !found.manifest) std::abort();
  return 0;
}
