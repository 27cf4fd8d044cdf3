/*
 * Sends a pin either through the key service or by running the witness client here, and turns a
 * client run that did not exit 0 into the error the person reads. send_pin checks the name first,
 * then takes one of the two ways; the built-in witness gets arguments of its own, and whether it
 * is the one in use also decides how failed reads a refusal. A pin sent through the service gives
 * back no run, so the caller has to find its receipt in the receipts folder.
 */
#include "desktop/pelorin_desktop/pin_now/pin_send.h"

#include "desktop/pelorin_desktop/core/release.h"
#include "desktop/pelorin_desktop/key_service/service_ask.h"
#include "desktop/pelorin_desktop/pack_key/pack_refusal.h"
#include "desktop/pelorin_desktop/pin_now/pin_words.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/read_back.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"

namespace desktop::pins {
namespace {

const Clock& clock_of(const ClientSetting& setting) { return setting.clock ? *setting.clock : system_clock(); }

// Why a run that did not exit 0 failed, in the order the refusals are told apart.
[[noreturn]] void failed(Engine& engine, const Settings& settings, const ClientRun& run, const std::string& name,
                         bool ours, bool pack_passed, const ClientSetting& setting) {
  const std::string said_detail = detail(run);
  if (ours && too_old(run)) {
    // The client's claim of being too old is held against the release statement; the error is
    // TooOld either way, but its wording and its confirmed flag follow what that look found.
    const update::Confirmation confirmation =
        update::too_old_confirmed(VERSION, clock_of(setting).now(), setting.release_address, setting.release);
    throw TooOld(std::string(confirmation.confirmed ? update::TOO_OLD : update::TOO_OLD_UNCONFIRMED),
                 confirmation.confirmed, said_detail + " / " + confirmation.why);
  }
  // Pack refusals are looked for only when a pack key was passed, and ahead of the general key
  // refusal, so the pack's own sentence wins.
  if (pack_passed)
    if (const std::optional<std::string_view> pack = pack::refusal_line(said_lines(run)))
      throw PinError(STEP_SEND, std::string(*pack), said_detail);
  if (ours && key_refused(run)) {
    // The same refusal means two things: with a pin made before from here the key has changed,
    // which is a red line; without one the name is simply held by another key.
    if (pinned_before(engine, name, settings.witness_key_id, setting.system))
      throw KeyChanged(red_line(KEY_CHANGED), said_detail);
    throw PinError(STEP_SEND, std::string(NAME_HELD), said_detail);
  }
  if (ours) throw PinError(STEP_SEND, "the witness client did not pin: " + said(run), said_detail);
  if (key_refused(run)) throw PinError(STEP_SEND, std::string(NAME_TAKEN), said_detail);
  throw PinError(STEP_SEND, std::string(NOT_PINNED), said_detail);
}

}  // namespace

std::optional<ClientRun> send_pin(Engine& engine, const Settings& settings, const std::filesystem::path& head_file,
                                  const std::string& name, double seconds,
                                  const std::optional<std::filesystem::path>& pack_key, const ClientSetting& setting) {
  if (const std::string why = namespace_problem(name); !why.empty()) throw PinError(STEP_SEND, why);
  if (settings.uses_service()) {
    // The service pins with its own settings: no pack key or version ever goes to it.
    const nlohmann::json reply = keys::ask(settings.service, seconds + KEY_SERVICE_MARGIN_SECONDS);
    // Stored under the name and witness key id, since no client run here leaves a receipt behind.
    keys::keep_reply(engine, reply, name, settings.witness_key_id);
    return std::nullopt;
  }
  const std::filesystem::path receipts = engine.root() / RECEIPTS_DIR;
  const bool ours = is_ours(settings, setting.ours);
  Arguments arguments;
  bool pack_passed = false;
  if (ours) {
    // Checked before anything is run, so a pack key never reaches the client for an address that
    // is not https.
    if (pack_key && !pack_key_url_ok(settings.url)) throw PinError(STEP_SEND, std::string(PACK_OVER_HTTP));
    pack_passed = pack_key.has_value();
    std::optional<std::string> version;
    // The version is offered only to a client whose help shows that it takes one; with no help
    // answers to consult it is left out.
    if (setting.help && takes_client_version(settings.client, *setting.help, setting.search))
      version = client_version();
    arguments = builtin_pin_arguments(head_file, name, settings.key, settings.url, receipts, settings.witness_key_id,
                                      pack_key, version);
  } else {
    // For a witness the person typed in, the pack key, the version and the expected key id are all
    // left out.
    arguments = typed_pin_arguments(head_file, name, settings.key, settings.url, receipts);
  }
  ClientRun run = run_client(settings.client, arguments, seconds, setting.search);
  if (run.exit_code != 0) failed(engine, settings, run, name, ours, pack_passed, setting);
  return run;
}

}  // namespace desktop::pins
