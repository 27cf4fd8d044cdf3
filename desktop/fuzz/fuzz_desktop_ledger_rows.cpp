// Any bytes as a ledger: each line read as a row view beside the JSON library's own reading of
// it. The same lines are rows (JSON objects), the placeholder of a line that is none holds its
// text, and every field the view gives (the ones found as the line is read and the ones looked
// up on request, escapes decoded, the last of a repeated name) is the library's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

std::optional<std::string> text_in(const nlohmann::json& row, const std::string& key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const desktop::LedgerRows rows = desktop::ledger_rows(bytes);
  std::size_t from = 0;
  std::size_t i = 0;
  while (from < bytes.size()) {
    std::size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line = std::string_view(bytes).substr(from, end - from);
    check(i < rows->size());
    const desktop::LedgerRow& row = (*rows)[i];
    check(row.line() == line);
    const nlohmann::json full = nlohmann::json::parse(line, nullptr, false);
    const bool object = !full.is_discarded() && full.is_object();
    check(row.is_object() == object);
    check(desktop::reads_as_object(line) == object);
    if (object) {
      check(row.json() == full);
      check(row.readable() == !full.contains("_unreadable"));
      for (const std::string key : {"path", "by", "kind", "ts", "sha256", "removes", "finished", "reason", "note"}) {
        check(row.text(key) == text_in(full, key));
        check(row.has(key) == full.contains(key));
      }
      const auto approved = full.find("approved");
      check(row.boolean("approved") ==
            (approved != full.end() && approved->is_boolean() ? std::optional(approved->get<bool>()) : std::nullopt));
      check(row.path() == text_in(full, "path"));
      check(row.by() == text_in(full, "by"));
      check(row.kind() == text_in(full, "kind"));
      check(row.ts() == text_in(full, "ts"));
      check(row.sha256() == text_in(full, "sha256"));
      check(row.text(desktop::RowField::removes) == text_in(full, "removes"));
      check(row.text(desktop::RowField::finished) == text_in(full, "finished"));
      check(row.has(desktop::RowField::finished) == full.contains("finished"));
    } else {
      check(!row.readable());
      check(!row.path());
      check(row.json() == nlohmann::json{{"_unreadable", std::string(line)}});
    }
    ++i;
    from = end + 1;
  }
  check(i == rows->size());
  return 0;
}
