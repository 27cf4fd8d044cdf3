#include "seal/store/row_reader.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "seal/platform/link_safety.h"
#include "seal/store/ledger_open.h"

namespace seal {

Row RowReader::operator()(std::int64_t index) {
  const LeafCache& cache = *cache_;
  const auto complete = static_cast<std::int64_t>(cache.offsets.size());
  if (index == complete && cache.partial) return parse_line_body(cache.tail).row;
  if (index < 0 || index >= complete) throw std::out_of_range("there is no row " + std::to_string(index));
  const std::int64_t from = cache.offsets[static_cast<std::size_t>(index)];
  const std::int64_t to = index + 1 < complete ? cache.offsets[static_cast<std::size_t>(index) + 1] : cache.end;
  std::string line(static_cast<std::size_t>(to - from - 1), '\0');  // without its LF
  if (!fd_) fd_ = open_ledger_to_read(ledger_);
  std::size_t got = 0;
  while (got < line.size()) {
    const ssize_t n =
        ::pread(fd_.get(), line.data() + got, line.size() - got, static_cast<off_t>(from) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "the ledger could not be read");
    if (n == 0) throw std::system_error(EIO, std::generic_category(), "the ledger is shorter than when it was read");
    got += static_cast<std::size_t>(n);
  }
  return parse_line_body(line).row;
}

}  // namespace seal
