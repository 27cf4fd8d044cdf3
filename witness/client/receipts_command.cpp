// The receipts command: every receipt kept in a receipts folder checked offline under the
// witness key recorded beside them, and the good ones totalled per namespace and UTC day.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/files.h"
#include "witness/client/json_line.h"
#include "witness/client/receipts_folder.h"
#include "witness/client/refusals.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"

namespace witness::client {

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string file;
  bool ok = false;
  std::optional<std::int64_t> seq;
  std::optional<std::string> ns;
  std::optional<std::string> received_at;
  std::string field;
  std::string reason;
  std::optional<witness::Json> receipt;  // the good receipt
};

struct Bad {
  std::string field;
  std::string reason;
};

std::optional<std::int64_t> int_of(const witness::Json* value) {
  return value != nullptr && value->is_integer() ? value->as_int64() : std::nullopt;
}

std::optional<std::string> text_or_none(const witness::Json* value) {
  return value != nullptr && value->is_string() ? std::optional<std::string>(value->as_string()) : std::nullopt;
}

Entry check_file(const fs::path& folder, const std::string& name, const WitnessKey& witness) {
  Entry entry;
  entry.file = name;
  auto bad = [&](std::string field, std::string reason) {
    entry.ok = false;
    entry.received_at.reset();
    entry.field = std::move(field);
    entry.reason = std::move(reason);
    return entry;
  };
  if (!name.ends_with(".json") || !is_plain_file(folder / name)) return bad("file", "is not a receipt file");
  std::string bytes;
  try {
    bytes = read_small(folder / name);
  } catch (const std::exception& e) {
    return bad("receipt", "cannot be read: " + clean(std::string(e.what())));
  }
  witness::Json receipt;
  std::string seq_field;
  try {
    receipt = contract::parse(bytes, "receipt");
    if (receipt.is_object() && receipt.contains("kind")) {
      contract::read_receipt(receipt);
      if (!contract::is_canonical(receipt, bytes)) {
        return bad("receipt", "the file is not the receipt's canonical bytes, with no trailing newline");
      }
      if (receipt.find("key_id")->as_string() != witness.key_id) {
        return bad("key_id", "is not the witness kept in witness.json");
      }
      if (!contract::verify(receipt, *from_lower_hex(witness.public_key), bytes)) {
        return bad("sig", "does not verify under the witness key");
      }
      entry.seq = int_of(receipt.find("witness_seq"));
      seq_field = "witness_seq";
    } else {
      const Verdict verdict = older::check_receipt(receipt, witness.id);
      if (!verdict.accepted()) return bad(verdict.field.value_or("receipt"), verdict.reason);
      entry.seq = int_of(receipt.find("seq"));
      seq_field = "seq";
    }
  } catch (const contract::ContractError& e) {
    return bad(e.field(), e.reason());
  } catch (const std::exception& e) {
    return bad("receipt", "cannot be read: " + clean(std::string(e.what())));
  }
  entry.ns = text_or_none(receipt.find("namespace"));
  entry.received_at = text_or_none(receipt.find("received_at"));
  const auto read_name = read_receipt_name(name);
  if (!read_name || !entry.seq || static_cast<std::int64_t>(read_name->seq) != *entry.seq) {
    return bad(seq_field, "the file name does not match the receipt's place in the log");
  }
  if (read_name->ns && read_name->ns != entry.ns) {
    return bad("namespace", "the file name does not match the receipt's namespace");
  }
  entry.ok = true;
  entry.receipt = std::move(receipt);
  return entry;
}

struct DayTotals {
  std::int64_t pins = 0;
  std::int64_t receipts = 0;
  std::optional<std::string> first;
  std::optional<std::string> last;
  std::optional<std::int64_t> highest_seq;
  std::int64_t unbound_pins = 0;
};

using Totals = std::map<std::string, std::map<std::string, DayTotals>>;

