/*
 * Puts bytes into a file that must not exist yet, and reads the seal picture. write_new() renders
 * the whole PDF in memory before write_new_bytes() makes the file. The latter carries one error
 * number through its steps, each run only while it is still 0, so a single place at the end cleans
 * up and reports the first failure.
 */
#include "desktop/pelorin_desktop/pdf/pdf_file.h"

#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/pdf/pdf_render.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"
#include "seal/platform/plain_file.h"

namespace desktop::pdf {
namespace {

// The seal picture is a small drawing; anything past this is not it.
constexpr std::size_t SEAL_PICTURE_MAX = 4 * 1024 * 1024;

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

FileExists::FileExists(const std::filesystem::path& path)
    : Error(ErrorKind::system, "a file is already at " + path.string() + "; it was left as it was") {}

void write_new_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  seal::UniqueFd fd = open_new_file(path, ec, 0644);
  if (ec) {
    // A link at the name is something standing there too; it is never followed.
    if (ec.value() == EEXIST || ec.value() == ELOOP) throw FileExists(path);
    system_failure("could not make " + path.string() + ": " + ec.message());
  }
  int error = seal::stop_not_waiting(fd.get());
  // The process's umask can take bits off a mode given at creation, so the mode is set again on
  // the open file.
  if (error == 0) error = seal::set_file_mode(fd.get(), 0644);
  if (error == 0) error = seal::write_every_byte(fd.get(), bytes.data(), bytes.size()).error;
  if (error == 0) error = seal::sync_file(fd.get());
  if (error == 0) {
    try {
      // Some file systems report a failed write only at close, so a failed close counts as one.
      fd.close_checked();
    } catch (const std::system_error& e) {
      // A code of 0 would pass for success below, so it becomes EIO.
      error = e.code().value() != 0 ? e.code().value() : EIO;
    }
  }
  if (error != 0) {
    // Reached only after the open succeeded, so a file found standing at the path is not the one
    // removed.
    fd.reset();
    seal::remove_file_entry(path);
    system_failure("could not write " + path.string() + ": " + system_text(error));
  }
}

std::filesystem::path write_new(const std::filesystem::path& path, const std::vector<std::string>& texts,
                                std::optional<std::string_view> png) {
  write_new_bytes(path, render(texts, png));
  return path;
}

std::string seal_png(const std::filesystem::path& assets_folder) {
  const auto path = assets_folder / SEAL_PICTURE;
  try {
    return read_plain_file_within(path, SEAL_PICTURE_MAX);
  } catch (const seal::FileReadError& e) {
    system_failure("could not read the seal picture " + path.string() + ": " + e.what());
  }
}

}  // namespace desktop::pdf
