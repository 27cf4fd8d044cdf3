#include "witness/client/verify_look.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>

#include "witness/client/clean.h"
#include "witness/client/refusals.h"
#include "witness/client/strict_json.h"
#include "witness/client/verify_rows.h"
#include "witness/lib/contract/answers.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/exports/export_check.h"
#include "witness/lib/folds/folds.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/rows/log_rows.h"
#include "witness/lib/rows/usage.h"

namespace witness::client {

namespace fs = std::filesystem;

namespace {

const std::string kFoldUnconfirmed = "so no pin is shown confirmed by a fold";

// The strict reader's verdict on a body: the value, or the reader's own reason.
struct Parsed {
  std::optional<nlohmann::json> value;
  std::string fault;
};
Parsed parse_strict(const std::string& body) {
  try {
    return {read_json(body), {}};
  } catch (const JsonRefused& e) {
    return {std::nullopt, e.what()};
  } catch (const std::exception&) {
    return {std::nullopt, "is not valid JSON"};
  }
}

std::string field_of(const nlohmann::json& body) {
  auto it = body.find("field");
  return it == body.end() ? std::string("(none)") : clean_value(*it);
}
std::string reason_of(const nlohmann::json& body) {
  auto it = body.find("reason");
  return it == body.end() ? std::string("the witness refused without a readable reason") : clean_value(*it);
}

// The problem with the served receipt of the newest row, or none; `covered` takes the
// row count it covers.
std::optional<std::string> check_served_receipt(const HttpReply& reply, const std::vector<witness::Json>& rows,
                                                const WitnessKey& key, const std::string& did, const std::string& ns,
                                                std::size_t& covered) {
  const std::string lead = "the receipt of its newest row: ";
  if (reply.status != 200) {
    return "the witness answered status " + std::to_string(reply.status) + " for the receipt of its newest row";
  }
  witness::Json receipt;
  try {
    receipt = contract::parse(reply.body, "receipt");
  } catch (const contract::ContractError& e) {
    return lead + "field " + clean(e.field()) + ": " + clean(e.reason());
  }
  auto fail = [&](const std::string& field, const std::string& reason) {
    return std::optional<std::string>(lead + "field " + field + ": " + reason);
  };
  auto served_row = [&](const witness::Json* seq) -> const witness::Json* {
    auto n = seq != nullptr ? seq->as_int64() : std::nullopt;
    if (!n || *n < 1 || static_cast<std::size_t>(*n) > rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(*n) - 1];
  };
  if (receipt.is_object() && receipt.contains("kind")) {
    try {
      contract::read_receipt(receipt);
    } catch (const contract::ContractError& e) {
      return fail(clean(e.field()), clean(e.reason()));
    }
    if (!contract::is_canonical(receipt, reply.body)) return fail("receipt", "is not sent as its canonical bytes");
    if (receipt.find("key_id")->as_string() != key.key_id) return fail("key_id", "is not the key the witness serves");
    if (!contract::verify(receipt, *from_lower_hex(key.public_key), reply.body)) {
      return fail("sig", "does not verify under the witness key");
    }
    if (receipt.find("namespace")->as_string() != ns) return fail("namespace", "names another namespace");
    const witness::Json* row = served_row(receipt.find("witness_seq"));
    if (row == nullptr) return fail("witness_seq", "names a row the witness did not serve");
    const std::string seq = receipt.find("witness_seq")->integer_text();
    const witness::Json* pin = member(*row, "pin");
    if (pin == nullptr || !pin->is_object() || member(*pin, "head") == nullptr ||
        *member(*pin, "head") != *receipt.find("head")) {
      return fail("head", "does not match served row " + seq);
    }
    if (member(*row, "received_at") == nullptr || *member(*row, "received_at") != *receipt.find("received_at")) {
      return fail("received_at", "does not match served row " + seq);
    }
    covered = static_cast<std::size_t>(*receipt.find("witness_seq")->as_int64());
    return std::nullopt;
  }
  // A receipt of the shape before the contract.
  const Verdict verdict = older::check_receipt(receipt, did);
  if (!verdict.accepted()) return fail(clean(verdict.field.value_or("receipt")), clean(verdict.reason));
  const witness::Json* named = member(receipt, "namespace");
  if (named == nullptr || !named->is_string() || named->as_string() != ns) {
    return fail("namespace", "names another namespace");
  }
  const witness::Json* row = served_row(member(receipt, "seq"));
  if (row == nullptr) return fail("seq", "names a row the witness did not serve");
  const std::string seq = receipt.find("seq")->integer_text();
  if (member(*row, "chain") == nullptr || *member(*row, "chain") != *receipt.find("row_chain")) {
    return fail("row_chain", "is not the chain of served row " + seq);
  }
  const witness::Json* pin = member(*row, "pin");
  const witness::Json* tip = pin != nullptr ? member(*pin, "tip") : nullptr;
  const witness::Json* tip_chain = tip != nullptr ? member(*tip, "chain") : nullptr;
  if (tip_chain == nullptr || *tip_chain != *receipt.find("pin_chain")) {
    return fail("pin_chain", "does not match served row " + seq);
  }
  if (member(*row, "received_at") == nullptr || *member(*row, "received_at") != *receipt.find("received_at")) {
    return fail("received_at", "does not match served row " + seq);
  }
  const witness::Json* bound = member(receipt, "bound");
  const witness::Json* in_day = member(receipt, "seq_in_day");
  if (bound != nullptr || in_day != nullptr) {
    std::vector<log::Row> read;
    for (const witness::Json& r : rows) {
      if (auto one = log::Row::read(log::row_line(r))) read.push_back(std::move(*one));
    }
    const std::size_t at = static_cast<std::size_t>(*receipt.find("seq")->as_int64()) - 1;
    if (read.size() != rows.size()) return fail("seq", "names a row the witness did not serve");
    if (bound != nullptr && *bound != witness::Json(usage::bound(read[at], did))) {
      return fail("bound", "does not match served row " + seq);
    }
    if (in_day != nullptr &&
        *in_day != witness::Json(usage::seq_in_day(std::span<const log::Row>(read), read[at].seq(), did))) {
      return fail("seq_in_day", "does not match the served rows of its day");
    }
  }
  covered = static_cast<std::size_t>(*receipt.find("seq")->as_int64());
  return std::nullopt;
}

void read_newest_fold(Look& look, const std::string& base, const HttpOptions& http) {
  const std::string url = base + API + "/folds/latest";
  look.fetched.push_back(url);
  HttpReply reply;
  try {
    reply = http_request("GET", url, std::nullopt, MAX_SMALL, {}, http);
  } catch (const Unreachable& e) {
    look.notes.push_back("the newest fold could not be fetched (" + clean(std::string(e.what())) + "), " +
                         kFoldUnconfirmed);
    return;
  }
  const Parsed parsed = parse_strict(reply.body);
  if (reply.status == 404 && parsed.value && parsed.value->is_object() && parsed.value->contains("field") &&
      (*parsed.value)["field"] == "fold") {
    look.fold_known = true;
    return;
  }
  if (reply.status != 200) {
    look.notes.push_back("the witness answered status " + std::to_string(reply.status) + " for its newest fold, " +
                         kFoldUnconfirmed);
    return;
  }
  if (!parsed.value || !parsed.value->is_object()) {
    look.notes.push_back("the newest fold the witness served is not a JSON object, " + kFoldUnconfirmed);
    return;
  }
  std::optional<std::string> prev;
  if (auto it = parsed.value->find("prev"); it != parsed.value->end() && it->is_string()) prev = it->get<std::string>();
  const folds::FoldLine line =
      folds::check_fold_line(reply.body, 1, prev ? std::optional<std::string_view>(*prev) : std::nullopt, std::nullopt,
                             look.id ? std::optional<std::string_view>(*look.id) : std::nullopt, false);
  if (line.problem) {
    look.notes.push_back("the newest fold the witness served does not check out: field " + clean(line.problem->field) +
                         ": " + clean(line.problem->reason) + "; " + kFoldUnconfirmed);
    return;
  }
  look.fold_day = line.row->find("day")->as_string();
  look.fold_known = true;
}

}  // namespace

void add_uncovered_note(Look& look, const std::string& ns, const std::string& place) {
  if (!look.rows || look.rows->size() <= look.covered) return;
  const std::size_t extra = look.rows->size() - look.covered;
  const bool one = extra == 1;
  look.notes.push_back(std::to_string(extra) + " of the " + std::to_string(look.rows->size()) + " rows of namespace " +
                       ns + " " + place + ", so no witness signature covers " + (one ? "it" : "them") +
                       " yet: " + (one ? "it" : "they") + " can show a disagreement but " + (one ? "does" : "do") +
                       " not count toward AGREES");
}

Look read_witness(const std::string& base, const std::string& ns, const HttpOptions& http) {
  Look look;
  look.source = base;
  look.live = true;
  const std::string key_url = base + API + "/key";
  const std::string receipt_url = base + API + "/pins/" + ns + "/receipt";
  const std::string rows_url = base + API + "/pins/" + ns;
  WitnessKey key;
  HttpReply receipt_reply, rows_reply;
  try {
    look.fetched.push_back(key_url);
    key = fetch_witness(base, http);
    look.fetched.push_back(receipt_url);
    receipt_reply = http_request("GET", receipt_url, std::nullopt, MAX_SMALL, {}, http);
    look.fetched.push_back(rows_url);
    rows_reply = http_request("GET", rows_url, std::nullopt, MAX_REPLY, {}, http);
  } catch (const Unreachable& e) {
    look.problems.push_back(clean(std::string(e.what())));
    return look;
  } catch (const Refused& e) {
    look.problems.push_back("field " + clean(e.field()) + ": " + clean(e.reason()));
    return look;
  }
  look.id = key.id;
  look.key = key;

  const Parsed parsed = parse_strict(rows_reply.body);
  if (rows_reply.status == 404 && parsed.value && parsed.value->is_object() && parsed.value->contains("field") &&
      (*parsed.value)["field"] == "namespace") {
    look.problems.push_back("the witness holds no pins for namespace " + ns);
    return look;
  }
  if (rows_reply.status != 200) {
    std::string line = "the witness answered status " + std::to_string(rows_reply.status) + " for the pins";
    if (parsed.value && parsed.value->is_object()) {
      line += ": field " + field_of(*parsed.value) + ": " + reason_of(*parsed.value);
    }
    look.problems.push_back(line);
    return look;
  }
  if (!parsed.value) {
    look.problems.push_back("the witness's answer for the pins " + clean(parsed.fault));
    return look;
  }

  answers::CheckedAnswer checked;
  try {
    const witness::Json answer = witness::read_json(rows_reply.body, {.refuse_repeated_keys = true});
    checked = answers::check_answer(answer, *from_lower_hex(key.public_key), ns);
  } catch (const answers::AnswerError& e) {
    if (e.seq()) {
      std::string seq;
      try {
        seq = e.seq()->is_string() ? e.seq()->as_string() : dumps(*e.seq());
      } catch (const std::exception&) {
        seq = "?";
      }
      look.problems.push_back("row seq " + clean(seq) + " of namespace " + ns + ": field " + clean(e.field()) + ": " +
                              clean(e.reason()));
    } else {
      look.problems.push_back("the witness's answer for the pins: field " + clean(e.field()) + ": " +
                              clean(e.reason()));
    }
    look.id.reset();
    return look;
  } catch (const std::exception& e) {
    look.problems.push_back("the witness's answer for the pins: field answer: " + clean(std::string(e.what())));
    look.id.reset();
    return look;
  }
  if (const witness::Json* served = checked.envelope.find("served_at"); served != nullptr && served->is_string()) {
    look.served_at = served->as_string();
  }
  std::vector<witness::Json> rows(checked.rows.rbegin(), checked.rows.rend());
  for (std::string& line :
       exports::check_namespace_rows(ns, "pins served for " + ns, witness::Json(JsonArray(rows)), key.id)) {
    look.problems.push_back(clean(line));
  }
  if (look.problems.empty()) {
    std::size_t covered = 0;
    if (auto problem = check_served_receipt(receipt_reply, rows, key, key.id, ns, covered)) {
      look.problems.push_back(*problem);
    } else {
      look.covered = covered;
      look.proven = true;
    }
  }
  if (!look.problems.empty()) look.id.reset();
  look.rows = std::move(rows);
  if (look.problems.empty()) {
    const std::size_t extra = look.rows->size() - std::min(look.covered, look.rows->size());
    add_uncovered_note(
        look, ns,
        std::string(extra == 1 ? "falls" : "fall") + " after the newest row the witness signed a receipt for");
    read_newest_fold(look, base, http);
  }
  return look;
}

Look read_export(const std::string& folder, const std::string& ns) {
  Look look;
  look.source = folder;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    look.problems.push_back(clean(folder) + " is not a folder that can be read");
    return look;
  }
  exports::ExportFiles files;
  try {
    files = exports::read_folder(folder);
  } catch (const exports::FolderError& e) {
    look.problems.push_back("the export folder cannot be read: " + clean(std::string(e.what())));
    return look;
  }
  const std::vector<std::string> lines = exports::check_files(files, {});
  if (!lines.empty()) {
    look.problems.push_back("the export does not verify:");
    for (const std::string& line : lines) look.problems.push_back(clean(line));
    return look;
  }
  if (std::optional<Bytes> key = exports::export_public_key(files)) {
    const std::string did = did_from_public(*key);
    look.id = did;
    look.key = WitnessKey{did, witness::key_id(*key), to_hex(*key)};
    look.proven = true;
  }
  const std::optional<witness::Json> rows = exports::load_json(files, "pins/" + ns + ".json");
  if (!rows || !rows->is_array()) {
    look.problems.push_back("the export holds no pins for namespace " + ns);
    return look;
  }
  look.rows = rows->as_array();
  look.fold_known = true;
  if (std::optional<witness::Json> folds = exports::load_json(files, "folds.json");
      folds && folds->is_array() && !folds->as_array().empty()) {
    const witness::Json* day = folds->as_array().back().find("day");
    if (day != nullptr && day->is_string()) look.fold_day = day->as_string();
  }
  if (look.fold_day) {
    for (const witness::Json& row : *look.rows) {
      const witness::Json* at = member(row, "received_at");
      if (at == nullptr || !at->is_string() || at->as_string().substr(0, 10) > *look.fold_day) break;
      ++look.covered;
    }
  }
  const std::size_t extra = look.rows->size() - look.covered;
  add_uncovered_note(look, ns,
                     std::string(extra == 1 ? "falls" : "fall") + " after the latest signed fold (" +
                         (look.fold_day ? *look.fold_day : std::string("there is none yet")) + ")");
  return look;
}

}  // namespace witness::client
