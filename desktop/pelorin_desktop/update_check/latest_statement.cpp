/*
 * Turns the raw bytes of a statement into a Statement, or throws StatementRefused at the first
 * rule broken. read_statement goes from size and nesting through parsing and the set of fields to
 * the key and the signature, and only then judges the version, the address, the time and the
 * optional pin floor. Text fields are fetched with text_at, which gives null for an absent field
 * and for one that is not text, so a single null test covers both.
 */
#include "desktop/pelorin_desktop/update_check/latest_statement.h"

#include <set>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/update_check/version_number.h"
#include "seal/public/json_depth.h"
#include "seal/public/pin_evidence.h"

namespace desktop::update {

namespace {

namespace evidence = seal::pin_evidence;

// The contract's reader takes lists and objects this deep and no deeper.
constexpr int DEEPEST = 256;
constexpr std::size_t MOST_DOWNLOAD_CHARACTERS = 500;

// Must not return: the callers dereference the pointers they have just tested without a branch of
// their own.
[[noreturn]] void refuse_statement(const std::string& sentence) { throw StatementRefused(sentence); }

// An object's names are unique, so an equal count with every name in the set means the two match
// exactly.
bool exactly_members(const nlohmann::json& object, const std::set<std::string>& names) {
  if (object.size() != names.size()) return false;
  for (const auto& [name, value] : object.items()) {
    if (!names.contains(name)) return false;
  }
  return true;
}

// The pointer leads into object itself, so it holds only while object lives and is not changed.
const std::string* text_at(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

bool https_download(const std::string* text) {
  if (text == nullptr || !text->starts_with("https://")) return false;
  const std::string_view rest = std::string_view(*text).substr(8);
  if (rest.empty() || rest.size() > MOST_DOWNLOAD_CHARACTERS) return false;
  for (char c : rest) {
    // Bytes from 0x80 up are refused whether char is signed or not: they are then either negative
    // or above 0x7e.
    if (c < 0x21 || c > 0x7e) return false;  // printable ASCII, the blank left out
  }
  return true;
}

PinFloor read_floor(const nlohmann::json& floor, const std::string& newest) {
  if (!floor.is_object() || !exactly_members(floor, {"from", "reason", "version"})) {
    refuse_statement("the statement's pin_floor must have exactly the fields from, reason, version");
  }
  const std::string* version = text_at(floor, "version");
  if (version == nullptr || !is_version(*version)) {
    refuse_statement("the statement's pin_floor version is not a version number such as 0.1.6");
  }
  const std::string* reason = text_at(floor, "reason");
  if (reason == nullptr || (*reason != "hot fix" && *reason != "security")) {
    refuse_statement("the statement's pin_floor reason is not one of: hot fix, security");
  }
  const std::string* from = text_at(floor, "from");
  if (from == nullptr || !has_time_form(*from)) {
    refuse_statement("the statement's pin_floor from is not a time such as 2026-11-16T00:00:00Z");
  }
  if (!parse_utc_seconds(*from)) refuse_statement("the statement's pin_floor from is not a real time");
  // newest has already passed is_version in read_statement, so the comparison cannot throw. A
  // floor equal to the newest version is allowed; with 0.1.6 as the newest, a floor of 0.1.7 is
  // refused.
  if (compare_versions(*version, newest) > 0) {
    refuse_statement("the statement's pin_floor is above the newest version it names");
  }
  return {*from, *reason, *version};
}

}  // namespace

// Tests digits and separators, not the calendar: "2026-99-99T00:00:00Z" passes. That is why
// read_floor also parses the time it is given.
bool has_time_form(std::string_view text) {
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
  }
  return true;
}

Statement read_statement(std::string_view raw, const std::vector<std::string>& keys) {
  if (raw.size() > MAX_STATEMENT_BYTES) {
    refuse_statement("the statement is larger than " + std::to_string(MAX_STATEMENT_BYTES) + " bytes");
  }
  // Measured on the raw text, so that input nested too deeply is turned away before the parser
  // runs on it.
  if (seal::nested_deeper_than(raw, DEEPEST)) refuse_statement("the statement is nested too deeply to be one");
  nlohmann::json statement;
  try {
    statement = evidence::parse(raw, "statement", MAX_STATEMENT_BYTES);
  } catch (const evidence::ContractRefused& e) {
    refuse_statement(std::string("the statement is not JSON the contract can read: ") + e.what());
  }
  if (!statement.is_object()) {
    refuse_statement(
        "the statement must have exactly the fields download, key_id, kind, published_at, sig, v, version, and may "
        "have pin_floor");
  }
  {
    // pin_floor is taken out of a copy, because the signature test below needs the statement with
    // all its fields.
    nlohmann::json others = statement;
    others.erase("pin_floor");
    if (!exactly_members(others, {"download", "key_id", "kind", "published_at", "sig", "v", "version"})) {
      refuse_statement(
          "the statement must have exactly the fields download, key_id, kind, published_at, sig, v, version, and may "
          "have pin_floor");
    }
  }
  const std::string* kind = text_at(statement, "kind");
  const nlohmann::json& v = statement.at("v");
  // The field set is settled above, so at("v") finds its field. The integer test comes before get
  // and refuses 1.0 and "1" as well as a missing number.
  if (kind == nullptr || *kind != "latest_version" || !v.is_number_integer() || v.get<long long>() != 1) {
    refuse_statement(R"(the statement is not kind "latest_version", v 1)");
  }
  try {
    // The bytes are dropped; what counts is whether they can be made. A failure becomes a refusal
    // here, before the signature is looked at.
    evidence::canonical_bytes(statement);
  } catch (...) {
    caught_expected();
    refuse_statement("the statement cannot be written in the contract's canonical form");
  }
  const std::string* key_id = text_at(statement, "key_id");
  const std::string* key = nullptr;
  if (key_id != nullptr) {
    // The statement's key_id only selects among the keys passed in; it never supplies a key. With
    // an empty list or an unknown id, key stays null and the statement is refused.
    for (const std::string& candidate : keys) {
      if (evidence::key_id_of(candidate) == *key_id) key = &candidate;
    }
  }
  if (key == nullptr) refuse_statement("the statement is not signed by a release key this build trusts");
  if (!evidence::signature_ok(statement, *key)) {
    refuse_statement("the statement's signature does not verify under the release key it names");
  }
  const std::string* version = text_at(statement, "version");
  if (version == nullptr || !is_version(*version)) {
    refuse_statement("the statement's version is not a version number such as 0.1.3");
  }
  const std::string* download = text_at(statement, "download");
  if (!https_download(download)) refuse_statement("the statement's download address is not an https address");
  const std::string* published = text_at(statement, "published_at");
  // Held to its form only, since it is carried on as text, unlike the floor's from, which must
  // also be a real time.
  if (published == nullptr || !has_time_form(*published)) {
    refuse_statement("the statement's published_at is not a time such as 2026-10-31T10:00:00Z");
  }
  Statement read{*download, *key_id, *published, *version, std::nullopt};
  if (const auto floor = statement.find("pin_floor"); floor != statement.end()) {
    read.pin_floor = read_floor(*floor, *version);
  }
  return read;
}

}  // namespace desktop::update
