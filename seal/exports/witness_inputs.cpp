/*
 * Reads from disk what a bundle carries from outside the store, and settles which single witness
 * those pieces name. Receipts and the statement go through the same steps: read up to a byte cap,
 * parse strictly, check as their kind of object, then compare with the canonical form. What is
 * returned pairs the bytes as read with the parsed value. Input that fails a check ends in
 * BundleRefused, while a folder that cannot be listed ends in std::system_error.
 */
#include "seal/exports/witness_inputs.h"

#include <system_error>

#include "seal/contract/contract_error.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/receipts_folder.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/quoted.h"
#include "seal/core/sha256.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/read_plain.h"
#include "seal/platform/beneath.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {
namespace {

// The order a folder lists its entries in is up to the file system, so they are sorted here to
// give the same result each time. The order is that of text, not of numbers: "lab.10.json" comes
// before "lab.9.json".
std::vector<std::string> sorted_names(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::string> names = folder_entry_names(folder, ec);
  if (ec) throw std::system_error(ec, folder.string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Compares whole path components, not text, so /a/bc is not within /a/b. Equal paths count as
// within, and a path that runs out before the folder does lies above it.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path p = real_path(path), f = real_path(folder);
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
    if (pi == p.end() || *pi != *fi) return false;
  return true;
}

std::vector<ReceiptMember> read_receipts(const std::filesystem::path& folder, const std::filesystem::path& store_root,
                                         const std::string& ns) {
  if (!names_a_folder(folder)) throw BundleRefused("the receipts folder " + shown(folder) + " is not a folder");
  if (lies_within(folder, store_root))
    throw BundleRefused("the receipts folder " + shown(folder) +
                        " is inside the store root; receipts live where the ledger owner keeps them, never inside the "
                        "store");
  std::vector<ReceiptMember> found;
  for (const auto& name : sorted_names(folder)) {
    const auto read_name = receipt_name(name);
    // Other names and other namespaces are passed over without complaint, so one folder may hold
    // receipts of several namespaces.
    if (!read_name || read_name->ns != ns) continue;
    const std::filesystem::path path = folder / name;
    std::string bytes = read_plain(folder, name, true, MAX_SIGNED_FILE_BYTES + 1);
    Json receipt;
    try {
      receipt = read_receipt(parse(bytes, "receipt", MAX_OBJECT_BYTES));
    } catch (const ContractError& e) {
      throw BundleRefused(shown(path) + " is not a receipt: field " + e.field() + ": " + e.reason());
    }
    // Parsing can accept the same object spelled another way, for example with extra spaces; only
    // the one canonical spelling may travel.
    if (!is_canonical(receipt, bytes))
      throw BundleRefused(shown(path) + " is not the receipt's canonical bytes, with no trailing newline");
    const std::string receipt_ns = receipt["namespace"].get<std::string>();
    const std::int64_t seq = receipt["witness_seq"].get<std::int64_t>();
    // The name is rebuilt from the contents: namespace "lab" with witness_seq 7 must stand in
    // "lab.7.json", and "lab.07.json" would not match.
    if (receipt_ns != ns || name != receipt_ns + "." + std::to_string(seq) + ".json")
      throw BundleRefused(shown(path) + " holds a receipt of namespace " + receipt_ns + " at witness_seq " +
                          std::to_string(seq) + ", which its name does not say");
    found.push_back({"receipts/" + name, std::move(bytes), std::move(receipt)});
  }
  return found;
}

StatementRead read_statement_file(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_following_links(path, MAX_SIGNED_FILE_BYTES + 1);
  } catch (const std::system_error& e) {
    // Only a failed read is reworded here; the parse and the canonical check below have refusals
    // of their own.
    throw BundleRefused("the witness statement " + shown(path) + " cannot be read: " + error_text(e.code()));
  }
  Json statement;
  try {
    statement = read_statement(parse(bytes, "witness_statement", MAX_OBJECT_BYTES));
  } catch (const ContractError& e) {
    throw BundleRefused(shown(path) + " is not a witness statement: field " + e.field() + ": " + e.reason());
  }
  if (!is_canonical(statement, bytes))
    throw BundleRefused(shown(path) + " is not the statement's canonical bytes, with no trailing newline");
  return {std::move(bytes), std::move(statement)};
}

std::optional<std::string> witness_of(const std::set<std::string>& receipt_key_ids,
                                      const std::optional<std::string>& statement_key_id,
                                      const std::optional<std::string>& given) {
  if (given && !is_lower_hex(*given, 64))
    throw BundleRefused("the witness key_id " + seal::quoted(*given) + " must be exactly 64 lower case hex characters");
  // A set counts an id once however many sources name it: receipts and statement both naming A
  // leave one witness, while a given B beside them makes two and is refused.
  std::set<std::string> named = receipt_key_ids;
  if (statement_key_id) named.insert(*statement_key_id);
  if (given) named.insert(*given);
  if (named.empty()) return std::nullopt;
  if (named.size() == 1) return *named.begin();
  std::string listed;
  for (const auto& id : named) listed += (listed.empty() ? "" : ", ") + id;
  throw BundleRefused("the receipts, the statement and the key_id given name " + std::to_string(named.size()) +
                      " witnesses, " + listed + "; a bundle names the one witness it was pinned to");
}

std::vector<std::string> pin_file_names(const std::optional<std::filesystem::path>& folder) {
  std::vector<std::string> names;
  if (!folder || !names_a_folder(*folder)) return names;
  for (const auto& name : sorted_names(*folder)) {
    // The length test comes first because size() - 5 would wrap around for a shorter name.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    const auto status = look(*folder / name);
    if (!status) continue;
    // A link is refused aloud rather than left out, so no pin goes missing unnoticed; folders and
    // other entries that are not regular files are simply skipped.
    if (is_link_status(*status))
      throw BundleRefused(shown(*folder / name) + " is a link, and export never follows a link out of the pins folder");
    if (status->type == EntryType::regular) names.push_back(name);
  }
  return names;
}

}  // namespace seal
