#include "seal/store/namespace_rows.h"

#include <algorithm>
#include <set>

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/contract/receipts_folder.h"
#include "seal/core/outside_json.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/lines_holding.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/store/store.h"

namespace seal {
namespace {

std::string shown(const Json& value) { return value.is_string() ? "'" + value.get<std::string>() + "'" : value.dump(); }

constexpr std::size_t PIN_READ_CAP = 4096;

std::vector<std::filesystem::path> pin_files(const std::optional<std::filesystem::path>& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (!folder || !std::filesystem::is_directory(*folder, ec)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("pin-", 0) == 0 && name.size() >= 9 && name.compare(name.size() - 5, 5, ".json") == 0)
      out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A pin file read as a plain file with one name, capped before parsing: its object when it
// names a namespace under the rule.
std::optional<Json> pin_object(const std::filesystem::path& file) {
  auto bytes = read_evidence_file(file, PIN_READ_CAP);
  if (!bytes) return std::nullopt;
  Json pin = parse_outside(*bytes);
  if (!pin.is_object() || !pin.contains("namespace") || !is_namespace(pin["namespace"])) return std::nullopt;
  return pin;
}

// The n of a head that reads as a contract head with n above 0.
std::optional<std::int64_t> head_rows(const Json& holder) {
  if (!holder.is_object() || !holder.contains("head")) return std::nullopt;
  try {
    read_head(holder["head"]);
  } catch (const ContractError&) {
    return std::nullopt;
  }
  std::int64_t n = holder["head"]["n"].get<std::int64_t>();
  return n > 0 ? std::optional<std::int64_t>(n) : std::nullopt;
}

struct Candidate {
  std::string ns;
  std::filesystem::path path;
  std::optional<Json> object;  // the pin, or the receipt when the file reads as one
  std::optional<std::int64_t> n;
  bool is_receipt = false;
};

}  // namespace

void namespace_step(std::optional<SealedNamespace>& in_force, std::int64_t i, const Json& row) {
  const Json& name = row.at("namespace");
  const std::string at = std::to_string(i);
  if (!is_namespace(name))
    throw SwitchError("namespace", "namespace: row " + at + " seals the namespace " + shown(name) +
                                       ", which must be 1 to 64 characters from a to z, 0 to 9, dot, underscore "
                                       "and hyphen, starting with a letter or digit");
  const std::string text = name.get<std::string>();
  if (!in_force) {
    in_force = SealedNamespace{text, i};
    return;
  }
  if (row.contains("namespace_from")) {
    const Json& from = row["namespace_from"];
    if (!(from.is_string() && from.get<std::string>() == in_force->name))
      throw SwitchError("namespace_from", "namespace: row " + at + " moves the namespace from " + shown(from) +
                                              ", but the store's namespace there is " + in_force->name +
                                              ", sealed at row " + std::to_string(in_force->row));
    in_force = SealedNamespace{text, i};
    return;
  }
  if (text != in_force->name)
    throw SwitchError("namespace", "namespace: row " + std::to_string(in_force->row) + " sealed the namespace " +
                                       in_force->name + ", but row " + at + " seals " + text +
                                       " without moving from it; the store names two, so neither is used");
}

std::optional<SealedNamespace> sealed_namespace(const std::filesystem::path& ledger, LedgerCopy* copy) {
  std::optional<SealedNamespace> in_force;
  const auto each = [&](std::int64_t i, std::string_view line) {
    LineRead read = parse_line_body(line);
    if (!read.placeholder() && read.row.contains("namespace")) namespace_step(in_force, i, read.row);
    return true;
  };
  if (copy)
    for_each_line_holding(*copy, "\"namespace\"", each);
  else
    for_each_line_holding(ledger, "\"namespace\"", each);
  return in_force;
}

std::optional<SealedNamespace> sealed_namespace(StoreCore& store) {
  const LeafCache& cache = store.refresh_cache();
  if (cache.sealed_conflict) throw SwitchError(cache.sealed_conflict->first, cache.sealed_conflict->second);
  std::optional<SealedNamespace> in_force = cache.sealed;
  // A cut-off last line is read as every line is, though the cache keeps nothing of it.
  if (cache.partial) {
    const LineRead read = parse_line_body(cache.tail);
    if (!read.placeholder() && read.row.contains("namespace"))
      namespace_step(in_force, static_cast<std::int64_t>(cache.offsets.size()), read.row);
  }
  return in_force;
}

WitnessEvidence witness_evidence(const std::optional<std::filesystem::path>& pins,
                                 const std::optional<std::filesystem::path>& receipts,
                                 const std::optional<std::filesystem::path>& ledger,
                                 const std::optional<std::string>& witness_key_id) {
  WitnessEvidence out;
  std::vector<Candidate> candidates;
  for (const auto& file : pin_files(pins))
    if (auto pin = pin_object(file))
      candidates.push_back({(*pin)["namespace"].get<std::string>(), file, pin, head_rows(*pin), false});
  auto receipt_list = receipt_files(receipts);
  for (const auto& file : receipt_list) {
    Candidate c{file.name.ns, file.path, std::nullopt, std::nullopt, true};
    if (ledger && (c.object = receipt_in(file))) c.n = head_rows(*c.object);
    candidates.push_back(std::move(c));
  }
  for (const auto& c : candidates) out.named[c.ns].push_back(c.path);
  if (!ledger) {
    out.believed = out.named;
    return out;
  }

  // The chains of the heads after the rows some head names, in one read of the ledger.
  std::map<std::int64_t, std::optional<std::string>> chain_after;  // n -> the head's chain
  for (const auto& c : candidates)
    if (c.n) chain_after.emplace(*c.n, std::nullopt);
  if (!chain_after.empty()) {
    const std::int64_t last_needed = chain_after.rbegin()->first - 1;
    for_each_line(*ledger, [&](std::int64_t i, std::string_view line) {
      auto it = chain_after.find(i + 1);
      if (it != chain_after.end()) {
        try {
          it->second = head_after(i + 1, row_of(LedgerLine::of(line)))["chain"].get<std::string>();
        } catch (const std::invalid_argument&) {
        }
      }
      return i < last_needed;
    });
  }
  auto names_this_ledger = [&](const Candidate& c, const Json& holder) {
    if (!c.n) return false;
    const auto& chain = chain_after[*c.n];
    return chain && holder["head"]["chain"] == *chain;
  };

  std::optional<std::string> key;
  if (witness_key_id && receipts && !receipt_list.empty()) key = trusted_witness_key(*receipts, *witness_key_id);
  for (const auto& c : candidates) {
    if (!c.object || !names_this_ledger(c, *c.object)) continue;
    if (!c.is_receipt || (key && signature_ok(*c.object, *key)))
      out.believed[c.ns].push_back(c.path);
    else
      out.need_witness.push_back(c.path);
  }
  return out;
}

std::map<std::string, std::vector<std::filesystem::path>> witnessed_namespaces(
    const std::optional<std::filesystem::path>& pins, const std::optional<std::filesystem::path>& receipts,
    const std::optional<std::filesystem::path>& ledger, const std::optional<std::string>& witness_key_id) {
  return witness_evidence(pins, receipts, ledger, witness_key_id).believed;
}

}  // namespace seal
