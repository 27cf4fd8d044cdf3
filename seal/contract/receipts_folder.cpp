/*
 * Finds and reads the evidence in a receipts folder. receipt_files selects by name through
 * receipt_name, and receipt_in then opens one file and holds its content to that name; a receipt
 * that is unreadable or malformed gives no result, not an error. trusted_witness_key tries the
 * witness statement and then the client's record, and takes a key only if it yields the key ID the
 * caller gave.
 */
#include "seal/contract/receipts_folder.h"

#include <algorithm>
#include <system_error>

#include "seal/contract/contract_objects.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/outside_json.h"
#include "seal/core/sha256.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/platform/link_safety.h"

namespace seal {

std::optional<ReceiptName> receipt_name(std::string_view name) {
  constexpr std::string_view suffix = ".json";
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - suffix.size());
  // The last dot is the separator because a namespace may hold dots: a.b.12.json gives a.b and 12.
  std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view seq = stem.substr(dot + 1);
  // Sixteen digits always fit in 64 bits, so stoll below cannot overflow. Refusing a leading 0
  // also rules out the number 0.
  if (seq.empty() || seq.size() > 16 || seq[0] == '0' || seq.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::string_view ns = stem.substr(0, dot);
  if (!is_namespace(ns)) return std::nullopt;
  return ReceiptName{std::string(ns), std::stoll(std::string(seq))};
}

std::vector<ReceiptFile> receipt_files(const std::optional<std::filesystem::path>& folder) {
  std::vector<ReceiptFile> out;
  std::error_code ec;
  if (!folder || !std::filesystem::is_directory(*folder, ec)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, ec))
    if (auto name = receipt_name(entry.path().filename().string())) out.push_back({entry.path(), *name});
  // Directory order is unspecified, hence the sort. It goes by path text and not by number, so
  // a.10.json comes before a.9.json.
  std::sort(out.begin(), out.end(), [](const ReceiptFile& a, const ReceiptFile& b) { return a.path < b.path; });
  return out;
}

std::optional<std::string> read_evidence_file(const std::filesystem::path& file, std::size_t cap) {
  try {
    UniqueFd fd = open_to_read(file);
    // The status comes from the open descriptor, so it describes the very file that is read, even
    // if the name is changed meanwhile. A second hard link is refused.
    FileStatus st = status_of(fd.get());
    if (st.type != EntryType::regular || st.links != 1) return std::nullopt;
    // One byte beyond the cap tells a file of exactly cap bytes from a longer one.
    std::string bytes = read_at_most(fd.get(), cap + 1);
    if (bytes.size() > cap) return std::nullopt;
    return bytes;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

namespace {

// A stored receipt or statement is believed only in its canonical bytes, through the one
// reader every check of them uses.
std::optional<Json> contract_object_at(const std::filesystem::path& file) {
  try {
    return read_canonical_file(file, file.filename().string());
  } catch (const ContractError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Json> receipt_in(const ReceiptFile& file) {
  auto object = contract_object_at(file.path);
  if (!object) return std::nullopt;
  try {
    // Called only for what it throws; the members compared below are looked at after it has
    // passed.
    read_receipt(*object);
  } catch (const ContractError&) {
    return std::nullopt;
  }
  // A valid receipt stored under another receipt's name gives no result.
  if ((*object)["namespace"] != file.name.ns || (*object)["witness_seq"] != file.name.witness_seq) return std::nullopt;
  return object;
}

std::optional<std::string> trusted_witness_key(const std::filesystem::path& folder, const std::string& witness_key_id) {
  if (auto statement = contract_object_at(folder / WITNESS_STATEMENT_FILE)) {
    try {
      read_statement(*statement);
      std::string key = from_hex((*statement)["public_key"].get<std::string>());
      // A statement that reads but names another key falls through to the client's record, as a
      // refused statement does.
      if (key_id_of(key) == witness_key_id) return key;
    } catch (const ContractError&) {
    }
  }
  // The client's record is canonical JSON with a line feed, so it is read as JSON, not as a
  // traveling object; only its public key is looked at.
  if (auto bytes = read_evidence_file(folder / WITNESS_RECORD_FILE, EVIDENCE_READ_CAP)) {
    Json record = parse_outside(*bytes);
    if (record.is_object() && record.contains("public_key") && record["public_key"].is_string()) {
      const std::string& hex = record["public_key"].get_ref<const std::string&>();
      // Upper case is accepted here because the key ID is computed from the decoded 32 bytes, not
      // from their spelling.
      if (hex.size() == 64 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        std::string key = from_hex(hex);
        if (key_id_of(key) == witness_key_id) return key;
      }
    }
  }
  return std::nullopt;
}

}  // namespace seal

namespace seal {

std::vector<std::string> receipts_folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A failed open or step ends the loop without throwing, and the names gathered up to then are
  // returned.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code point order
  return names;
}

}  // namespace seal
