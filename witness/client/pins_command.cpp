// The pins command: every pin the owner key holds on a witness, asked for page by page
// with signed key-pins queries, and nothing printed as good until every page checked out.
#include <nlohmann/json.hpp>
#include <set>

#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/http.h"
#include "witness/client/identity.h"
#include "witness/client/json_line.h"
#include "witness/client/owner_key.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"
#include "witness/client/strict_json.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/log/key_pins.h"
#include "witness/lib/rows/usage.h"

namespace witness::client {

namespace {

// Shown only for a status of 500 and up; the other unexpected statuses get a shorter sentence that
// does not blame the witness's side.
constexpr const char* kPinsServerSentence =
    "The witness had a problem on its side. Your record is safe on this computer; pin again later, and a pin the "
    "witness already took is answered with its receipt.";

// Gives 100 when no page option was passed. A text that is no number, one too large for stoll and
// one out of range all end at the single throw at the bottom, because the catch swallows what
// stoll throws.
std::int64_t page_size(const Args& args) {
  const std::string text = args.has("page") ? args.text("page") : "100";
  try {
    std::size_t used = 0;
    const long long n = std::stoll(text, &used);
    // stoll stops at the first character it cannot use, so the whole text must have been consumed:
    // "50x" parses as 50 with used at 2 of 3 and is refused.
    if (used == text.size() && n >= 1 && n <= key_pins::MAX_PAGE) return n;
  } catch (const std::exception&) {
  }
  // The upper bound is spelled out in this text but checked against key_pins::MAX_PAGE, so the two
  // have to change together.
  throw Refused("page", "must be a whole number from 1 to 1000");
}

}  // namespace

// Returns 0 for a complete list, 1 when the witness reports namespaces it could not verify, and 2
// when it cannot be reached or answers with an unexpected status. Refusals leave as exceptions
// instead.
int pins_command(const Context& ctx) {
  const Args& args = ctx.args;
  const auto wanted_key_id = args.optional_text("witness-key-id");
  if (wanted_key_id && !is_lower_hex(*wanted_key_id, 64)) {
    throw Refused("witness_key_id", "must be 64 lower case hex, the witness key id you were given");
  }
  const std::int64_t limit = page_size(args);
  const key_file::Key owner = load_owner_key(args.text("key"));
  const Bytes owner_public = public_bytes(owner.key);
  const std::string owner_id = key_id(owner_public);
  const std::string base = base_url(args.text("to"), "to");

  // Shared by the key request and every page query. It passes false because nothing is being
  // pinned here, which picks the sentences without "nothing was pinned".
  auto unreachable = [&](const Unreachable& failure) {
    ctx.result("could not reach the witness: " + std::string(failure.what()));
    ctx.result("in plain words: " + plain_unreachable(failure, false));
    return 2;
  };
  WitnessKey served;
  try {
    served = fetch_witness(base, ctx.http);
  } catch (const Unreachable& failure) {
    return unreachable(failure);
  }
  // This has to come before the loop: a witness with the wrong key must not receive a query signed
  // by the owner key.
  if (wanted_key_id && served.key_id != *wanted_key_id) {
    throw Refused("witness_key_id",
                  "the witness answered with the key_id " + served.key_id + ", not the one given; no query was sent");
  }
  const Bytes witness_public = *from_lower_hex(served.public_key);

  witness::JsonArray pins;
  std::int64_t unchecked = 0;
  // Empty for the first page; afterwards it holds the cursor read from the previous answer.
  std::optional<key_pins::Cursor> after;
  while (true) {
    const witness::Json query = key_pins::make_query(owner.key, served.id, ctx.clock(), limit, after);
    // The text of this very query is kept so that check_answer can hold the answer against the
    // question that was asked.
    const std::string raw = dumps(query);
    HttpReply reply;
    try {
      reply = http_request("GET", base + API + "/key-pins?q=" + usage::encode_query(query), std::nullopt, MAX_REPLY, {},
                           ctx.http);
    } catch (const Unreachable& failure) {
      return unreachable(failure);
    }
    if (reply.status >= 400 && reply.status < 500) throw refusal_from_reply(reply);
    // Only statuses outside 400 to 499 get here. A 503 gets the server sentence, a 204 the shorter
    // one; pins gathered from earlier pages are not printed in either case.
    if (reply.status != 200) {
      ctx.result("could not read the pins: the witness answered status " + std::to_string(reply.status));
      ctx.result(std::string("in plain words: ") +
                 (reply.status >= 500 ? kPinsServerSentence : "The witness did not give this key's pins."));
      return 2;
    }
    witness::Json answer;
    try {
      answer = witness::read_json(reply.body, {.refuse_repeated_keys = true});
    } catch (const std::exception&) {
      // An unreadable body becomes an empty value and goes on to check_answer, so it is judged
      // there like any other answer.
      answer = witness::Json();
    }
    witness::Json page;
    try {
      page = key_pins::check_answer(answer, witness_public, raw, owner_id, ByteView(owner_public));
    } catch (const key_pins::KeyPinsError& e) {
      throw Refused(e.field(), e.reason());
    }
    for (const witness::Json& entry : page.as_array()) pins.push_back(entry);
    // The largest count is kept, not the sum, since the number is about the whole witness and not
    // one page: pages reporting 2, 3 and 2 give 3.
    if (const witness::Json* count = answer.find("unchecked")) unchecked = std::max(unchecked, *count->as_int64());
    const witness::Json* next = answer.find("next");
    if (next == nullptr) break;
    // An empty page that still names a next is refused as well, since following it could go round
    // without adding a pin.
    if (!next->is_string() || page.as_array().empty()) {
      throw Refused("next", "the witness said more pins follow but gave no way to ask for them");
    }
    try {
      after = key_pins::read_after(next->as_string());
    } catch (const witness::Refused&) {
      throw Refused("next", "the witness said more pins follow but gave no way to ask for them");
    }
  }

  if (args.flag("json")) {
    // The pins are turned into text and parsed again because json_line works with nlohmann values,
    // not witness::Json.
    ctx.result(json_line({{"pins", nlohmann::json::parse(dumps(witness::Json(pins)))},
                          {"unchecked", unchecked},
                          {"witness_key_id", served.key_id}}));
    return unchecked > 0 ? 1 : 0;
  }
  // A set counts each name once, so three pins over two names are summed up as 3 pins in 2
  // namespaces. It holds the names as sent, before clean.
  std::set<std::string> namespaces;
  for (const witness::Json& entry : pins) {
    const std::string ns = entry.find("namespace")->as_string();
    namespaces.insert(ns);
    const std::string seq = entry.find("seq")->integer_text();
    // Without a receipt the entry is shown as a row with its digest, and nothing is said of a
    // signature for it.
    if (const witness::Json* receipt = entry.find("receipt")) {
      const witness::Json& head = *receipt->find("head");
      ctx.result("namespace " + clean(ns) + ", pin " + seq + ": head n " + head.find("n")->integer_text() + " chain " +
                 head.find("chain")->as_string() + ", received " + receipt->find("received_at")->as_string() +
                 ", receipt verifies under witness key_id " + served.key_id);
    } else {
      const witness::Json* digest = entry.find("row_digest");
      const std::string shown = digest != nullptr && digest->is_string() ? clean(digest->as_string()) : "not given";
      ctx.result("namespace " + clean(ns) + ", row " + seq +
                 ": stored before the contract, so it has no contract receipt; row digest " + shown);
    }
  }
  ctx.result(std::to_string(pins.size()) + " pins in " + std::to_string(namespaces.size()) +
             " namespaces, every receipt verifies");
  if (unchecked > 0) {
    ctx.result(std::to_string(unchecked) +
               " namespaces on this witness do not verify, so the witness cannot tell whose they are; pins of this "
               "key there, if any, are not listed");
    ctx.result(
        "in plain words: Some records on the witness are damaged, so this list may be missing some of your pins. "
        "Tell the witness's operator.");
    return 1;
  }
  return 0;
}

}  // namespace witness::client
