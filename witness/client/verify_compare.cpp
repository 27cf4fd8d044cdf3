// The judgement verify makes: where a head stands among the rows a witness holds, and the
// age of an answer in words.
#include <algorithm>
#include <vector>

#include "witness/client/verify.h"
#include "witness/client/verify_rows.h"
#include "witness/lib/contract/contract.h"

namespace witness::client {

std::string age_words(std::int64_t seconds) {
  if (seconds < 60) return "less than a minute";
  const std::int64_t days = seconds / 86400;
  const std::int64_t hours = seconds % 86400 / 3600;
  const std::int64_t minutes = seconds % 3600 / 60;
  std::vector<std::string> parts;
  auto add = [&](std::int64_t count, const char* word) {
    if (count != 0) parts.push_back(std::to_string(count) + " " + word + (count == 1 ? "" : "s"));
  };
  add(days, "day");
  add(hours, "hour");
  add(minutes, "minute");
  if (parts.size() > 2) parts.resize(2);
  return parts.size() == 1 ? parts[0] : parts[0] + " " + parts[1];
}

Comparison compare(const witness::Json& head, const std::vector<witness::Json>& rows, std::size_t covered) {
  const std::int64_t n = head_n(head);
  const std::string& chain = head_chain(head);
  std::optional<std::size_t> greatest;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!contract_pin(rows[i])) continue;
    const witness::Json& pinned = pin_head(rows[i]);
    if (!greatest || head_n(pinned) > head_n(pin_head(rows[*greatest]))) greatest = i;
    if (head_n(pinned) == n && head_chain(pinned) != chain) {
      return {REWRITTEN, i,
              "the pin at witness_seq " + seq_text(rows[i]) + " holds n " + std::to_string(n) + " with the chain " +
                  head_chain(pinned) + ", but the head given has the chain " + chain +
                  "; the ledger was rewritten after it was pinned",
              std::string(contract::CHAIN_DIFFERS)};
    }
  }
  const std::size_t upto = std::min(covered, rows.size());
  std::optional<std::size_t> newest_covered;
  for (std::size_t i = 0; i < upto; ++i) {
    if (!contract_pin(rows[i])) continue;
    newest_covered = i;
  }
  for (std::size_t i = 0; i < upto; ++i) {
    if (!contract_pin(rows[i]) || !contract::same_head(pin_head(rows[i]), head)) continue;
    const std::string lead = "the pin at witness_seq " + seq_text(rows[i]) + " holds this head";
    if (greatest && head_n(pin_head(rows[*greatest])) > n) {
      return {AGREES, i,
              lead + ", but the witness holds a newer pin, n " + std::to_string(head_n(pin_head(rows[*greatest]))) +
                  " at witness_seq " + seq_text(rows[*greatest]) + "; this head is the past",
              std::string(contract::THE_PAST)};
    }
    return {AGREES, i, lead, std::string(contract::CURRENT)};
  }
  if (!newest_covered) {
    return {COULD_NOT_LOOK, std::nullopt, "no pin of the contract shape is covered by a witness signature yet",
            std::nullopt};
  }
  const witness::Json& shown = pin_head(rows[*newest_covered]);
  const std::string row(contract::replay(shown, head));
  const std::string pinned_n = std::to_string(head_n(shown));
  if (row == contract::UNKNOWN) {
    return {COULD_NOT_LOOK, std::nullopt,
            "the head given, n " + std::to_string(n) + ", is older than the newest covered pin, n " + pinned_n +
                ", and no pin holds n " + std::to_string(n) +
                "; whether it leads to the pinned head is for the checker, which holds the ledger",
            row};
  }
  return {COULD_NOT_LOOK, std::nullopt,
          "the head given, n " + std::to_string(n) + ", is newer than the newest covered pin, n " + pinned_n, row};
}

}  // namespace witness::client
