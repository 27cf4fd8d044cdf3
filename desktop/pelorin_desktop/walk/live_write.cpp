#include "desktop/pelorin_desktop/walk/live_write.h"

#include <optional>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/whole_file.h"

namespace desktop {
namespace {

constexpr std::size_t LIVE_RANDOM_DIGITS = 16;

[[noreturn]] void refuse_link(const std::filesystem::path& path) {
  refuse(path.filename().string() + " is a link, and a link is not followed");
}

}  // namespace

void write_live(const std::filesystem::path& path, std::string_view data) {
  std::optional<seal::FileStatus> there;
  try {
    std::filesystem::create_directories(path.parent_path());
    there = seal::look(path);
  } catch (const std::system_error& e) {
    system_failure("cannot write " + path.filename().string() + ": " + seal::error_text(e.code()));
  }
  if (there && seal::is_link_status(*there)) refuse_link(path);
  seal::WholeFileOptions options;
  options.temporary_name = path.filename().string() + "." + random_hex(LIVE_RANDOM_DIGITS) + std::string(LIVE_WRITING);
  options.mode = 0644;
  // The target was looked at above; the rename replaces its name and never writes through
  // whatever stands there, so a second hard link of an engine file is not written to either.
  options.replace_link = true;
  try {
    seal::write_whole_file(path, data, options);
  } catch (const seal::WholeFileRefused& e) {
    if (e.stage() == seal::WholeFileRefused::Stage::target_is_link) refuse_link(path);
    system_failure(e.what());
  }
}

}  // namespace desktop
