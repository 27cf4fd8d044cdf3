// pin: sign a contract pin of the head file's head with the owner key, send it to the
// witness, check the witness's receipt against its key and the pin sent, and keep the
// receipt's exact bytes in the receipts folder, which only grows.
#include <algorithm>
#include <filesystem>

#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/files.h"
#include "witness/client/http.h"
#include "witness/client/identity.h"
#include "witness/client/owner_key.h"
#include "witness/client/plain_words.h"
#include "witness/client/receipts_folder.h"
#include "witness/client/refusals.h"
#include "witness/lib/contract/client_floor.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnknownAnswer =
    "The witness gave an answer this program does not know, so the pin may not have been taken. Try again later.";

const std::string& text_of(const witness::Json& obj, std::string_view key) { return obj.find(key)->as_string(); }

std::string integer_of(const witness::Json& obj, std::string_view key) { return obj.find(key)->integer_text(); }

// Writes the folder's witness record when there is none, or reads the one that appeared
// meanwhile. The record stays whatever happens later.
PinnedWitness record_witness(const fs::path& folder, const WitnessKey& served, const std::string& base) {
  try {
    write_new(folder / WITNESS_RECORD, witness_record_line(served, base));
    return {served, base};
  } catch (const FileExists&) {
    auto record = load_pinned_witness(folder);
    if (!record)
      throw Refused("key_id", "witness.json appeared and vanished while this pin started", PLAIN_RECORD_UNREADABLE);
    return *record;
  } catch (const FileError& e) {
    throw Refused("receipts", "the witness record cannot be written in the receipts folder: " +
                                  clean(std::string(e.what())) + "; nothing was sent");
  }
}

}  // namespace

