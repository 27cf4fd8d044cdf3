/*
 * Runs the witness client's verify for a head and boils the finished run down to one verdict.
 * verify_pin checks the name and the owner key id, makes the run and hands it to
 * read_back_verdict, which works only from the run and the values it is given. AGREES, UNLISTED,
 * PENDING and REWRITTEN each need the exit code and the answer's own verdict to match, for the
 * right head and witness key.
 */
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_now/pin_receipt.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"

namespace desktop::pins {
namespace {

constexpr std::string_view OWNER_MISMATCH = "not by the owner key given with --owner";

// A problems entry that is missing, not a list or not text is passed over, so an answer of an
// unexpected shape counts as no mismatch instead of throwing.
bool says_owner_mismatch(const nlohmann::json& answer) {
  const auto problems = answer.find("problems");
  if (problems == answer.end() || !problems->is_array()) return false;
  for (const nlohmann::json& problem : *problems)
    if (problem.is_string() && problem.get_ref<const std::string&>().find(OWNER_MISMATCH) != std::string::npos)
      return true;
  return false;
}

bool text_is(const nlohmann::json& answer, const char* key, std::string_view value) {
  const auto found = answer.find(key);
  return found != answer.end() && found->is_string() && found->get_ref<const std::string&>() == value;
}

}  // namespace

std::string read_back_verdict(const ClientRun& run, const nlohmann::json& head, const std::string& witness_key_id,
                              bool owner_given) {
  std::string_view last;
  // The answer is the last line that is not blank; whatever the client printed before it is
  // ignored.
  for (const std::string_view line : python_lines(run.out))
    if (line.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) last = line;
  nlohmann::json answer;
  try {
    // A line that does not parse leaves the answer null, which the object test below turns into a
    // verdict.
    answer = strict_json(last);
  } catch (const Error&) {
  }
  if (!answer.is_object()) return std::string(run.exit_code == 2 ? COULD_NOT_LOOK : NOT_CHECKED);
  const auto witness = answer.find("witness");
  const bool ours = witness != answer.end() && witness->is_object() && text_is(*witness, "key_id", witness_key_id);
  const auto said_head = answer.find("head");
  const bool same_head = said_head != answer.end() && *said_head == head;
  // Asked before the exit code, so a run that exits 2 can still give KEY_CHANGED; a mismatch said
  // about another head or witness proves nothing here and stays NOT_CHECKED.
  if (owner_given && says_owner_mismatch(answer)) return std::string(same_head && ours ? KEY_CHANGED : NOT_CHECKED);
  if (run.exit_code == 2) return std::string(COULD_NOT_LOOK);
  if (!same_head || !ours) return std::string(NOT_CHECKED);
  if (run.exit_code == 1 && text_is(answer, "verdict", "REWRITTEN AFTER THE FACT")) return std::string(REWRITTEN);
  if (run.exit_code == 3 && text_is(answer, "verdict", "PENDING")) return std::string(PENDING);
  if (run.exit_code == 0 && text_is(answer, "verdict", "AGREES")) {
    const auto listed = answer.find("listed");
    // A listed field that is missing or not a boolean counts as false, so it gives UNLISTED.
    return std::string(listed != answer.end() && listed->is_boolean() && listed->get<bool>() ? AGREES : UNLISTED);
  }
  return std::string(NOT_CHECKED);
}

std::string verify_pin(Engine& engine, const Settings& settings, const std::filesystem::path& head_file,
                       const nlohmann::json& head, const std::string& name, const std::optional<std::string>& owner,
                       double seconds, const ClientSetting& setting) {
  if (!namespace_problem(name).empty()) return std::string(NOT_CHECKED);
  // An owner id of another form is left out of the arguments, and the verdict then takes no notice
  // of a mismatch.
  const bool owner_given = owner && lower_hex64(*owner);
  ClientRun run;
  try {
    run = run_client(settings.client,
                     read_back_arguments(head_file, name, settings.url, engine.root() / RECEIPTS_DIR,
                                         owner_given ? owner : std::nullopt),
                     seconds, setting.search);
  } catch (...) {
    caught_expected();
    return std::string(NOT_CHECKED);
  }
  return read_back_verdict(run, head, settings.witness_key_id, owner_given);
}

}  // namespace desktop::pins
