/*
 * Makes the temporary file, writes it, closes it and only then renames it over the target. Each
 * step after the open reports through one lambda, which cleans up and raises.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/new_then_move.h"
#include "seal/platform/file_io.h"
#include "seal/platform/unique_fd.h"

namespace desktop {

void write_new_then_move(const std::filesystem::path& temporary, const std::filesystem::path& target,
                         std::string_view bytes) {
  seal::UniqueFd fd(seal::open_file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    // Raised without fail: what stands at the temporary name may not be this call's to remove.
    system_failure("could not make " + temporary.filename().string() + ": " +
                   std::error_code(errno, std::generic_category()).message());
  }
  // The error comes in as a number because the close and unlink here may change errno.
  auto fail = [&](int error, const std::string& step) {
    fd.reset();
    ::unlink(temporary.c_str());
    system_failure("could not " + step + " " + target.filename().string() + ": " +
                   std::error_code(error, std::generic_category()).message());
  };
  seal::IoResult written = seal::write_every_byte(fd.get(), bytes.data(), bytes.size());
  if (written.error) fail(written.error, "write");
  // release gives up ownership first, so the reset in fail cannot close the descriptor twice.
  if (::close(fd.release()) != 0) fail(errno, "write");
  std::error_code ec;
  seal::rename_entry(temporary, target, ec);
  if (ec) fail(ec.value(), "put in place");
}

}  // namespace desktop
