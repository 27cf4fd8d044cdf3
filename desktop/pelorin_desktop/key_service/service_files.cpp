/*
 * Writes through a temporary file whose name depends only on the target, so state.json goes by way
 * of state.json.tmp and the next write finds any leftover.
 */
#include "desktop/pelorin_desktop/key_service/service_files.h"

#include <system_error>

#include "seal/platform/whole_file.h"

namespace desktop::keys {

void write_service_file(const std::filesystem::path& target, std::string_view bytes) {
  seal::WholeFileOptions options;
  options.temporary_name = target.filename().string() + ".tmp";
  options.clear_temporary = [](const std::filesystem::path& temporary) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
  };
  seal::write_whole_file(target, bytes, options);
}

}  // namespace desktop::keys
