#pragma once
// Opening a file below a folder one step at a time, each step relative to the folder opened
// before it and never through a link, so no link swapped in anywhere on the way can send the
// read somewhere else; and putting a finished file at a name that must not exist yet.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seal/platform/unique_fd.h"

namespace seal {

// Why a file below a folder could not be had.
struct BeneathError {
  enum class Kind {
    cannot_open,  // the system refused an open (a link on the way fails with ELOOP or ENOTDIR)
    not_regular,  // the file opened is not a regular file
  };
  Kind kind = Kind::cannot_open;
  int error = 0;  // the system's error number for cannot_open
};

// A descriptor open to read on folder/parts[0]/.../parts[n-1]: the folder opened first (not
// through a link unless folder_may_be_link), each folder part then opened relative to the one
// before without following a link, and the file itself read-only, without following a link
// and without waiting (a pipe never stalls the reader). The file must be a regular file.
// On failure the descriptor is empty and error says why.
UniqueFd open_beneath(const std::filesystem::path& folder, const std::vector<std::string>& parts,
                      bool folder_may_be_link, BeneathError& error);

// The bytes of a regular file at path, following links, at most cap of them; std::system_error
// when it cannot be opened or read, or (EINVAL) when it is not a regular file.
std::string read_following_links(const std::filesystem::path& path, std::size_t cap);

// The finished file at from given the name to, only when nothing stands at to: 0, or the
// system's error (EEXIST when something is there). from keeps no name afterwards on success.
int place_new_name(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace seal
