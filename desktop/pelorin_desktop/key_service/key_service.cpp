/*
 * Turns the raw bytes of one request into one JSON reply and carries out the pin it asks for.
 * answer checks the request, calls pin and maps what pin throws to a refused reply. pin works
 * through a fixed order: the rate rule, the ledger copy, the sealed name, the comparison with the
 * last anchor, the head file and pending anchor, the client run, the search for its receipt and
 * the final anchor. The steps share the files in the service folder, and last_try_ is the state
 * kept in memory from one request to the next.
 */
#include "desktop/pelorin_desktop/key_service/key_service.h"

#include <system_error>
#include <vector>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/key_service/ledger_recheck.h"
#include "desktop/pelorin_desktop/key_service/message_frame.h"
#include "desktop/pelorin_desktop/key_service/service_anchor.h"
#include "desktop/pelorin_desktop/key_service/service_files.h"
#include "desktop/pelorin_desktop/key_service/service_refusal.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/pack_key/pack_refusal.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/witness_client/client_arguments.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "desktop/pelorin_desktop/witness_client/client_said.h"
#include "seal/public/helpers.h"
#include "seal/public/pin_evidence.h"

namespace desktop::keys {
namespace {

namespace fs = std::filesystem;
namespace evidence = seal::pin_evidence;

std::string hex_of(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be signed, and shifting a negative value would give a negative index into
    // DIGITS. As unsigned, 0xaf gives the indexes 10 and 15, so "af".
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(DIGITS[b >> 4]);
    hex.push_back(DIGITS[b & 15]);
  }
  return hex;
}

// A file the witness client kept in the service's receipts folder.
std::string kept_bytes(const fs::path& path) {
  try {
    return read_plain_file_within(path, REPLY_MAX);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw Refusal("receipt", "the witness client kept no receipt for this pin", e.what());
  }
}

}  // namespace

nlohmann::json refused_reply(const std::string& field, const std::string& sentence) {
  return {{"error", sentence}, {"field", field}, {"ok", false}, {"v", 1}};
}

Service::Service(Config config, fs::path engine_root, ServiceSeams seams)
    : config_(std::move(config)), engine_root_(std::move(engine_root)), seams_(std::move(seams)) {}

nlohmann::json Service::answer(std::string_view raw) {
  try {
    nlohmann::json request;
    try {
      request = strict_json(raw);
    } catch (...) {
      caught_expected();
      throw Refusal("request", "the request is not JSON text");
    }
    if (!request.is_object()) throw Refusal("request", "the request is not a JSON object");
    // An unknown member is refused, not ignored, so a caller that sends a name or a row count
    // learns that it has no effect. The refusal's field is that member's own name.
    for (const auto& [name, _] : request.items()) {
      if (name != "v" && name != "kind")
        throw Refusal(name, "the service takes no " + name + ": it reads the record itself");
    }
    const auto v = request.find("v");
    // The type is tested before the value because the JSON library compares 1.0 as equal to 1;
    // only a whole-number 1 passes.
    if (v == request.end() || !v->is_number_integer() || *v != 1) throw Refusal("v", "the request's v is not 1");
    if (request.value("kind", nlohmann::json()) != "pin") throw Refusal("kind", "the only request is pin");
    return pin();
  } catch (const Refusal& refusal) {
    // The detail goes to the log alone, never into the reply. A refusal without a detail leaves no
    // log line, since its sentence already tells the caller everything.
    if (!refusal.detail().empty())
      log("refused (" + refusal.field() + "): " + refusal.what() + ": " + refusal.detail());
    return refused_reply(refusal.field(), refusal.what());
  } catch (const pins::PinError& e) {
    // The error's own words stay in the log; the caller gets the step's name and a fixed sentence.
    log("refused (" + e.step() + "): " + e.what());
    return refused_reply(e.step(), "the service could not pin; its log says why");
  } catch (const std::exception& e) {
    // A request's top: whatever one request met, a bug too, is logged with its kind and answered
    // as a failure, and the service goes on answering the others.
    const auto* ours = dynamic_cast<const Error*>(&e);
    const std::string kind = ours == nullptr                        ? "failure"
                             : ours->kind() == ErrorKind::timed_out ? "time out"
                             : ours->kind() == ErrorKind::system    ? "system error"
                                                                    : "refusal";
    log("the service failed: " + kind + ": " + e.what());
    return refused_reply("service", "the service failed; its log says why");
  }
}

