/*
 * Adds a comment to a finished zip archive in place. The last 22 bytes are checked first, and only
 * then is the length field overwritten and the text appended, so a refusal comes before the first
 * write.
 */
#include "desktop/pelorin_desktop/outputs/zip_comment.h"

#include <array>
#include <fstream>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::outputs {
namespace {

// The end of central directory record: its signature and its size without a comment.
constexpr std::array<unsigned char, 4> END_SIGNATURE = {0x50, 0x4b, 0x05, 0x06};
constexpr std::streamoff END_SIZE = 22;

}  // namespace

void set_zip_comment(const std::filesystem::path& archive, std::string_view comment) {
  // The record stores the length in two bytes, so 65535 is the largest it can state.
  if (comment.size() > 0xffff) refuse("a zip comment holds at most 65535 bytes");
  std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) system_failure("could not open " + archive.string() + " to add its comment");
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < END_SIZE) refuse(archive.string() + " is not a zip archive");
  std::array<char, END_SIZE> end{};
  file.seekg(size - END_SIZE);
  file.read(end.data(), END_SIZE);
  for (std::size_t i = 0; i < END_SIGNATURE.size(); ++i)
    if (static_cast<unsigned char>(end[i]) != END_SIGNATURE[i])
      refuse(archive.string() + " does not end in a zip end record without a comment");
  // Bytes 20 and 21 hold the comment length, the last field of the record.
  if (end[20] != 0 || end[21] != 0) refuse(archive.string() + " already has a zip comment");
  // The low byte goes first: 300 bytes is 0x012c, written as 0x2c, 0x01.
  const char length[2] = {static_cast<char>(comment.size() & 0xff), static_cast<char>(comment.size() >> 8)};
  file.seekp(size - 2);
  file.write(length, 2);
  file.seekp(size);
  file.write(comment.data(), static_cast<std::streamsize>(comment.size()));
  file.flush();
  // One check is enough for all the steps above, because a failed stream stays failed.
  if (!file) system_failure("could not add the comment to " + archive.string());
}

}  // namespace desktop::outputs
