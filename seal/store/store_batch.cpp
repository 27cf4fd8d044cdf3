// Appending several rows as one: adopt and sync promise all their rows or none.

#include <cerrno>
#include <system_error>

#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/store.h"

namespace seal {
namespace {

std::string errno_text(int e) { return error_text(std::error_code(e, std::generic_category())); }

// Writes every byte and syncs; the bytes written so far and the error, 0 when all is well.
std::pair<std::size_t, int> write_and_sync(int fd, std::string_view bytes) {
  const IoResult wrote = write_every_byte(fd, bytes.data(), bytes.size());
  if (wrote.error != 0) return {wrote.bytes, wrote.error};
  if (const int e = sync_data(fd); e != 0) return {wrote.bytes, e};
  return {wrote.bytes, 0};
}

}  // namespace

std::vector<NewRow>& StoreCore::append_all(const Hold& hold, std::vector<NewRow>& rows) {
  held(hold);
  if (rows.empty()) return rows;
  mend_tail(hold);
  UniqueFd fd = ledger_for_writing(hold, LedgerMode::append_read);
  std::optional<RowValue> t = tip_of(fd.get());
  const bool sealed_before = ns_sealed;
  std::string lines;
  std::vector<std::size_t> ends;  // where each row's line ends in lines
  try {
    for (NewRow& row : rows) {
      const std::string line = stamp(row, fd.get(), t);
      lines += line;
      ends.push_back(lines.size());
      // The next row follows this one as it will stand at the ledger's end.
      t = tip_value(std::string_view(line).substr(0, line.size() - 1));
    }
  } catch (...) {
    ns_sealed = sealed_before;
    throw;
  }
  const auto before = static_cast<std::int64_t>(status_of(fd.get()).size);
  auto [done, error] = write_and_sync(fd.get(), lines);
  if (error == 0) return rows;

  // Take back whatever part of the batch reached the file, so the ledger is as it was.
  ns_sealed = sealed_before;
  const std::string why = errno_text(error);
  if (done == 0 || (truncate_file(fd.get(), before) == 0 && sync_data(fd.get()) == 0))
    throw Refused("the ledger could not take the " + plural(static_cast<std::int64_t>(rows.size()), "row") + ": " +
                  why + "; none of them was written");
  const std::string undo = errno_text(errno);
  std::int64_t landed = 0;
  for (std::size_t end : ends)
    if (end <= done) ++landed;
  throw Refused("the ledger took " + std::to_string(landed) + " of the " +
                plural(static_cast<std::int64_t>(rows.size()), "row") + " before writing failed (" + why +
                "), and they could not be taken back (" + undo +
                "); those rows stand, the rest were not written, and a cut-off last line is mended by the next write");
}

}  // namespace seal