Totals receipt_totals(const std::vector<witness::Json>& receipts) {
  Totals totals;
  for (const witness::Json& receipt : receipts) {
    const bool contract_shape = receipt.contains("kind");
    const std::string received = text_or_none(receipt.find("received_at")).value_or("");
    const std::string day = contract_shape ? received.substr(0, 10) : older::receipt_day(receipt);
    const bool counts = contract_shape || older::receipt_bound(receipt);
    DayTotals& t = totals[text_or_none(receipt.find("namespace")).value_or("")][day];
    if (!counts) {
      ++t.unbound_pins;
      continue;
    }
    ++t.pins;
    ++t.receipts;
    if (!t.first || received < *t.first) t.first = received;
    if (!t.last || received > *t.last) t.last = received;
    const auto seq = int_of(receipt.find(contract_shape ? "witness_seq" : "seq_in_day"));
    if (seq && (!t.highest_seq || *seq > *t.highest_seq)) t.highest_seq = seq;
  }
  return totals;
}

std::string or_not_given(const std::optional<std::string>& text) { return text ? *text : "not given"; }

}  // namespace

int receipts_command(const Context& ctx) {
  const fs::path folder(receipts_dir(ctx.args.text("receipts")));
  std::optional<PinnedWitness> record;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) record = load_pinned_witness(folder);
  if (!record) {
    throw Refused("receipts", "there is no witness.json in this folder, so no witness key to check against");
  }
  std::vector<Entry> entries;
  std::vector<witness::Json> good;
  for (const std::string& name : names_in_order(folder)) {
    if (name == WITNESS_RECORD) continue;
    entries.push_back(check_file(folder, name, record->key));
    if (entries.back().ok) good.push_back(*entries.back().receipt);
  }
  const Totals totals = receipt_totals(good);
  const std::size_t verified = good.size();
  const std::size_t failed = entries.size() - verified;

  if (ctx.args.flag("json")) {
    nlohmann::json listed = nlohmann::json::array();
    for (const Entry& e : entries) {
      listed.push_back({{"file", e.file},
                        {"ok", e.ok},
                        {"seq", e.seq ? nlohmann::json(*e.seq) : nlohmann::json(nullptr)},
                        {"namespace", or_null(e.ns)},
                        {"received_at", or_null(e.ok ? e.received_at : std::nullopt)},
                        {"field", e.ok ? nlohmann::json(nullptr) : nlohmann::json(e.field)},
                        {"reason", e.ok ? nlohmann::json(nullptr) : nlohmann::json(e.reason)}});
    }
    nlohmann::json by_ns = nlohmann::json::object();
    for (const auto& [ns, days] : totals) {
      for (const auto& [day, t] : days) {
        by_ns[ns][day] = {{"pins", t.pins},
                          {"receipts", t.receipts},
                          {"first_received_at", or_null(t.first)},
                          {"last_received_at", or_null(t.last)},
                          {"highest_seq", t.highest_seq ? nlohmann::json(*t.highest_seq) : nlohmann::json(nullptr)},
                          {"unbound_pins", t.unbound_pins}};
      }
    }
    ctx.result(json_line({{"failed", failed},
                          {"receipts", listed},
                          {"total", entries.size()},
                          {"totals", by_ns},
                          {"verified", verified},
                          {"witness", record->key.key_id}}));
    return failed == 0 ? 0 : 1;
  }
  for (const Entry& e : entries) {
    if (e.ok) {
      ctx.result("ok " + clean(e.file) + ": seq " + std::to_string(*e.seq) + ", namespace " + clean(e.ns.value_or("")) +
                 ", received_at " + clean(e.received_at.value_or("")));
    } else {
      ctx.result("bad " + clean(e.file) + ": field " + e.field + ": " + e.reason);
    }
  }
  for (const auto& [ns, days] : totals) {
    for (const auto& [day, t] : days) {
      ctx.result("namespace " + clean(ns) + " on " + day + ": " + std::to_string(t.pins) + " pins, " +
                 std::to_string(t.receipts) + " receipts, first " + or_not_given(t.first) + ", last " +
                 or_not_given(t.last) + ", highest seq " +
                 (t.highest_seq ? std::to_string(*t.highest_seq) : std::string("not given")));
      if (t.unbound_pins > 0) {
        ctx.result("namespace " + clean(ns) + " on " + day +
                   ", not bound to this witness and never counted toward a limit: " + std::to_string(t.unbound_pins) +
                   " pins");
      }
    }
  }
  ctx.result(std::to_string(entries.size()) + " receipts: " + std::to_string(verified) + " verify, " +
             std::to_string(failed) + " do not, under witness key_id " + record->key.key_id);
  return failed == 0 ? 0 : 1;
}

}  // namespace witness::client
