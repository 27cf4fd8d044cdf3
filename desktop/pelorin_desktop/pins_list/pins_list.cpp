/*
 * Asks the person's witness client for this computer's key and its pins, then builds one answer
 * map for the page, either checked rows or a refusal with none. pins_list drives the order:
 * settings read and found approved, the key, the list, the witness's public key, and last the
 * check of the entries under both keys. A step that fails throws PinsRefused, which ends the
 * sequence and is turned into the refusal answer at the end. The client's output is taken as loose
 * lines, and the JSON objects found among them are what the steps read.
 */
#include "desktop/pelorin_desktop/pins_list/pins_list.h"

#include <regex>

#include "desktop/pelorin_desktop/account/answer_words.h"
#include "desktop/pelorin_desktop/account/service_request.h"
#include "desktop/pelorin_desktop/account/service_url.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/pins_list/pin_rows.h"
#include "desktop/pelorin_desktop/pins_list/pins_refused.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"
#include "desktop/pelorin_desktop/witness_switch/witness_list.h"
#include "seal/public/pin_evidence.h"

namespace desktop::pins_list {

namespace pe = seal::pin_evidence;

namespace {

// The JSON objects among the output's lines that begin with a brace (NaN and infinities refused).
std::vector<nlohmann::json> json_objects(const std::string& out) {
  std::vector<nlohmann::json> objects;
  for (std::string_view line : pins::python_lines(out)) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with('{')) continue;
    // A line that begins with a brace but does not parse is skipped like plain text, so stray
    // output beside the answer does not spoil it. Callers must therefore cope with an empty
    // result.
    try {
      nlohmann::json parsed = strict_json(line);
      if (parsed.is_object()) objects.push_back(std::move(parsed));
    } catch (const Error&) {
    }
  }
  return objects;
}

// Puts a PinError from the run under the field "client", with lead telling which of the two
// questions failed. The exit code is not judged here: my_key goes by the output alone, and
// pins_list weighs the code itself.
pins::ClientRun run_or_refuse(const pins::Settings& settings, const std::vector<std::string>& arguments, double seconds,
                              const guard::SearchSetting& search, const std::string& lead) {
  try {
    return pins::run_client(settings.client, arguments, seconds, search);
  } catch (const pins::PinError& e) {
    throw PinsRefused("client", lead + e.what());
  }
}

// The namespace named in the rest of a 409 line.
std::string damaged_name(std::string_view rest) {
  std::smatch found;
  const std::string text(rest);
  // The order matters: for "namespace acme-logs is damaged" this pattern gives "acme-logs", while
  // the next one, tried first, would take the word "namespace" as the name. The next one serves a
  // rest that starts with the name itself.
  if (std::regex_search(text, found, std::regex(R"(namespace ([A-Za-z0-9_.\-]+))"))) return found[1];
  if (std::regex_search(text, found, std::regex(R"(^([a-z0-9][a-z0-9_.\-]*))"))) return found[1];
  return "of yours";
}

}  // namespace

MyKey my_key(const pins::Settings& settings, double seconds, const guard::SearchSetting& search) {
  const std::string lead = "The witness client could not read this computer's key: ";
  const pins::ClientRun run =
      run_or_refuse(settings, {"key-id", "--key", settings.key, "--json"}, seconds, search, lead);
  // The first object with a "did" decides: it gives the key or a refusal, and later objects are
  // not looked at.
  for (const nlohmann::json& object : json_objects(run.out)) {
    const auto did = object.find("did");
    if (did == object.end()) continue;
    MyKey key;
    try {
      if (!did->is_string()) throw PinsRefused("key", "The witness client gave a key this app cannot read.");
      key.public_key = pins::did_public_key(did->get<std::string>());
    } catch (const Error&) {
      throw PinsRefused("key", "The witness client gave a key this app cannot read.");
    }
    // The key id is worked out from the public key and the client's own "key_id" must equal it, so
    // the id shown on the page belongs to the key the entries are checked under.
    key.key_id = pe::key_id_of(key.public_key);
    const auto id = object.find("key_id");
    if (id == object.end() || !id->is_string() || *id != key.key_id) {
      throw PinsRefused("key", "The witness client gave a key whose key id does not match it.");
    }
    return key;
  }
  throw PinsRefused("client", lead + pins::said(run));
}

