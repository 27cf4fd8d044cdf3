/*
 * Gathers what a bundle carries about pins: the receipts, the pins whose heads they name and the
 * witness's statement, or else a sentence saying why they are left out. for_bundle() wraps
 * bundle(), which makes its checks in order and returns at the first that fails. Receipts are
 * collected in a local map and handed over only after the last check, so an early return carries
 * none. A statement or pin that fails its own checks is dropped without holding back the receipts.
 */
#include "desktop/pelorin_desktop/pin_now/bundle_receipts.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/pin_state/standing.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/plain_file.h"
#include "seal/public/pin_evidence.h"

namespace desktop::pins {
namespace {

namespace evidence = seal::pin_evidence;

constexpr std::size_t READ_LIMIT = 4096;

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The type is tested first because get<std::string>() throws on any other type.
bool hex64(const nlohmann::json& value) { return value.is_string() && lower_hex64(value.get<std::string>()); }

// The witness's signed statement, when it is exactly a statement of that witness in its
// canonical bytes with its signature; none otherwise.
std::optional<std::string> statement_of(const std::filesystem::path& receipts, const std::string& witness_key_id) {
  try {
    std::string bytes = seal::read_plain_file(receipts / "witness_statement.json", READ_LIMIT);
    const nlohmann::json s = evidence::parse(bytes, "witness_statement");
    static const std::set<std::string> fields = {"key_id", "kind", "public_key", "sig", "started_at", "v"};
    // An object's keys are distinct, so an equal count with every key known means exactly these
    // six fields. The lookups below need that: on a const object, [] with a missing key is
    // undefined behaviour.
    if (!s.is_object() || s.size() != fields.size()) return std::nullopt;
    for (const auto& [key, value] : s.items())
      if (!fields.contains(key)) return std::nullopt;
    // 1.0 compares equal to 1 in this JSON library, so the integer type is asked for separately.
    if (s["kind"] != "witness_statement" || !s["v"].is_number_integer() || s["v"] != 1) return std::nullopt;
    if (!hex64(s["key_id"]) || !hex64(s["public_key"]) || !s["started_at"].is_string() || !s["sig"].is_string())
      return std::nullopt;
    const std::optional<std::string> key = evidence::hex_bytes(s["public_key"].get<std::string>());
    // The id must follow from the public key given in the statement, and the next test ties that
    // id to the expected witness. Without both, a statement signed with some other key would pass.
    if (!key || evidence::key_id_of(*key) != s["key_id"].get<std::string>()) return std::nullopt;
    if (s["key_id"] != witness_key_id || !evidence::signature_ok(s, *key) || !evidence::is_canonical(s, bytes))
      return std::nullopt;
    return bytes;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

std::set<std::string> names_kept(Engine& engine) {
  // Many receipts can share a name; the set keeps each once and in order for joined().
  std::set<std::string> names;
  for (const auto& file : evidence::receipt_files(engine.root() / RECEIPTS_DIR)) names.insert(file.name.ns);
  return names;
}

bool is_pin_name(const std::string& file) {
  // A name such as pin-1.head.json also ends in .json, so it has to be ruled out by itself.
  return file.rfind("pin-", 0) == 0 && file.ends_with(".json") && !file.ends_with(".head.json");
}

ForBundle bundle(Engine& engine, const Clock& clock, const BuiltInWitness& ours) {
  ForBundle out;
  std::optional<Settings> settings;
  std::string settings_refused;
  try {
    settings = read_settings(engine);
  } catch (const Error& e) {
    // Held back until receipts for this record are found; when there are none, this refusal is not
    // reported.
    settings_refused = e.what();
  }
  const std::optional<std::string> name = sealed_namespace(engine);
  // The name and the witness key id are set before the checks, so an early return below still
  // carries them.
  out.ns = name;
  if (settings) out.witness_key_id = settings->witness_key_id;
  const std::vector<ReceiptFile> files = name ? receipts_for(engine, *name) : std::vector<ReceiptFile>{};
  if (files.empty()) {
    const std::set<std::string> names = names_kept(engine);
    // With no receipts under any name there is nothing to leave out, and left_out stays untouched.
    if (!names.empty())
      out.left_out =
          name ? "the receipts kept are under another name (" + joined(names) + ") than your record's, " + *name
               : std::string(NAME_UNREAD);
    return out;
  }
  if (!settings_refused.empty()) {
    out.left_out = settings_refused;
    return out;
  }
  if (!settings) {
    out.left_out = NO_WITNESS_SET_UP;
    return out;
  }
  if (const std::optional<std::string> why = settings_trusted(engine)) {
    out.left_out = *why;
    return out;
  }
  const Standing standing_now = standing(engine, clock, StandingOptions{.ours = ours});
  if (!standing_now.disagrees.empty() || !standing_now.problem.empty()) {
    // When both are filled, the disagreement is the one told.
    out.left_out = standing_now.disagrees.empty() ? standing_now.problem : standing_now.disagrees;
    return out;
  }
  const std::filesystem::path receipts = engine.root() / RECEIPTS_DIR;
  WitnessKey key;
  try {
    key = witness_key(receipts);
  } catch (const Error& e) {
    out.left_out = e.what();
    return out;
  }
  const CheckedReceipts checked = checked_receipts(engine, key.public_key, key.key_id, *name);
  // One bad receipt holds back the good ones too. So does having no good one, or a key in the
  // receipts folder other than the one in the settings; those two cases share the general
  // sentence, while a bad receipt gives its own.
  if (!checked.bad.empty() || checked.good.empty() || key.key_id != settings->witness_key_id) {
    out.left_out = checked.bad.empty() ? std::string(NOT_CHECKED_RECEIPTS) : checked.bad.front();
    return out;
  }
  std::map<std::string, std::string> carried;
  for (const GoodReceipt& good : checked.good) {
    const std::string file = good.path.filename().string();
    std::string bytes;
    try {
      bytes = seal::read_plain_file(good.path, READ_LIMIT);
    } catch (...) {
      const std::exception& e = caught_expected();
      out.left_out = "the receipt " + file + " cannot be read: " + e.what();
      return out;
    }
    // The file is read again after checked_receipts() has judged it, so these bytes are held
    // against the receipt that was checked. A file swapped in between ends the whole gathering.
    if (!evidence::is_canonical(good.receipt, bytes)) {
      out.left_out = "the receipt " + file + " changed while it was read";
      return out;
    }
    carried[file] = std::move(bytes);
  }
  std::vector<std::filesystem::path> pin_files;
  std::error_code ec;
  // With ec given, a pins folder that cannot be opened yields no entries instead of an exception.
  // is_regular_file() follows links, so links are tested for separately.
  for (const auto& entry : std::filesystem::directory_iterator(engine.root() / PINS_DIR, ec))
    if (is_pin_name(entry.path().filename().string()) && entry.is_regular_file(ec) && !entry.is_symlink(ec))
      pin_files.push_back(entry.path());
  std::sort(pin_files.begin(), pin_files.end());
  for (const auto& path : pin_files) {
    try {
      std::string bytes = seal::read_plain_file(path, READ_LIMIT);
      const nlohmann::json pin = strict_json(bytes);
      // end() stands for both a pin that is no object and one without a head; either is skipped.
      const auto head = pin.is_object() ? pin.find("head") : pin.end();
      if (head == pin.end()) continue;
      // A pin goes along only when a checked receipt has the same head, so one still waiting for
      // its receipt stays out.
      if (std::any_of(checked.good.begin(), checked.good.end(),
                      [&](const GoodReceipt& good) { return good.receipt.at("head") == *head; }))
        out.pins[path.filename().string()] = std::move(bytes);
    } catch (...) {
      // A pin that cannot be read or parsed is passed over and the loop goes on to the next.
      caught_expected();
    }
  }
  out.receipts = std::move(carried);
  out.statement = statement_of(receipts, settings->witness_key_id);
  return out;
}

}  // namespace

ForBundle for_bundle(Engine& engine, const Clock& clock, const BuiltInWitness& ours) {
  try {
    return bundle(engine, clock, ours);
  } catch (...) {
    const std::exception& e = caught_expected();
    // Starts afresh, so nothing gathered before the failure is carried, not even the name or the
    // witness key id.
    ForBundle out;
    out.left_out = std::string(NOT_CHECKED_RECEIPTS) + ": " + e.what();
    return out;
  }
}

}  // namespace desktop::pins