nlohmann::json Service::pin() {
  // 1. One try a minute; the try counts from here, whatever happens after.
  const auto now = seams_.now();
  // The first request passes because last_try_ is still empty. A request refused here does not
  // move the window: after a try at second 0, one at second 30 is refused and one at second 60
  // goes through.
  if (last_try_ && now - *last_try_ < PIN_SPACING) throw Refusal("kind", "one pin a minute; try again later");
  last_try_ = now;

  // 2 to 5. The ledger read once and checked in that copy, which is kept.
  const fs::path folder = config_.folder;
  const std::string bytes = read_ledger(engine_root_ / LEDGER);
  // The lines are views into bytes, so bytes must stay alive and unchanged until the last use of
  // lines below.
  const std::vector<std::string_view> lines = recheck_ledger(bytes);
  const fs::path copy = folder / LEDGER_COPY;
  write_service_file(copy, bytes);

  // 6. The sealed name, from the copy.
  std::optional<evidence::SealedName> sealed;
  try {
    // The name is read from the copy, not from the engine folder, so it belongs to the same rows
    // that were just checked even if the ledger has grown since.
    sealed = evidence::sealed_namespace(copy);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw Refusal("namespace", "the record's name cannot be read; the service's log says why", e.what());
  }
  if (!sealed) throw Refusal("namespace", "the record has no sealed name yet");
  const std::string name = sealed->name;
  // This has to come before the name is used further down, where it becomes part of the head
  // file's name and an argument of the client.
  if (!seal::is_namespace(name))
    throw Refusal("namespace", "the record's sealed name is not one the service pins under");

  // 7. The head after the copy's rows.
  const nlohmann::json head = head_of_rows(lines);
  const std::int64_t rows = static_cast<std::int64_t>(lines.size());

  // 8. Only a record that grows what was pinned before.
  if (const std::optional<Anchor> anchor = read_anchor(folder)) {
    // Row counts and chains can only be compared within one record, so the name is settled first.
    if (anchor->name != name)
      throw Refusal("namespace",
                    "the record is sealed as " + name + ", but the service pinned " + anchor->name + " before");
    // A pending anchor binds like a finished one: its head may have reached the witness although
    // no receipt was taken here.
    const std::int64_t n = anchor->head["n"].get<std::int64_t>();
    // This also keeps lines.begin() + n below within the list.
    if (rows < n)
      throw Refusal("ledger", "the record has " + std::to_string(rows) + " rows, fewer than the " + std::to_string(n) +
                                  " pinned before");
    if (n > 0) {
      // Each row's chain covers the row before it, so comparing the chain at row n - 1 vouches for
      // all n rows. With 3 rows pinned and 5 now, the head of the first 3 lines carries the chain
      // of row 2, which must equal the anchor's. An anchor with n 0 needs no such check, since any
      // record grows from an empty one.
      const std::vector<std::string_view> first(lines.begin(), lines.begin() + n);
      if (head_of_rows(first)["chain"] != anchor->head["chain"])
        throw Refusal("ledger", "row " + std::to_string(n - 1) +
                                    " of the record is not what was pinned before, so the record was written again; "
                                    "nothing was pinned");
    }
    // The same head is let through again while its anchor is pending, so a pin whose client run
    // failed can be repeated once the minute has passed.
    if (evidence::same_head(head, anchor->head) && !anchor->pending)
      throw Refusal("kind", "the record as it stands is already pinned");
  }

  // 9. The head file and the pending anchor, before the client runs.
  fs::create_directories(folder / HEADS_DIR);
  fs::create_directories(folder / SERVICE_RECEIPTS);
  const std::optional<fs::path> pack_key =
      config_.pin_key_file.empty() ? std::nullopt : std::optional<fs::path>(config_.pin_key_file);
  // The arguments are built before anything about this head is written; if that fails, the anchor
  // of the previous pin still stands.
  const pins::Arguments arguments =
      pins::service_pin_arguments(folder, name, rows, config_.key, config_.url, pack_key, config_.witness_key_id);
  const fs::path head_file = folder / HEADS_DIR / (name + "." + std::to_string(rows) + ".head.json");
  write_service_file(head_file, pins::head_file_bytes(head));
  // Without a witness number the anchor is written as pending. From here on, any failure leaves it
  // that way, and later requests must still grow this head.
  write_anchor(folder, name, head);

  // 10 and 11. The witness client, under this account.
  const pins::ClientRun run = pins::run_client(config_.client, arguments, seams_.pin_wait, seams_.search);
  if (run.exit_code != 0) {
    // The client's lines are searched for a pack refusal only when a pack key is configured. The
    // sentence goes out under the field "pack", which read_reply on the asking side treats apart
    // from the others.
    if (pack_key) {
      if (const std::optional<std::string_view> sentence = pack::refusal_line(pins::said_lines(run)))
        throw Refusal("pack", std::string(*sentence), pins::detail(run));
    }
    throw Refusal("send", "the witness client did not pin; the service's log says why", pins::detail(run));
  }

  // 12 and 13. The witness that answered, and its receipt for this head.
  const fs::path receipts = folder / SERVICE_RECEIPTS;
  const pins::WitnessKey witness = pins::witness_key(receipts);
  // The public key used to check the receipts below comes from the receipts folder itself, so its
  // id must first match the one in the settings.
  if (witness.key_id != config_.witness_key_id)
    throw Refusal("receipt", "the witness that answered is not the one in the service's settings");
  // The folder can hold receipts of earlier pins, so only those for this very head count, and
  // among them the highest witness_seq wins: of 7 and 9, 9 is taken.
  std::optional<std::pair<fs::path, std::int64_t>> taken;
  for (const evidence::ReceiptFile& file : evidence::receipt_files(receipts)) {
    if (file.name.ns != name) continue;
    // A receipt that does not pass for this witness and name is skipped, so one bad file does not
    // block the pin. If none is left, the refusal after the loop leaves the anchor pending.
    try {
      const nlohmann::json receipt = pins::read_receipt(file.path, witness.public_key, witness.key_id, name);
      if (!evidence::same_head(receipt["head"], head)) continue;
      const std::int64_t seq = receipt["witness_seq"].get<std::int64_t>();
      if (!taken || seq > taken->second) taken = {file.path, seq};
    } catch (const pins::PinError&) {
    }
  }
  if (!taken) throw Refusal("receipt", "the witness client kept no receipt for this pin");

  // 14 and 15. The anchor says pinned only once the receipt is kept here.
  write_anchor(folder, name, head, taken->second);
  // The files travel as hex because a JSON string holds text, not arbitrary bytes, and the
  // receiver needs the exact bytes. Only the bare file name is sent, without the service's folder.
  return {{"file", taken->first.filename().string()},
          {"ok", true},
          {"receipt", hex_of(kept_bytes(taken->first))},
          {"v", 1},
          {"witness", hex_of(kept_bytes(receipts / "witness.json"))}};
}

}  // namespace desktop::keys