// The most exact source is tried first: a line with the witness's status and field, then a
// "refused" object on standard output, then the words for an unreachable witness, and last
// whatever the client said. For "refused by the witness: status 409: field namespace: acme-logs"
// the status is 409, the field "namespace" and the rest, once trimmed, "acme-logs".
PinsRefused refusal_of_run(const pins::ClientRun& run) {
  const std::string both = run.out + "\n" + run.err;
  static const std::regex refused_by(R"(refused by the witness: status (\d+): field ([A-Za-z0-9_.\-]+)(.*))");
  for (std::string_view line_view : pins::python_lines(both)) {
    const std::string line(line_view);
    std::smatch found;
    if (!std::regex_search(line, found, refused_by)) continue;
    // At most four digits are converted, so a long run of digits cannot make stoi throw.
    const int status = std::stoi(found[1].str().substr(0, 4));
    const std::string field = found[2];
    std::string rest = found[3];
    while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.erase(0, 1);
    if (status == 401 && field == "at") return PinsRefused("at", std::string(CLOCK_OFF));
    if (status == 403 && field == "witness") return PinsRefused("witness", std::string(OTHER_WITNESS));
    if (status == 409 && field == "namespace") {
      return PinsRefused("namespace", "Your namespace " + damaged_name(rest) +
                                          " is damaged on the witness. Tell the witness's operator.");
    }
    if (status == 429 && field == "address") return PinsRefused("address", std::string(account::TOO_MANY_HERE));
    // A 401 for the field "at" has already returned as a clock fault, so only the other 401s get
    // these words.
    if (status == 400 || status == 401 || status == 405) return PinsRefused(field, std::string(account::APP_BUG));
    return PinsRefused(field, "The witness refused the list of pins, field " + field + ".");
  }
  for (const nlohmann::json& object : json_objects(run.out)) {
    const auto refused = object.find("refused");
    if (refused == object.end() || !refused->is_object()) continue;
    const auto field = refused->find("field");
    if (field == refused->end() || !field->is_string()) continue;
    if (*field == "witness_key_id") return PinsRefused("witness_key_id", std::string(OTHER_WITNESS_KEY));
    return PinsRefused(field->get<std::string>());
  }
  if (both.find("could not reach the witness") != std::string::npos) {
    return PinsRefused("witness", std::string(WITNESS_UNREACHABLE));
  }
  return PinsRefused("client", "The witness client could not list the pins: " + pins::said(run));
}

std::string witness_public_key(Engine& engine, const pins::Settings& settings, const account::RequestLog& log,
                               std::chrono::milliseconds time_limit) {
  try {
    // The kept record counts only when its stated id is the sealed one and its key really gives
    // that id. A mismatch or a failed read falls through to asking the witness, so neither is a
    // refusal by itself.
    const pins::WitnessKey kept = pins::witness_key(engine.root() / pins::RECEIPTS_DIR);
    if (kept.key_id == settings.witness_key_id && pe::key_id_of(kept.public_key) == kept.key_id) {
      return kept.public_key;
    }
  } catch (...) {
    caught_expected();  // no usable record kept: ask the witness
  }
  std::string base;
  try {
    base = account::check_url(settings.url, "witness");
  } catch (const Error& e) {
    throw PinsRefused("witness", "The witness address cannot be used: " + std::string(e.what()) + ".");
  }
  const account::Answer answer =
      account::request(base, "GET", "/witness/v1/key", log, std::nullopt, std::nullopt, time_limit);
  if (!answer.reached()) throw PinsRefused("witness", std::string(WITNESS_UNREACHABLE));
  if (!answer.good()) {
    throw PinsRefused(answer.field.empty() ? "key" : answer.field, account::words_for(answer));
  }
  const auto public_hex = answer.body->find("public_key");
  const auto key_id = answer.body->find("key_id");
  if (public_hex == answer.body->end() || !public_hex->is_string() ||
      !pins::lower_hex64(public_hex->get<std::string>()) || key_id == answer.body->end() || !key_id->is_string()) {
    throw PinsRefused("key_id", std::string(OTHER_WITNESS_KEY));
  }
  // Dereferenced without a test on the strength of the lower_hex64 check just above.
  const std::string public_key = *pe::hex_bytes(public_hex->get<std::string>());
  // The answer must agree with itself and with the sealed id. The first test alone would accept
  // any witness that sends a matching pair of its own.
  if (*key_id != pe::key_id_of(public_key) || *key_id != settings.witness_key_id) {
    throw PinsRefused("key_id", std::string(OTHER_WITNESS_KEY));
  }
  return public_key;
}

