#include "seal/evidence/receipts_check.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/receipts_folder.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/lines_holding.h"
#include "seal/platform/inside.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"

namespace seal {
namespace {

bool is_folder(const std::filesystem::path& path) {
  try {
    auto seen = look(path);
    if (!seen) return false;
    if (seen->type == EntryType::directory) return true;
    // A link to a folder is a folder named; whether it lies inside the store is asked apart.
    std::error_code ec;
    return seen->type == EntryType::symlink && std::filesystem::is_directory(path, ec);
  } catch (const std::system_error&) {
    return false;
  }
}

bool is_there(const std::filesystem::path& path) {
  try {
    return look(path).has_value();
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> receipts_usable(const std::optional<std::string>& receipts,
                                           const std::optional<std::string>& statement,
                                           const std::optional<std::string>& witness_key_id,
                                           const std::optional<std::filesystem::path>& store_root) {
  if (!receipts) return std::nullopt;
  if (!statement || !witness_key_id)
    return "receipts need the witness's statement file and the witness key_id named with them";
  if (receipts->empty() || statement->empty())
    return "the receipts folder and the statement file must be named, not empty paths";
  if (!is_lower_hex(*witness_key_id, 64))
    return "the witness key_id must be 64 lower case hex characters, not " + seal::quoted(*witness_key_id);
  if (!is_folder(*receipts)) return "there is no receipts folder at " + *receipts;
  if (store_root && inside(*receipts, *store_root, Resolving::all_of_it))
    return "the receipts folder " + *receipts +
           " is inside the store root; receipts live where the ledger owner keeps them, never inside the store, "
           "where a rewrite could delete the newest of them";
  if (!is_there(*statement)) return "there is no statement file at " + *statement;
  return std::nullopt;
}

std::pair<std::int64_t, std::map<std::int64_t, LedgerLine>> ledger_rows_at(const std::filesystem::path& ledger,
                                                                           const std::vector<std::int64_t>& wanted,
                                                                           LedgerCopy* copy) {
  const std::set<std::int64_t> want(wanted.begin(), wanted.end());
  const std::vector<std::int64_t> sorted(want.begin(), want.end());
  std::map<std::int64_t, LedgerLine> rows;
  const auto each = [&rows](std::int64_t i, std::string_view line) { rows[i] = LedgerLine::of(line); };
  const std::int64_t count = copy ? for_each_line_at(*copy, sorted, each) : for_each_line_at(ledger, sorted, each);
  return {count, std::move(rows)};
}

Witnessed check_receipts(const std::filesystem::path& ledger, const std::filesystem::path& receipts,
                         const std::filesystem::path& statement, const std::string& witness_key_id,
                         const std::string& ns, const std::vector<std::int64_t>& also_rows, LedgerCopy* copy) {
  Witnessed out;
  const std::string said = statement.string();
  const auto problem = [&](const char* code, std::string message) {
    out.problems.push_back(Problem{std::move(message), std::nullopt, std::nullopt, code});
  };

  // 1-2. The statement, and through it the witness's key.
  std::string public_key;
  try {
    Json value = read_statement(read_canonical_file(statement, STATEMENT_FILE));
    if (value["key_id"] != witness_key_id) {
      problem("RECEIPT_UNREADABLE", "the witness statement " + said + ": field key_id: it is witness " +
                                        value["key_id"].get<std::string>() + "'s, not witness " + witness_key_id +
                                        "'s, the one named");
      return out;
    }
    public_key = from_hex(value["public_key"].get<std::string>());
  } catch (const WeakKey& e) {
    problem("WITNESS_KEY_WEAK", "the witness statement " + said + ": field " + e.field() + ": " + e.reason());
    return out;
  } catch (const ContractError& e) {
    problem("RECEIPT_UNREADABLE", "the witness statement " + said + ": field " + e.field() + ": " + e.reason());
    return out;
  }

  // 3. The receipt files of this namespace, found by their names alone.
  struct Signed {
    std::string where;
    Json receipt;
  };
  std::vector<Signed> signed_receipts;
  std::int64_t others = 0;
  for (const std::string& name : receipts_folder_names(receipts)) {
    const auto parsed = receipt_name(name);
    if (!parsed || parsed->ns != ns) {
      ++others;
      continue;
    }
    const std::string where = "receipt " + name;
    Json receipt;
    try {
      receipt = read_receipt(read_canonical_file(receipts / name, "receipt"));
    } catch (const ContractError& e) {
      problem("RECEIPT_UNREADABLE", where + ": field " + e.field() + ": " + e.reason());
      continue;
    }
    if (receipt["namespace"] != ns || receipt["witness_seq"] != parsed->witness_seq) {
      problem("RECEIPT_UNREADABLE", where + ": field namespace: it holds a receipt of namespace " +
                                        receipt["namespace"].get<std::string>() + " at witness_seq " +
                                        receipt["witness_seq"].dump() + ", which its name does not say");
      continue;
    }
    if (receipt["key_id"] != witness_key_id) {
      problem("RECEIPT_UNREADABLE", where + ": field key_id: it is signed for witness " +
                                        receipt["key_id"].get<std::string>() + ", not witness " + witness_key_id +
                                        ", the one named");
      continue;
    }
    if (!signature_ok(receipt, public_key)) {
      problem("RECEIPT_UNREADABLE", where + ": field sig: it does not verify under the witness's key");
      continue;
    }
    signed_receipts.push_back({where, std::move(receipt)});
  }

  // 4. The ledger, parsing only the rows the receipts name.
  std::vector<std::int64_t> wanted = also_rows;
  for (const auto& s : signed_receipts)
    if (const std::int64_t n = head_n(s.receipt["head"]); n > 0) wanted.push_back(n - 1);
  auto [size, rows] = ledger_rows_at(ledger, wanted, copy);

  // 5. Each signed receipt against the ledger.
  for (const auto& [where, receipt] : signed_receipts) {
    const Json& head = receipt["head"];
    const std::int64_t n = head_n(head);
    const std::string seq = receipt["witness_seq"].dump();
    if (n > size) {
      problem("RECEIPT_DISAGREES", where + ": field n: the witness took n " + std::to_string(n) + " at witness_seq " +
                                       seq + ", but the ledger has " + std::to_string(size) +
                                       " rows; rows the witness saw are gone");
      continue;
    }
    Json ledger_head;
    try {
      ledger_head = head_after(n, n > 0 ? row_of(rows.at(n - 1)) : nullptr);
    } catch (const ContractError& e) {
      problem("RECEIPT_DISAGREES", where + ": field chain: row " + std::to_string(n - 1) +
                                       " of the ledger gives no head to compare with: " + e.reason());
      continue;
    }
    if (ledger_head["chain"] != head["chain"]) {
      problem("RECEIPT_DISAGREES", where + ": field chain: the witness took n " + std::to_string(n) +
                                       " with the chain " + head["chain"].get<std::string>() + " at witness_seq " +
                                       seq + ", the ledger gives " + ledger_head["chain"].get<std::string>() +
                                       "; the ledger was rewritten after the witness saw it");
      continue;
    }
    out.heads.push_back(head);
    out.received.emplace_back(head, receipt["received_at"].get<std::string>());
    if (!out.newest || head_n(*out.newest) < n) out.newest = head;
  }

  // 6-7. What was left alone, and how far the witness has seen.
  if (others > 0)
    out.lines.push_back("receipts: " + std::to_string(others) +
                        " other files left alone, receipts of other namespaces and the witness client's own");
  if (out.newest && head_n(*out.newest) > 0) {
    const std::int64_t n = head_n(*out.newest);
    out.lines.push_back("receipts: the newest head the witness signed for is n " + std::to_string(n) + "; " +
                        std::to_string(size - n) + " rows after it are not witnessed yet");
  } else if (size > 0 && out.problems.empty()) {
    problem("NOT_WITNESSED", "no receipt signed by witness " + witness_key_id +
                                 " names a head of this ledger, so none of its " + std::to_string(size) +
                                 " rows is witnessed; a pin alone is the seal's own note, never proof");
  }
  out.ledger_lines = size;
  out.rows = std::move(rows);
  return out;
}

}  // namespace seal