int pin_command(const Context& ctx) {
  const Args& args = ctx.args;
  const std::string ns = args.text("namespace");
  if (!contract::is_namespace(ns)) {
    throw Refused("namespace",
                  "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter "
                  "or digit");
  }
  const fs::path key_path(args.text("key"));
  if (anything_at(key_path)) check_key_folder(fs::absolute(key_path).parent_path());
  const key_file::Key owner = load_owner_key(key_path);
  const std::string base = base_url(args.text("to"), "to");
  const witness::Json head = read_head_file(args.text("head"));
  const fs::path folder(receipts_dir(args.text("receipts")));

  const auto wanted_key_id = args.optional_text("witness-key-id");
  if (wanted_key_id && !is_lower_hex(*wanted_key_id, 64)) {
    throw Refused("witness_key_id", "must be 64 lower case hex, the witness key id you were given");
  }
  const auto client_version = args.optional_text("client-version");
  if (client_version) {
    try {
      client_floor::read_header({*client_version});
    } catch (const client_floor::FloorError&) {
      throw Refused("client-version",
                    "must be <name>/<X.Y.Z>: lower case letters, digits and hyphens, a slash, then three whole "
                    "numbers with dots between them; nothing was sent");
    }
  }
  std::optional<std::string> pin_key;
  if (auto pin_key_file = args.optional_text("pin-key-file")) {
    pin_key = read_pin_key(*pin_key_file);
    if (!pin_key_url_ok(base)) {
      throw Refused("pin-key-file",
                    "a pin key is sent only over https, or over http to this computer's own loopback address: anyone "
                    "in the path of a plain http connection could read it and spend the pack; nothing was sent");
    }
  }
  const auto root = args.optional_text("root");
  const bool has_root_n = args.has("root-n");
  if (root.has_value() != has_root_n) {
    throw Refused(root ? "root_n" : "root", "root and root_n are given together or not at all");
  }

  std::optional<PinnedWitness> record = load_pinned_witness(folder);
  if (wanted_key_id && record && record->key.key_id != *wanted_key_id) {
    throw Refused("witness_key_id",
                  "witness.json holds the key_id " + record->key.key_id + ", not the one given; nothing was sent");
  }

  WitnessKey served;
  try {
    served = fetch_witness(base, ctx.http);
  } catch (const Unreachable& failure) {
    ctx.result("could not reach the witness: " + std::string(failure.what()));
    ctx.result("in plain words: " + plain_unreachable(failure, true));
    return 2;
  }
  if (wanted_key_id && served.key_id != *wanted_key_id) {
    throw Refused("witness_key_id", "the witness answered with the key_id " + served.key_id +
                                        ", not the one given; nothing was written or sent");
  }

  make_receipts_dir(folder);
  if (!record) record = record_witness(folder, served, base);
  if (record->key.key_id != served.key_id) {
    throw Refused("key_id", "the witness now serves the key_id " + served.key_id + ", but witness.json holds " +
                                record->key.key_id + " from the first pin; a witness whose key changed is not trusted");
  }

  witness::Json pin;
  try {
    std::optional<std::int64_t> root_n;
    if (has_root_n) root_n = args.whole("root-n");
    pin = contract::make_pin(owner.key, ns, head, ctx.clock(), root, root_n);
  } catch (const contract::ContractError& e) {
    throw Refused(e.field().empty() ? "pin" : e.field(), e.reason());
  } catch (const witness::Refused& e) {
    throw Refused("pin", e.what());
  }

  Headers headers{{"Public-Key", to_hex(witness::public_bytes(owner.key))}};
  if (pin_key) headers.emplace_back("Authorization", "Bearer " + *pin_key);
  if (client_version) headers.emplace_back(std::string(client_floor::HEADER), *client_version);
  HttpReply reply;
  try {
    reply = http_request("POST", base + API + "/pins", contract::canonical(pin), MAX_SMALL, headers, ctx.http);
  } catch (const Unreachable& failure) {
    ctx.result("could not reach the witness: " + std::string(failure.what()));
    ctx.result("in plain words: " + plain_sent(failure));
    return 2;
  }
  if (reply.status >= 400 && reply.status <= 499) throw refusal_from_reply(reply);
  if (reply.status != 200 && reply.status != 201) {
    ctx.result("could not pin: the witness answered status " + std::to_string(reply.status));
    ctx.result(std::string("in plain words: ") + (reply.status >= 500 ? PLAIN_SERVER : kUnknownAnswer));
    return 2;
  }

  witness::Json receipt;
  try {
    receipt = contract::parse(reply.body, "receipt");
    contract::read_receipt(receipt);
  } catch (const contract::ContractError& e) {
    throw Refused(clean(e.field()), "the witness's receipt cannot be read: " + clean(e.reason()));
  }
  if (!contract::is_canonical(receipt, reply.body)) {
    throw Refused("receipt", "the witness's receipt is not sent as its canonical bytes");
  }
  if (text_of(receipt, "key_id") != served.key_id) {
    throw Refused("key_id", "the receipt is signed for another witness than the one at this URL");
  }
  if (!contract::verify(receipt, *from_lower_hex(served.public_key), reply.body)) {
    throw Refused("sig", "the receipt does not verify under the witness key");
  }
  if (text_of(receipt, "namespace") != ns) {
    throw Refused("namespace", "the receipt names another namespace than the pin sent");
  }
  if (*receipt.find("head") != head) throw Refused("head", "the receipt names another head than the pin sent");

  const std::int64_t seq = *receipt.find("witness_seq")->as_int64();
  const std::string name = receipt_file_name(ns, static_cast<std::uint64_t>(seq));
  const std::string shown_path = (fs::path(args.text("receipts")) / name).string();

  const std::vector<KeptReceipt> kept = kept_receipts(folder, served, ns);
  for (const KeptReceipt& k : kept) {
    if (k.receipt == receipt) {
      ctx.result("the witness already holds this head: it answered with the receipt already kept");
      ctx.result("receipt kept at " + (fs::path(args.text("receipts")) / k.name).string());
      return 0;
    }
  }
  std::optional<std::int64_t> highest;
  for (const KeptReceipt& k : kept) {
    const std::int64_t kept_seq = *k.receipt.find("witness_seq")->as_int64();
    if (kept_seq >= seq) highest = std::max(highest.value_or(kept_seq), kept_seq);
  }
  for (std::int64_t old_seq : kept_old_seqs(folder, served, ns)) {
    if (old_seq >= seq) highest = std::max(highest.value_or(old_seq), old_seq);
  }
  if (highest) {
    throw Refused("witness_seq", "the witness answered witness_seq " + std::to_string(seq) +
                                     ", but a receipt with witness_seq " + std::to_string(*highest) +
                                     " is already kept for namespace " + ns + "; witness_seq only goes up");
  }

  const std::string& received_at = text_of(receipt, "received_at");
  try {
    write_new(folder / name, reply.body);
  } catch (const FileExists&) {
    throw Refused("witness_seq", "a receipt for witness_seq " + std::to_string(seq) +
                                     " is already kept; a kept receipt is never replaced");
  } catch (const FileError& e) {
    throw Refused("receipts", "the witness took the pin as witness_seq " + std::to_string(seq) + " at " + received_at +
                                  ", but its receipt could not be kept at " + clean(shown_path) + ": " +
                                  clean(std::string(e.what())) +
                                  "; while it is the newest pin, the witness serves its receipt again at " +
                                  clean(base) + API + "/pins/" + ns + "/receipt");
  }

  ctx.result("pinned namespace " + ns + ": head n " + integer_of(head, "n") + ", chain " + text_of(head, "chain"));
  ctx.result("witness " + served.key_id + " took it as witness_seq " + std::to_string(seq) + " at " + received_at);
  ctx.result("receipt stored at " + shown_path);
  return 0;
}

}  // namespace witness::client
