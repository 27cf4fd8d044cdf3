/*
 * Asks the key service for a pin over a local connection and keeps the receipt it returns in the
 * engine's receipts folder. ask sends the fixed request and passes the answer to read_reply, which
 * checks its shape or turns a refusal into a PinError. keep_reply takes a reply that passed and
 * checks it against the record name and witness key id its caller gives, not against anything the
 * reply claims. No file is written until the receipt has been checked and compared with what is
 * already kept.
 */
#include "desktop/pelorin_desktop/key_service/service_ask.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/key_service/message_frame.h"
#include "desktop/pelorin_desktop/key_service/message_io.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/pack_key/pack_refusal.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"
#include "seal/platform/whole_file.h"
#include "seal/public/pin_evidence.h"

namespace desktop::keys {
namespace {

namespace fs = std::filesystem;
namespace evidence = seal::pin_evidence;
using pins::PinError;
using pins::STEP_RECEIPT;
using pins::STEP_SEND;

[[noreturn]] void not_kept(const std::string& sentence) { throw PinError(STEP_RECEIPT, sentence); }

// A string is shown without quotes and any other value as its JSON text, so a member missing from
// the reply appears as null.
std::string text_of(const nlohmann::json& value) {
  return shown_text(value.is_string() ? value.get<std::string>() : value.dump());
}

// The witness record's raw public key, from its bytes: UTF-8 JSON with public_key in hex.
std::optional<std::string> public_key_of(std::string_view witness) {
  // Each way to fail gives none: text that is not JSON, no public_key, bad hex or a key that is
  // not 32 bytes. keep_reply can then compare results directly, because none never equals a key
  // that was read.
  try {
    const nlohmann::json record = strict_json(witness);
    if (!record.is_object() || !record.contains("public_key") || !record["public_key"].is_string()) return std::nullopt;
    const std::optional<std::string> key = evidence::hex_bytes(record["public_key"].get<std::string>());
    if (!key || key->size() != 32) return std::nullopt;
    return key;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

}  // namespace

nlohmann::json ask(const std::string& address, double seconds) {
  // One deadline covers connecting, sending and reading, so a slow step leaves less time for the
  // next instead of starting the wait anew.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::string bytes;
  try {
    LocalConnection connection = connect_local(address, deadline);
    send_message(connection, dump_json(nlohmann::json{{"kind", "pin"}, {"v", 1}}, SORTED_LINE), deadline);
    bytes = read_message(connection, REPLY_MAX, deadline);
  } catch (const ConnectionError& e) {
    // Running out of time has its own exception type, so callers can tell it from the failures
    // below.
    if (e.cause() == ConnectionError::What::timed_out)
      throw pins::PinTimedOut(std::string(NOT_ANSWERING) + ": no answer in " + pins::seconds_text(seconds) +
                              " seconds");
    if (e.cause() == ConnectionError::What::gone)
      throw PinError(STEP_SEND, std::string(NOT_ANSWERING) + ": the service closed the connection without an answer");
    throw PinError(STEP_SEND, std::string(NOT_ANSWERING) + ": " + e.what());
  } catch (const MessageTooLong& e) {
    throw PinError(STEP_SEND, std::string(NOT_ANSWERING) + ": " + e.what());
  }
  return read_reply(bytes);
}

nlohmann::json read_reply(std::string_view bytes) {
  nlohmann::json reply;
  try {
    reply = strict_json(bytes);
  } catch (...) {
    caught_expected();
    throw PinError(STEP_SEND, "the key service's answer is not JSON text");
  }
  // value works only on an object, so any other JSON becomes null here. The integer test on the
  // next line then fails first and keeps reply.value from being called.
  const nlohmann::json v = reply.is_object() ? reply.value("v", nlohmann::json()) : nlohmann::json();
  if (!v.is_number_integer() || v != 1 || !reply.value("ok", nlohmann::json()).is_boolean())
    throw PinError(STEP_SEND, "the key service's answer is not one the app knows");
  if (reply["ok"] == false) {
    const nlohmann::json field = reply.value("field", nlohmann::json());
    const nlohmann::json error = reply.value("error", nlohmann::json());
    // These two sentences are passed on word for word, without the words "did not pin" in front.
    // Any other text under "pack" takes the general form below.
    if (field == "pack" && (error == pack::PACK_EMPTY || error == pack::PACK_KEY_REFUSED))
      throw PinError(STEP_SEND, error.get<std::string>());
    throw PinError(STEP_SEND, "the key service did not pin (" + text_of(field) + "): " + text_of(error));
  }
  // keep_reply reads these three members as strings, so their presence and type are settled here.
  for (const char* field : {"file", "receipt", "witness"}) {
    if (!reply.contains(field) || !reply[field].is_string())
      throw PinError(STEP_SEND, std::string("the key service's answer has no ") + field);
  }
  return reply;
}

void keep_reply(Engine& engine, const nlohmann::json& reply, const std::string& name,
                const std::string& witness_key_id) {
  // 1. The receipt's file name, for this record.
  const std::string file = reply.value("file", "");
  // This name comes from the reply and is later joined to the receipts folder, so it must first
  // parse as a receipt name of this very record.
  const std::optional<evidence::ReceiptName> named = evidence::receipt_name(file);
  if (!named || named->ns != name) not_kept("the key service's receipt is not named for this record");
  // 2. The bytes.
  const std::optional<std::string> receipt_bytes = evidence::hex_bytes(reply.value("receipt", ""));
  const std::optional<std::string> witness_bytes = evidence::hex_bytes(reply.value("witness", ""));
  if (!receipt_bytes || !witness_bytes) not_kept("the key service's answer is not hex where bytes belong");
  // 3. Read as a witness record and as a receipt.
  const std::optional<std::string> public_key = public_key_of(*witness_bytes);
  if (!public_key) not_kept("the key service's receipt cannot be read: the witness record holds no public_key in hex");
  nlohmann::json receipt;
  try {
    receipt = evidence::read_receipt(evidence::parse(*receipt_bytes, "receipt", evidence::OBJECT_LIMIT));
  } catch (...) {
    const std::exception& e = caught_expected();
    not_kept("the key service's receipt cannot be read: " + std::string(e.what()));
  }
  // 4. Signed by the witness the person sealed.
  if (evidence::key_id_of(*public_key) != witness_key_id || !evidence::signature_ok(receipt, *public_key))
    not_kept(
        "the key service's receipt is not signed by the witness you entered in the witness settings; nothing was kept");
  // What a receipt kept here must also be: its exact bytes, for this record, at the place its
  // name gives, so one kept file never stands refused beside the others.
  if (!evidence::is_canonical(receipt, *receipt_bytes) || receipt["namespace"] != name ||
      receipt["witness_seq"] != named->witness_seq)
    not_kept("the key service's receipt cannot be read: it is not the receipt its name and bytes say");

  // 5. What is kept already.
  const fs::path receipts = engine.root() / pins::RECEIPTS_DIR;
  std::error_code ec;
  fs::create_directories(receipts, ec);
  if (ec) not_kept("the receipt could not be kept: " + ec.message());
  // None means only that nothing is at the path. A file that is there but cannot be read ends the
  // whole step, since taking it for missing would let the code below write in its place.
  const auto kept = [&](const fs::path& path) -> std::optional<std::string> {
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::nullopt;
    try {
      return read_plain_file_within(path, STATE_FILE_MAX);
    } catch (...) {
      const std::exception& e = caught_expected();
      not_kept("the receipt could not be kept: " + std::string(e.what()));
    }
  };
  // Equal bytes pass, so keeping the same reply a second time succeeds.
  if (const std::optional<std::string> there = kept(receipts / file); there && *there != *receipt_bytes)
    not_kept(file + " is already kept with other bytes; nothing was written over it");
  // The witness record is written once, by the first pin, and never replaced.
  const std::optional<std::string> record = kept(receipts / "witness.json");
  // The keys are compared, not the bytes, so a kept record with another layout is accepted as long
  // as it names the same key.
  if (record && public_key_of(*record) != public_key)
    not_kept(
        "the witness record kept in the receipts folder names another key than the key service's answer; "
        "nothing was kept");

  // 6. Written: the witness record by exclusive create, the receipt whole through its temporary.
  try {
    // The witness record goes first, so a failure between the two writes leaves a record without
    // this receipt, not a receipt without the key to check it.
    if (!record) {
      write_new_file(receipts / "witness.json", *witness_bytes, ec);
      if (ec && ec != std::errc::file_exists) not_kept("the receipt could not be kept: " + ec.message());
      // Another writer may have created the record since it was looked for above. That is no
      // failure in itself, but the file now there is read again and must name the same key.
      if (ec && public_key_of(kept(receipts / "witness.json").value_or("")) != public_key)
        not_kept(
            "the witness record kept in the receipts folder names another key than the key service's answer; "
            "nothing was kept");
    }
    seal::WholeFileOptions options;
    options.temporary_name = file + ".tmp";
    seal::write_whole_file(receipts / file, *receipt_bytes, options);
  } catch (const PinError&) {
    // not_kept throws a PinError inside this try as well; passing it on here keeps its sentence
    // from being wrapped in a second one by the handler below.
    throw;
  } catch (...) {
    const std::exception& e = caught_expected();
    not_kept("the receipt could not be kept: " + std::string(e.what()));
  }
}

}  // namespace desktop::keys
