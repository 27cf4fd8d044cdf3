#pragma once
// A PDF handed to a person: written once at a new name, never over a file and never through a
// link, and the seal picture the stamp card carries.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::pdf {

// Something already stands at the path: it was left as it was.
class FileExists : public Error {
 public:
  explicit FileExists(const std::filesystem::path& path);
};

// The seal picture's file name inside the library's assets folder.
inline constexpr std::string_view SEAL_PICTURE = "stamp_seal.png";

// Writes the PDF of the texts (and the picture, a PNG file's bytes) at a path where nothing
// stands yet, made by an exclusive create that also fails at a link, mode 0644, synced to disk.
// Renders first, so a refusal leaves no file; FileExists when anything is at the path; any
// other failure removes what was written and raises a system error.
std::filesystem::path write_new(const std::filesystem::path& path, const std::vector<std::string>& texts,
                                std::optional<std::string_view> png = std::nullopt);

// The file step of write_new alone: the bytes written at a new path as above.
void write_new_bytes(const std::filesystem::path& path, std::string_view bytes);

// The seal picture's bytes from the assets folder shipped beside the library; a system error
// when the file cannot be read.
std::string seal_png(const std::filesystem::path& assets_folder);

}  // namespace desktop::pdf
