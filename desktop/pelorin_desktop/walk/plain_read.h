#pragma once
// Reading one engine file: only a plain file with one name, the very file its name shows,
// never through a link and never waiting on a pipe planted at the name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {

enum class PlainRead {
  read,     // bytes holds every byte of the file
  refused,  // why holds the walk's reason (a link, no longer a plain file, a second name)
  failed,   // why holds the system's words for the failure
};

// Reads the file at path into bytes (its room reused) when it holds at most `most` bytes; a larger
// one is refused by its size without being read (ANY_SIZE reads any file whole).
PlainRead read_plain(const std::filesystem::path& path, std::size_t most, std::string& bytes, std::string& why);
// The same read of a file of the engine's, counted among its whole reads.
PlainRead read_plain(Engine& engine, const std::filesystem::path& path, std::size_t most, std::string& bytes,
                     std::string& why);

// The same read of the file at rel within the open folder whose whole path is folder_path, the
// system looking up only the names of rel (a walk's many reads each skip the folder's own);
// counted, a whole read is counted there.
PlainRead read_plain_in(const OpenFolder& folder, const std::filesystem::path& folder_path, const std::string& rel,
                        std::size_t most, std::string& bytes, std::string& why,
                        std::atomic<std::uint64_t>* counted = nullptr);

// Whether a plain file is at path, following links. Nothing there, a part on the way that is
// not a folder, links that go round, or a name the system refuses count as no file; any other
// failure is raised as a system failure.
bool is_regular(const std::filesystem::path& path);

// How many of the engine's files and sealed copies were read whole.
std::uint64_t whole_reads(Engine& engine);

}  // namespace desktop