nlohmann::json pins_list(Engine& engine, const account::RequestLog& log, const ListOptions& options) {
  const ZoneOffset& zone = options.zone != nullptr ? *options.zone : local_zone();
  try {
    std::optional<pins::Settings> settings;
    try {
      settings = pins::read_settings(engine);
    } catch (const Error& e) {
      throw PinsRefused("settings", "The witness settings cannot be used: " + std::string(e.what()) + ".");
    }
    if (!settings) throw PinsRefused("settings", std::string(NO_WITNESS));
    if (settings->uses_service()) throw PinsRefused("key", std::string(KEY_SERVICE));
    // A value here is the reason the settings are not approved. This has to come before the first
    // client run, because the settings name the program to be run.
    if (const auto why = pins::settings_trusted(engine)) {
      throw PinsRefused("settings",
                        "The witness settings are not approved, so the list of pins was not read: " + *why + ".");
    }
    const MyKey mine = my_key(*settings, options.client_seconds, options.search);
    const pins::ClientRun run = run_or_refuse(
        *settings,
        {"pins", "--key", settings->key, "--to", settings->url, "--witness-key-id", settings->witness_key_id, "--json"},
        options.client_seconds, options.search, "The witness client could not list the pins: ");
    std::vector<nlohmann::json> lists;
    for (nlohmann::json& object : json_objects(run.out)) {
      if (object.contains("pins")) lists.push_back(std::move(object));
    }
    // Exit codes 0 and 1 can both come with a list; any other code is a refusal even if a list was
    // printed. No list, or more than one, is refused too, since nothing would tell which one to
    // show.
    if ((run.exit_code != 0 && run.exit_code != 1) || lists.size() != 1) throw refusal_of_run(run);
    const nlohmann::json& list = lists.front();
    const auto witness_key_id = list.find("witness_key_id");
    // A value that is not a string compares unequal, so it is refused here without a type check of
    // its own.
    if (witness_key_id == list.end() || *witness_key_id != settings->witness_key_id) {
      throw PinsRefused("witness_key_id", std::string(OTHER_WITNESS_KEY));
    }
    std::int64_t unchecked = 0;
    if (const auto count = list.find("unchecked"); count != list.end()) {
      if (!count->is_number_integer() || count->get<std::int64_t>() < 0) throw PinsRefused("unchecked");
      unchecked = count->get<std::int64_t>();
    }
    // Exit code 1 and a count above 0 must go together. Exit 1 with no "unchecked", or exit 0 with
    // "unchecked" 2, means the client contradicts itself, and the list is refused.
    if ((run.exit_code == 1) != (unchecked > 0)) throw PinsRefused("unchecked");
    const std::string witness_key = witness_public_key(engine, *settings, log, options.time_limit);
    // The const operator[] needs the key to be present, which the contains("pins") filter above
    // ensures.
    const CheckedEntries checked =
        check_entries(list["pins"], witness_key, settings->witness_key_id, mine.public_key, zone);
    nlohmann::json rows = nlohmann::json::array();
    for (const PinRow& row : checked.rows) {
      rows.push_back({{"namespace", row.ns}, {"seq", row.seq}, {"checked", row.checked}, {"line", row.line}});
    }
    // Damaged records do not withhold the list: "ok" stays true and "damaged" carries the warning,
    // empty when the count is 0.
    return {{"ok", true},
            {"rows", rows},
            {"summary", summary(checked)},
            {"damaged", unchecked > 0 ? std::string(DAMAGED) : std::string()},
            {"key_id", mine.key_id}};
  } catch (const PinsRefused& refused) {
    // Only PinsRefused becomes an answer; any other exception passes on to the caller.
    return {{"ok", false}, {"field", refused.field()}, {"line", refused.what()}, {"rows", nlohmann::json::array()}};
  }
}

}  // namespace desktop::pins_list
