#pragma once
// What the gate's scans for rare rows want of a ledger, gathered in one read and held for the
// run: where each line ends and the lines that hold each of a few texts. Each use opens the
// ledger as every reader does and takes what is held when the open file is the very one read
// before, unchanged in size and times; otherwise it reads the file again. A line wanted by
// its index is read from the open file at its place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seal/platform/file_identity.h"
#include "seal/platform/unique_fd.h"

namespace seal {

struct LedgerLines {
  std::int64_t bytes = 0;
  std::vector<std::int64_t> line_feeds;  // the offset of every LF, in order
  // For each text asked for, the lines holding it: (index, the line without its LF).
  std::vector<std::vector<std::pair<std::int64_t, std::string>>> holding;
};

class LedgerCopy {
 public:
  // needles: the texts whose lines are kept (not empty, no LF).
  LedgerCopy(std::filesystem::path ledger, std::vector<std::string> needles)
      : ledger_(std::move(ledger)), needles_(std::move(needles)) {}
  LedgerCopy(const LedgerCopy&) = delete;
  LedgerCopy& operator=(const LedgerCopy&) = delete;

  const std::filesystem::path& ledger() const { return ledger_; }
  // Which of the needles text is, or none.
  std::optional<std::size_t> needle(std::string_view text) const;

  // The ledger's lines as they are now, or none when nothing is at its name. A link or
  // anything but a plain file is refused as by open_ledger_to_read; a failed read is thrown
  // as std::system_error.
  const LedgerLines* now();
  // Line i of the file now() opened last (i below its line count), without its LF.
  std::string line(std::int64_t i);

 private:
  std::filesystem::path ledger_;
  std::vector<std::string> needles_;
  UniqueFd open_;
  std::optional<FileIdentity> identity_;  // of what is held
  std::optional<LedgerLines> held_;
};

}  // namespace seal
