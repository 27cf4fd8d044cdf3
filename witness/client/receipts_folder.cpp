#include "witness/client/receipts_folder.h"

#include <algorithm>
#include <system_error>

#include "witness/client/canonical.h"
#include "witness/client/clean.h"
#include "witness/client/files.h"
#include "witness/client/identity.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"
#include "witness/client/strict_json.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJson = ".json";
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr std::string_view kPinsTable = "CREATE TABLE pins_log";
constexpr std::size_t kLook = 65536;

// 1 to 16 decimal digits with no leading zero.
std::optional<std::uint64_t> receipt_seq_of(std::string_view text) {
  if (text.empty() || text.size() > 16 || text.front() == '0') return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Up to `count` bytes from `offset` of a file, or none when it cannot be read.
std::optional<std::string> read_part(const fs::path& path, std::size_t offset, std::size_t count) {
  try {
    const std::string bytes = read_at_most(path, offset + count);
    return bytes.size() <= offset ? std::string() : bytes.substr(offset);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::string without_line_end(const std::string& bytes) {
  if (bytes.ends_with("\r\n")) return bytes.substr(0, bytes.size() - 2);
  if (bytes.ends_with("\n")) return bytes.substr(0, bytes.size() - 1);
  return bytes;
}

}  // namespace

std::string receipt_file_name(std::string_view ns, std::uint64_t seq) {
  return std::string(ns) + "." + std::to_string(seq) + std::string(kJson);
}

std::optional<ReceiptName> read_receipt_name(std::string_view name) {
  if (!name.ends_with(kJson)) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - kJson.size());
  if (auto seq = receipt_seq_of(stem)) return ReceiptName{std::nullopt, *seq};
  auto dot = stem.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ns = stem.substr(0, dot);
  auto seq = receipt_seq_of(stem.substr(dot + 1));
  if (!seq || !contract::is_namespace(ns)) return std::nullopt;
  return ReceiptName{std::string(ns), *seq};
}

bool receipt_name_before(const std::string& a, const std::string& b) {
  auto ra = read_receipt_name(a);
  auto rb = read_receipt_name(b);
  if (ra.has_value() != rb.has_value()) return ra.has_value();
  if (!ra) return a < b;
  if (ra->ns != rb->ns) return ra->ns < rb->ns;  // none sorts first
  if (ra->seq != rb->seq) return ra->seq < rb->seq;
  return a < b;
}

std::vector<std::string> names_in_order(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  if (ec) names.clear();
  std::sort(names.begin(), names.end(), receipt_name_before);
  return names;
}

witness::Json read_head_file(const fs::path& path, const std::string& field) {
  std::string bytes;
  try {
    bytes = read_small(path);
  } catch (const FileError& e) {
    throw Refused(field, "the head file cannot be read: " + clean(std::string(e.what())));
  }
  if (bytes.empty()) throw Refused(field, "the head file is empty, zero bytes");
  witness::Json head;
  try {
    head = contract::parse(bytes, field);
    contract::read_head(head, field);
  } catch (const contract::ContractError& e) {
    const std::string& f = e.field();
    const bool under = f == field || f.starts_with(field + ".");
    throw Refused(under ? f : field + "." + f, clean(e.reason()));
  }
  if (without_line_end(bytes) != contract::canonical(head)) {
    throw Refused(field,
                  "the head file is not the head's canonical bytes: no white space, keys in order, no needless "
                  "escape, and at most one line end after them");
  }
  return head;
}

std::optional<std::string> witness_database_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const fs::path file = folder / name;
    if (!is_plain_file(file)) continue;
    auto header = read_part(file, 0, kSqliteHeader.size());
    if (!header || *header != kSqliteHeader) continue;
    auto body = read_part(file, kSqliteHeader.size(), kLook);
    if (body && body->find(kPinsTable) != std::string::npos) return name;
    const fs::path wal = folder / (name + "-wal");
    if (!is_plain_file(wal)) continue;
    auto log = read_part(wal, 0, kLook);
    if (log && log->find(kPinsTable) != std::string::npos) return name;
  }
  return std::nullopt;
}

std::string receipts_dir(const std::string& value) {
  if (value.empty()) throw Refused("receipts", "give the folder that keeps receipts with --receipts");
  const fs::path given(value);
  std::error_code ec;
  if (anything_at(given) && !fs::is_directory(given, ec)) throw Refused("receipts", "is not a folder");
  fs::path resolved = fs::weakly_canonical(fs::absolute(given, ec), ec);
  if (ec) resolved = fs::absolute(given, ec).lexically_normal();
  const std::string tail = "; receipts are kept where the ledger owner keeps them, never inside any store";
  for (fs::path folder = resolved;; folder = folder.parent_path()) {
    for (std::string_view marker : DATA_MARKERS) {
      if (anything_at(folder / marker)) {
        throw Refused("receipts", "lies inside a witness data folder (" + clean(folder.string()) + " holds " +
                                      std::string(marker) + ")" + tail);
      }
    }
    if (auto database = witness_database_in(folder)) {
      throw Refused("receipts", "lies inside a witness data folder (" + clean(folder.string()) + " holds " +
                                    clean(*database) + ", a witness database)" + tail);
    }
    if (folder == folder.parent_path() || folder.empty()) break;
  }
  return value;
}

