#pragma once
// A zip archive's comment, set after the archive was written: the end record's comment length
// and the comment appended after it, the rest of the file untouched.
#include <filesystem>
#include <string_view>

namespace desktop::outputs {

// Sets the comment of an archive that has none yet (at most 65,535 bytes). A file whose last
// bytes are not a zip end record without a comment is refused (desktop::Error, refused) and
// left as it was; a failure of the system raises a system error.
void set_zip_comment(const std::filesystem::path& archive, std::string_view comment);

}  // namespace desktop::outputs
