/*
 * Gives the door its file access on top of the seal library's platform calls, with links and odd
 * entries treated as unusable. The readers and the tests for a plain file or folder answer a
 * failure with none or false, so callers handle one case; the writers throw, so a failed write
 * cannot pass for a finished one. Size limits are enforced by reading one byte more than allowed.
 * New folders are meant to be filled under a temporary name and then given their real one by the
 * rename here.
 */
#include "mcp_door/seal_door/platform/door_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/json_text.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/link_test.h"
#include "seal/platform/plain_file.h"
#include "seal/platform/whole_file.h"
#include "seal/public/helpers.h"

namespace door::files {
namespace {

// Folds a failed look into "nothing there", which suits tests that must be sure of what they
// found. anything_at needs the opposite answer and so does not use it.
std::optional<seal::FileStatus> look_quietly(const std::filesystem::path& path) {
  try {
    return seal::look(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool is_link(const std::filesystem::path& path) { return seal::is_link(path); }

bool anything_at(const std::filesystem::path& path) {
  try {
    return seal::look(path).has_value();
  } catch (const std::exception&) {
    return true;  // something is there that cannot be looked at
  }
}

bool plain_file_at(const std::filesystem::path& path) {
  const auto status = look_quietly(path);
  return status && status->type == seal::EntryType::regular && !seal::is_link_status(*status);
}

bool folder_at(const std::filesystem::path& path) {
  const auto status = look_quietly(path);
  return status && status->type == seal::EntryType::directory && !seal::is_link_status(*status);
}

std::optional<nlohmann::json> read_small(const std::filesystem::path& path) {
  const auto status = look_quietly(path);
  if (!status || status->type != seal::EntryType::regular || seal::is_link_status(*status)) return std::nullopt;
  if (status->size > SMALL_FILE_BYTES) return std::nullopt;
  std::string bytes;
  try {
    seal::UniqueFd fd = seal::open_to_read(path);
    const seal::FileStatus opened = seal::status_of(fd.get());
    // The path may have been swapped between the look and the open, so the opened file must be the
    // very one that was looked at, and still a regular file.
    if (!opened.same_file(*status) || opened.type != seal::EntryType::regular) return std::nullopt;
    // Room for one byte past the limit: a file that grew after its size was checked fills it and
    // is turned away below, instead of being parsed cut short.
    bytes.resize(SMALL_FILE_BYTES + 1);
    std::size_t filled = 0;
    // One read may return fewer bytes than asked, so reading goes on until the end of the file
    // (zero bytes) or a full buffer.
    while (filled < bytes.size()) {
      const seal::IoResult got = seal::read_some(fd.get(), bytes.data() + filled, bytes.size() - filled);
      if (got.error != 0) return std::nullopt;
      if (got.bytes == 0) break;
      filled += got.bytes;
    }
    bytes.resize(filled);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (bytes.size() > SMALL_FILE_BYTES || !seal::is_strict_utf8(bytes)) return std::nullopt;
  // With exceptions turned off, bad JSON comes back as a discarded value; arrays and bare values
  // are turned down with it.
  nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

void write_atomic(const std::filesystem::path& folder, const std::string& name, const std::string& tmp_name,
                  const nlohmann::json& object) {
  const std::filesystem::path target = folder / name;
  const std::filesystem::path temporary = folder / tmp_name;
  // These refusals are thrown outside the try block, so they reach the caller as refusals and are
  // not rewrapped as os_error. A plain leftover under the temporary name is no obstacle: the
  // options below say how to clear it.
  if (is_link(target) || is_link(temporary)) throw Refusal(name + " or " + tmp_name + " is a link");
  if (anything_at(target) && !plain_file_at(target)) throw Refusal(name + " is not a file");
  try {
    seal::write_whole_file(target, sorted_line(object) + "\n",
                           seal::WholeFileOptions{.temporary_name = tmp_name,
                                                  .mode = 0600,
                                                  .replace_link = false,
                                                  .clear_temporary = [](const std::filesystem::path& leftover) {
                                                    const int error = seal::remove_file_entry(leftover);
                                                    // A leftover that is already gone counts as cleared.
                                                    if (error != 0 && error != ENOENT)
                                                      throw std::system_error(error, std::generic_category(),
                                                                              "cannot remove " + leftover.string());
                                                  }});
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(ErrorKind::os_error, e.what());
  }
}

std::vector<std::string> names_in(const std::filesystem::path& folder, std::error_code& ec) {
  std::vector<std::string> names = seal::folder_entry_names(folder, ec);
  // Sorted, so callers handle the names in the same order whatever order the system lists them in.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> read_plain(const std::filesystem::path& path, std::size_t cap) {
  try {
    // A result longer than cap means the file is too large; the caller has to make that
    // comparison, because the text is then incomplete.
    return seal::read_plain_file(path, cap + 1);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> read_plain_whole(const std::filesystem::path& path) {
  try {
    return seal::read_plain_file(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_new(const std::filesystem::path& path, const std::string& bytes) {
  seal::UniqueFd fd = seal::open_new(path, 0600);
  // Synced before the close, so a folder renamed into place afterwards does not hold files whose
  // bytes were still waiting to be written.
  seal::write_all_and_sync(fd.get(), bytes);
  fd.close_checked();
}

void make_private_folder(const std::filesystem::path& path) {
  // Missing parents get the system's default permissions; 0700 applies to the last folder alone.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  if (const int error = seal::make_folder(path, 0700); error != 0)
    throw std::system_error(error, std::generic_category(), "cannot make " + path.string());
}

void rename_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  // The kernel checks and renames in one step here, so a target made by another process in the
  // meantime gives an error instead of being replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    // The rename is an entry in the parent folder, so that folder is synced for the new name to
    // survive a crash.
    seal::sync_folder(to.parent_path());
    return;
  }
  // These two errors mean that the kernel or file system lacks this kind of rename, and the
  // fallback below takes over. Others, such as EEXIST for a taken name, are real failures.
  if (errno != EINVAL && errno != ENOSYS)
    throw std::system_error(errno, std::generic_category(), "cannot rename " + from.string() + " to " + to.string());
#endif
  // Where the system has no rename that refuses to replace, the look and the rename are two
  // steps; a name made between them by another process would be replaced only if it is an
  // empty folder.
  if (anything_at(to)) throw std::system_error(EEXIST, std::generic_category(), to.string() + " is there already");
  std::filesystem::rename(from, to);
  seal::sync_folder(to.parent_path());
}

std::filesystem::path resolved(const std::filesystem::path& path) { return seal::real_path(path); }

}  // namespace door::files
