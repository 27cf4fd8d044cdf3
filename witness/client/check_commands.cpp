// check-receipt and check-statement: offline checks of a receipt against a head and of a
// monthly statement, each printing its answer word, its reason and (for a receipt) the
// replay table row, and exiting 0, 1 or 2.
#include <algorithm>

#include "witness/client/check_receipt.h"
#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/files.h"
#include "witness/client/identity.h"
#include "witness/client/json_line.h"
#include "witness/client/receipts_folder.h"
#include "witness/client/refusals.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/folds/monthly.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {

namespace {

constexpr std::string_view kAgrees = "AGREES";
constexpr std::string_view kDisagrees = "DISAGREES";
constexpr std::string_view kCouldNot = "COULD NOT CHECK";

constexpr const char* kNoKey = "no witness key was given to bind key_id to; give --witness-key or --statement";

ReceiptAnswer answer(std::string_view word, std::string object, std::optional<std::string> field, std::string reason,
                     std::optional<std::string_view> row = std::nullopt) {
  return ReceiptAnswer{std::string(word), std::move(object), std::move(field), std::move(reason),
                       row ? std::optional<std::string>(std::string(*row)) : std::nullopt};
}

int exit_code(std::string_view word) {
  if (word == kAgrees) return 0;
  if (word == kDisagrees) return 1;
  return 2;
}

std::string object_of(const std::string& field) { return field.substr(0, field.find('.')); }

// The answer's lines: the word (with its field unless it agrees), the cleaned reason, and
// the replay table row when there is one.
void print(const Context& ctx, const std::string& word, const std::optional<std::string>& field,
           const std::string& reason, const std::optional<std::string>& row) {
  ctx.result(word + (field && word != kAgrees ? " at field " + *field : ""));
  ctx.result(clean(reason));
  if (row) ctx.result("replay table row: " + *row);
}

std::string read_named_file(const std::string& path, const std::string& field) {
  std::string bytes;
  try {
    bytes = read_small(path);
  } catch (const FileError& e) {
    throw Refused(field, "cannot be read: " + std::string(e.what()));
  }
  if (bytes.empty()) throw Refused(field, "the file is empty, zero bytes");
  return bytes;
}

}  // namespace

std::optional<witness::Bytes> witness_public(const Args& args) {
  std::optional<witness::Bytes> key;
  if (auto hex = args.optional_text("witness-key")) {
    if (!is_lower_hex(*hex, 64)) {
      throw Refused("witness_key", "must be exactly 64 lower case hex characters, a 32 byte key");
    }
    key = *witness::from_lower_hex(*hex);
  }
  if (auto path = args.optional_text("statement")) {
    const std::string bytes = read_named_file(*path, "statement");
    witness::Json statement;
    try {
      statement = contract::parse(bytes, "statement");
      contract::read_statement(statement);
    } catch (const contract::ContractError& e) {
      const std::string& f = e.field();
      throw Refused(f == "statement" || f.starts_with("statement.") ? f : "statement." + f, e.reason());
    }
    if (!contract::is_canonical(statement, bytes)) {
      throw Refused("statement", "the file is not the witness_statement's canonical bytes, with no trailing newline");
    }
    const witness::Bytes carried = contract::statement_public(statement);
    if (key && *key != carried) throw Refused("witness_key", "names another key than the witness_statement given");
    key = carried;
  }
  return key;
}

