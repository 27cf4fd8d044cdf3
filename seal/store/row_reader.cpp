#include "seal/store/row_reader.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/ledger/long_line.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {

LedgerLine RowReader::operator()(std::int64_t index) { return LedgerLine::of(line_at(index)); }

RowValue RowReader::value(std::int64_t index) { return RowValue::read(line_at(index)); }

std::string RowReader::line_at(std::int64_t index) {
  const LeafCache& cache = *cache_;
  const auto complete = static_cast<std::int64_t>(cache.offsets.size());
  if (index == complete && cache.partial) return cache.tail;
  if (index < 0 || index >= complete) throw std::out_of_range("there is no row " + std::to_string(index));
  const std::int64_t from = cache.offsets[static_cast<std::size_t>(index)];
  const std::int64_t to = index + 1 < complete ? cache.offsets[static_cast<std::size_t>(index) + 1] : cache.end;
  if (!fd_) fd_ = open_ledger_to_read(ledger_);
  return line_or_stand_in(to - from - 1, [&](std::int64_t at, std::size_t size) {  // without its LF
    std::string out(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      const IoResult r =
          read_some_at(fd_.get(), out.data() + got, size - got, from + at + static_cast<std::int64_t>(got));
      if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "the ledger could not be read");
      if (r.bytes == 0)
        throw std::system_error(EIO, std::generic_category(), "the ledger is shorter than when it was read");
      got += r.bytes;
    }
    return out;
  });
}

}  // namespace seal
