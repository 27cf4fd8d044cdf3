/*
 * Writes a backup file through the seal library, drawing a random temporary name on each call so
 * that two writers of one target do not share a temporary file.
 */
#include "desktop/pelorin_desktop/backup/whole_write.h"

#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/whole_file.h"

namespace desktop::backup {

void write_whole(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::create_directories(target.parent_path());
  seal::WholeFileOptions options;
  options.temporary_name = target.filename().string() + "." + random_hex(16) + std::string(WRITING_SUFFIX);
  options.mode = 0666;
  seal::write_whole_file(target, bytes, options);
}

}  // namespace desktop::backup