ReceiptAnswer check_receipt_against_head(std::string_view receipt_bytes, const witness::Json& head,
                                         const std::optional<witness::Bytes>& public_key,
                                         const std::optional<std::string>& ns) {
  witness::Json receipt;
  try {
    receipt = contract::parse(receipt_bytes, "receipt");
    contract::read_receipt(receipt);
  } catch (const contract::ContractError& e) {
    return answer(kCouldNot, "receipt", e.field(), e.reason());
  }
  if (!contract::is_canonical(receipt, receipt_bytes)) {
    return answer(kCouldNot, "receipt", "receipt",
                  "the file is not the receipt's canonical bytes: no white space, keys in order, no needless escape "
                  "and no trailing newline");
  }
  if (!public_key) return answer(kCouldNot, "receipt", "key_id", kNoKey);
  if (receipt.find("key_id")->as_string() != witness::key_id(*public_key)) {
    return answer(kDisagrees, "receipt", "key_id", "the receipt is signed for another witness than the key given");
  }
  if (!contract::verify(receipt, *public_key, receipt_bytes)) {
    return answer(kDisagrees, "receipt", "sig", "the receipt's signature does not verify under the witness key");
  }
  const std::string& named = receipt.find("namespace")->as_string();
  if (ns && named != *ns) {
    return answer(kDisagrees, "receipt", "namespace", "the receipt names namespace " + named + ", not " + *ns);
  }
  const witness::Json& shown = *receipt.find("head");
  const std::string n = shown.find("n")->integer_text();
  const std::string& chain = shown.find("chain")->as_string();
  const std::string given_n = head.find("n")->integer_text();
  const std::string_view row = contract::replay(shown, head);
  if (row == contract::CURRENT) {
    return answer(kAgrees, "head", std::nullopt,
                  "the receipt holds this head in namespace " + named + ": n " + n + ", chain " + chain, row);
  }
  if (row == contract::CHAIN_DIFFERS) {
    return answer(kDisagrees, "head", "chain",
                  "the receipt holds n " + n + " with the chain " + chain +
                      ", but the current head given has the chain " + head.find("chain")->as_string() +
                      "; the ledger was rewritten",
                  row);
  }
  if (row == contract::THE_PAST) {
    return answer(kCouldNot, "head", "n",
                  "the receipt's head, n " + n + ", is behind the current head given, n " + given_n +
                      "; the receipt is evidence of the past, not permission for the current head",
                  row);
  }
  return answer(kCouldNot, "head", "n",
                "the receipt's head, n " + n + ", is ahead of the current head given, n " + given_n +
                    "; a receipt for a point the ledger has not reached is unknown",
                row);
}

int check_receipt_command(const Context& ctx) {
  const Args& args = ctx.args;
  const auto ns = args.optional_text("namespace");
  if (ns && !contract::is_namespace(*ns)) {
    throw Refused("namespace",
                  "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter "
                  "or digit");
  }
  ReceiptAnswer found;
  try {
    const witness::Json head = read_head_file(args.text("head"));
    const std::optional<witness::Bytes> key = witness_public(args);
    const std::string bytes = read_named_file(args.text("receipt"), "receipt");
    found = check_receipt_against_head(bytes, head, key, ns);
  } catch (const Refused& r) {
    found = answer(kCouldNot, object_of(r.field()), r.field(), r.reason());
  }
  if (args.flag("json")) {
    ctx.result(json_line({{"answer", found.answer},
                          {"field", or_null(found.field)},
                          {"object", found.object},
                          {"reason", found.reason},
                          {"row", or_null(found.row)}}));
  } else {
    print(ctx, found.answer, found.field, found.reason, found.row);
  }
  return exit_code(found.answer);
}

int check_statement_command(const Context& ctx) {
  const Args& args = ctx.args;
  monthly::Answer found;
  try {
    const auto owner = args.optional_text("owner");
    if (owner && !is_lower_hex(*owner, 64)) {
      throw Refused("owner", "must be the owner's key_id, exactly 64 lower case hex characters");
    }
    const auto month = args.optional_text("month");
    if (month) {
      try {
        monthly::parse_month(*month);
      } catch (const monthly::MonthlyError& e) {
        throw Refused(e.field(), e.reason());
      }
    }
    const std::optional<witness::Bytes> key = witness_public(args);
    std::string bytes;
    try {
      bytes = read_up_to(args.text("monthly"), monthly::MAX_STATEMENT_BYTES);
    } catch (const FileError& e) {
      throw Refused("monthly", "cannot be read: " + std::string(e.what()));
    }
    if (bytes.empty()) throw Refused("monthly", "the file is empty, zero bytes");
    std::optional<witness::ByteView> view;
    if (key) view = witness::ByteView(*key);
    found = monthly::check(bytes, view, owner ? std::optional<std::string_view>(*owner) : std::nullopt,
                           month ? std::optional<std::string_view>(*month) : std::nullopt);
  } catch (const Refused& r) {
    found = monthly::Answer{std::string(kCouldNot), r.field(), r.reason()};
  }
  if (args.flag("json")) {
    ctx.result(json_line({{"answer", found.answer}, {"field", or_null(found.field)}, {"reason", found.reason}}));
  } else {
    print(ctx, found.answer, found.field, found.reason, std::nullopt);
  }
  return exit_code(found.answer);
}

}  // namespace witness::client
