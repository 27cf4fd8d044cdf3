#include "witness/client/owner_key.h"

#include "witness/client/clean.h"
#include "witness/client/platform_files.h"
#include "witness/client/refusals.h"

#ifdef _WIN32
#include "witness/client/winacl.h"
#endif

namespace witness::client {

namespace fs = std::filesystem;

key_file::Key load_owner_key(const fs::path& path) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) {
    throw Refused("key", "there is no key file at this path; make one with keygen");
  }
  try {
    return key_file::load(path);
  } catch (const key_file::KeyFileError& e) {
    throw Refused(e.field() == "path" ? "key" : e.field(), e.reason());
  }
}

bool full_path(const std::string& path) {
#ifdef _WIN32
  fs::path p(path);
  return p.is_absolute() && p.has_root_name();
#else
  return !path.empty() && path.front() == '/';
#endif
}

void check_key_folder(const fs::path& folder) {
  const std::string shown = clean(folder.string());
#ifdef _WIN32
  std::vector<std::string> names;
  try {
    names = winacl::others_can_write(folder);
  } catch (const std::exception& e) {
    throw Refused("key",
                  std::string("the access list of the key's folder cannot be read: ") + clean(std::string(e.what())));
  }
  if (!names.empty()) {
    if (names.size() > 3) names.resize(3);
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    throw Refused("key", "others can change the key's folder " + shown + " (" + list + "); it must be yours alone");
  }
#else
  unsigned mode = 0;
  try {
    mode = platform::mode_bits(folder);
  } catch (const platform::SystemFault& e) {
    throw Refused("key", "the key's folder cannot be read: " + clean(e.what()));
  }
  if ((mode & 022) != 0) {
    throw Refused("key", "group or other can write in the key's folder " + shown +
                             ", so the key could be swapped; it must be writable by you alone");
  }
#endif
}

}  // namespace witness::client
