#include "seal/verify/note_ledger.h"

#include <memory>

#include "seal/core/sha256.h"
#include "seal/store/row_reader.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

bool same_size_and_digest(const Json& size, const Json& sha, std::string_view bytes) {
  return whole(size) && size.get<std::int64_t>() == static_cast<std::int64_t>(bytes.size()) && sha.is_string() &&
         sha.get_ref<const std::string&>() == sha256_hex(bytes);
}

}  // namespace

NoteLedger::NoteLedger(NoteTips tips, std::vector<Window> windows, std::map<std::string, std::int64_t> waiting,
                       bool tip_paused, std::function<RowValue(std::int64_t)> read_row)
    : tips_(std::move(tips)),
      windows_(std::move(windows)),
      waiting_(std::move(waiting)),
      tip_paused_(tip_paused),
      read_row_(std::move(read_row)) {}

const std::pair<std::int64_t, RowValue>* NoteLedger::newest_of(const std::string& path) const {
  auto known = read_.find(path);
  if (known != read_.end()) return &known->second;
  auto tip = tips_.find(path);
  if (tip == tips_.end()) return nullptr;
  return &read_.emplace(path, std::make_pair(tip->second.index, read_row_(tip->second.index))).first->second;
}

std::vector<std::string> NoteLedger::paths() const {
  std::vector<std::string> out;
  out.reserve(tips_.size());
  for (const auto& [path, tip] : tips_) out.push_back(path);
  return out;
}

bool NoteLedger::correction_clears(const std::string& path) const {
  auto tip = tips_.find(path);
  if (tip == tips_.end() || tip_paused_ || !tip->second.unsealed) return false;
  return !tip->second.synced || waiting_.count(path) != 0;
}

NoteLedger read_note_ledger(Store& store) {
  CheckedLedger checked = checked_ledger_any(store);
  auto reader = std::make_shared<RowReader>(store.ledger(), checked.cache);
  bool tip_paused = false;
  if (checked.result.size > 0) {
    const LedgerLine last = (*reader)(checked.result.size - 1);
    tip_paused = last.row && paused_at(last.row->view());
  }
  return NoteLedger(std::move(checked.result.last), std::move(checked.result.windows),
                    std::move(checked.result.waiting), tip_paused,
                    [reader](std::int64_t index) { return reader->value(index); });
}

bool same_as_row(const Row& row, std::string_view bytes) {
  auto size = row.find("size");
  auto sha = row.find("sha256");
  return size != row.end() && sha != row.end() && same_size_and_digest(*size, *sha, bytes);
}

bool same_as_row(const RowValue& row, std::string_view bytes) {
  const FieldView& size = row[Field::size];
  const FieldView& sha = row[Field::sha256];
  if (!size.whole() || !sha.is_text()) return false;
  const std::optional<std::int64_t> n = size.as_int64();
  return n && *n == static_cast<std::int64_t>(bytes.size()) && sha.text_is(sha256_hex(bytes));
}

bool same_as_row(const NoteTip& tip, std::string_view bytes) {
  return same_size_and_digest(tip.size, tip.sha256, bytes);
}

}  // namespace seal
