/*
 * Loads the engine's ledger into memory and proves its chain row by row before a head is taken
 * from it. read_ledger returns the bytes, recheck_ledger cuts them into lines that point into
 * those bytes, and head_of_rows makes a head from such a list, so the bytes must outlive the
 * lines. The refusals thrown here carry the field "ledger".
 */
#include "desktop/pelorin_desktop/key_service/ledger_recheck.h"

#include <cstring>
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/key_service/service_refusal.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/public/pin_evidence.h"
#include "seal/public/seal.h"
#include "seal/public/values/rows.h"

namespace desktop::keys {
namespace {

constexpr std::string_view CANNOT_READ = "the record cannot be read; the service's log says why";

[[noreturn]] void ledger_refused(const std::string& sentence, std::string detail = "") {
  throw Refusal("ledger", sentence, std::move(detail));
}

}  // namespace

std::string read_ledger(const std::filesystem::path& ledger) {
  std::error_code ec;
  const seal::UniqueFd fd = open_to_read(ledger, ec);
  if (!fd) ledger_refused(std::string(CANNOT_READ), ec.message());
  try {
    // The type is asked of the open descriptor, not of the path, so what is checked is also what
    // is read.
    if (seal::status_of(fd.get()).type != seal::EntryType::regular) ledger_refused("the record is not a plain file");
  } catch (const std::system_error& e) {
    ledger_refused(std::string(CANNOT_READ), e.what());
  }
  std::string bytes;
  constexpr std::size_t CHUNK = 1 << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    // Reading may go one byte past the limit: a file of exactly LEDGER_MAX bytes passes, while a
    // longer one shows itself by the extra byte. room is therefore at least 1, and a read of 0
    // bytes can only mean the end of the file.
    const std::size_t room = std::min(CHUNK, LEDGER_MAX + 1 - had);
    bytes.resize(had + room);
    const seal::IoResult got = seal::read_some(fd.get(), bytes.data() + had, room);
    bytes.resize(had + got.bytes);
    if (got.error != 0) ledger_refused(std::string(CANNOT_READ), std::strerror(got.error));
    if (bytes.size() > LEDGER_MAX) ledger_refused("the record is larger than the service reads");
    if (got.bytes == 0) return bytes;
  }
}

std::vector<std::string_view> recheck_ledger(std::string_view bytes) {
  // An empty ledger passes. For the rest, the final line feed guarantees that every find in the
  // loop below hits.
  if (!bytes.empty() && bytes.back() != '\n')
    ledger_refused("the record ends in a line that is not finished; open the app so it mends it");
  std::vector<std::string_view> lines;
  std::vector<seal::Row> rows;
  std::string prev = seal::GENESIS;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    const std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    // Rows are counted from 0, so the first one is named "row 0".
    const std::string place = std::to_string(lines.size());
    auto [row, exact] = seal::parse_line(line);
    if (!exact || !row.is_object() || row.contains("_unreadable"))
      ledger_refused("row " + place + " of the record cannot be read");
    const auto chain = row.find("chain");
    // Two links are proved: prev repeats the chain of the row before, and the row's own chain
    // equals the one computed from its content. A row whose chain cannot be computed counts as not
    // following.
    bool follows = row.contains("prev") && row["prev"] == prev && chain != row.end() && chain->is_string();
    if (follows) {
      try {
        follows = chain->get_ref<const std::string&>() == seal::chain_of(row);
      } catch (...) {
        caught_expected();
        follows = false;
      }
    }
    if (!follows) ledger_refused("row " + place + " of the record does not follow the row before it");
    prev = chain->get<std::string>();
    lines.push_back(line);
    rows.push_back(std::move(row));
  }
  const seal::Problems problems = seal::Store::chain_problems(rows);
  if (!problems.empty())
    ledger_refused("the record does not check out; the service's log says why", problems[0].message);
  return lines;
}

// Only the number of lines and the last line are used, so passing the first n lines gives the head
// the record had at n rows. Service::pin relies on this to compare with its anchor.
nlohmann::json head_of_rows(const std::vector<std::string_view>& lines) {
  try {
    return seal::pin_evidence::head_after(static_cast<std::int64_t>(lines.size()),
                                          lines.empty() ? std::string_view() : lines.back());
  } catch (const seal::pin_evidence::ContractRefused& e) {
    ledger_refused("the record has no head: " + std::string(e.what()));
  }
}

}  // namespace desktop::keys
