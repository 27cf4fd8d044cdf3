#include "desktop/pelorin_desktop/platform/file_end.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "seal/platform/file_io.h"

namespace desktop {

// A file that grows meanwhile is read as
// it was at the look; one that shrinks gives what is there.
FileEnd read_end_of_open(int fd, std::size_t most) {
  std::int64_t size = 0;
  if (const int error = seal::size_of_open_file(fd, size); error != 0) {
    throw std::system_error(error, std::generic_category(), "its size could not be read");
  }
  const auto whole = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
  const std::uint64_t from = whole > most ? whole - most : 0;
  FileEnd end;
  end.cut = from > 0;
  end.bytes.resize(static_cast<std::size_t>(whole - from));
  std::size_t got = 0;
  while (got < end.bytes.size()) {
    const seal::IoResult read =
        seal::read_some_at(fd, end.bytes.data() + got, end.bytes.size() - got, static_cast<std::int64_t>(from + got));
    if (read.error != 0) throw std::system_error(read.error, std::generic_category(), "it could not be read");
    if (read.bytes == 0) break;
    got += read.bytes;
  }
  end.bytes.resize(got);
  return end;
}

}  // namespace desktop