void make_receipts_dir(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Refused("receipts", "the folder cannot be made: " + clean(ec.message()));
  if (!can_write_in(folder)) throw Refused("receipts", "is not a folder this user can write receipts in");
}

std::optional<PinnedWitness> load_pinned_witness(const fs::path& folder) {
  const fs::path path = folder / WITNESS_RECORD;
  if (!anything_at(path)) return std::nullopt;
  nlohmann::json record;
  try {
    record = read_json(read_small(path));
  } catch (const std::exception&) {
    throw Refused("key_id", "witness.json cannot be read as JSON", PLAIN_RECORD_UNREADABLE);
  }
  if (record.is_object() && record.contains("url") && !record["url"].is_string()) {
    throw Refused("url", "witness.json must hold the address as text", PLAIN_RECORD_UNREADABLE);
  }
  auto has_exactly = [&](std::initializer_list<const char*> names) {
    if (!record.is_object() || record.size() != names.size()) return false;
    return std::all_of(names.begin(), names.end(), [&](const char* n) { return record.contains(n); });
  };
  auto v_is = [&](int want) { return record["v"].is_number_integer() && record["v"].get<long long>() == want; };
  if (has_exactly({"v", "id", "url"}) && v_is(1)) {
    std::string raw;
    try {
      if (!record["id"].is_string()) throw witness::Refused("not text");
      const Bytes key = public_from_did(record["id"].get<std::string>());
      raw.assign(key.begin(), key.end());
    } catch (const witness::Refused&) {
      throw Refused("key_id", "witness.json does not hold a valid witness identifier", PLAIN_RECORD_UNREADABLE);
    }
    return PinnedWitness{{did_of(raw), key_id_of(raw), to_hex(as_bytes(raw))}, record["url"].get<std::string>()};
  }
  if (!(has_exactly({"v", "id", "url", "key_id", "public_key"}) && v_is(2))) {
    throw Refused("key_id", "witness.json must hold exactly v 2, id, key_id, public_key and url",
                  PLAIN_RECORD_UNREADABLE);
  }
  try {
    return PinnedWitness{witness_key(record, "key_id"), record["url"].get<std::string>()};
  } catch (const Refused& r) {
    throw Refused(r.field(), r.reason(), PLAIN_RECORD_UNREADABLE);
  }
}

std::string witness_record_line(const WitnessKey& key, const std::string& url) {
  return canonical({{"id", key.id}, {"key_id", key.key_id}, {"public_key", key.public_key}, {"url", url}, {"v", 2}}) +
         "\n";
}

std::string read_pin_key(const fs::path& path) {
  if (auto mode = posix_mode(path); mode && (*mode & 077) != 0) {
    throw Refused("pin-key-file", "the pin key file must be readable by its owner only (mode 600); nothing was sent");
  }
  std::string bytes;
  try {
    bytes = read_at_most(path, 200);
  } catch (const FileError& e) {
    throw Refused("pin-key-file", "cannot be read: " + clean(std::string(e.what())) + "; nothing was sent");
  }
  const std::string key = without_line_end(bytes);
  const bool ok =
      key.size() == 43 && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      });
  if (!ok) {
    throw Refused("pin-key-file", "the file does not hold a pin key: 43 letters, digits, - and _; nothing was sent");
  }
  return key;
}

std::vector<KeptReceipt> kept_receipts(const fs::path& folder, const WitnessKey& witness,
                                       const std::optional<std::string>& ns) {
  std::vector<KeptReceipt> kept;
  const Bytes public_key = *from_lower_hex(witness.public_key);
  for (const std::string& name : names_in_order(folder)) {
    if (!read_receipt_name(name) || !is_plain_file(folder / name)) continue;
    try {
      const std::string bytes = read_small(folder / name);
      witness::Json receipt = contract::parse(bytes, "receipt");
      contract::read_receipt(receipt);
      if (!contract::is_canonical(receipt, bytes)) continue;
      if (receipt.find("key_id")->as_string() != witness.key_id) continue;
      if (!contract::verify(receipt, public_key, bytes)) continue;
      if (ns && receipt.find("namespace")->as_string() != *ns) continue;
      kept.push_back({name, std::move(receipt)});
    } catch (const std::exception&) {
      // Not a good receipt of this witness: the receipts command reports it.
    }
  }
  return kept;
}

std::vector<std::int64_t> kept_old_seqs(const fs::path& folder, const WitnessKey& witness, const std::string& ns) {
  std::vector<std::int64_t> seqs;
  for (const std::string& name : names_in_order(folder)) {
    if (!read_receipt_name(name) || !is_plain_file(folder / name)) continue;
    try {
      const witness::Json receipt = contract::parse(read_small(folder / name), "receipt");
      if (!receipt.is_object() || receipt.contains("kind")) continue;
      if (!older::check_receipt(receipt, witness.id).accepted()) continue;
      const witness::Json* named = receipt.find("namespace");
      if (named == nullptr || !named->is_string() || named->as_string() != ns) continue;
      const witness::Json* seq = receipt.find("seq");
      auto value = seq != nullptr ? seq->as_int64() : std::nullopt;
      if (value && *value >= 0) seqs.push_back(*value);
    } catch (const std::exception&) {
    }
  }
  return seqs;
}

}  // namespace witness::client
