// The usage command: a namespace's counters as the witness keeps them, asked for with a
// query signed by the owner key.
#include <nlohmann/json.hpp>

#include "witness/client/clean.h"
#include "witness/client/commands.h"
#include "witness/client/http.h"
#include "witness/client/json_line.h"
#include "witness/client/owner_key.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"
#include "witness/client/strict_json.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/rows/usage.h"

namespace witness::client {

namespace {

constexpr const char* kUsageServerSentence =
    "The witness had a problem on its side. Your record is safe on this computer; pin again later, and a pin the "
    "witness already took is answered with its receipt.";

// The value is written out and read again because check_counters takes the contract library's own
// JSON type. An exception on the way counts as bad counters, so a malformed reply leads to the
// unreadable-usage answer and not to an error of its own.
bool counters_ok(const nlohmann::json& value) {
  try {
    return !usage::check_counters(witness::read_json(value.dump())).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

std::string time_or_not_given(const nlohmann::json& value) {
  return value.is_string() ? clean(value.get<std::string>()) : std::string("not given");
}

std::string count(const nlohmann::json& counters, const char* name) {
  return std::to_string(counters.at(name).get<std::int64_t>());
}

}  // namespace

// Checks the inputs, asks the witness for its key, signs a query with the owner key and prints the
// counters from the reply. The namespace, key file and address are dealt with before the first
// request, so a bad input costs no network call.
int usage_command(const Context& ctx) {
  const Args& args = ctx.args;
  const std::string ns = args.text("namespace");
  if (!log::is_namespace(ns)) {
    throw Refused("namespace",
                  "must be 1 to 64 characters of lowercase a to z, digits, dot, underscore or hyphen, starting with a "
                  "letter or digit");
  }
  const key_file::Key owner = load_owner_key(args.text("key"));
  const std::string base = base_url(args.text("to"), "to");

  HttpReply reply;
  try {
    // The key comes first because the signed query names the identifier the witness serves. Both
    // requests sit in one try, so losing the witness at either step prints the same two lines and
    // exits 2.
    const WitnessKey served = fetch_witness(base, ctx.http);
    const witness::Json query = usage::make_query(owner.key, ns, served.id, ctx.clock());
    reply = http_request("GET", base + API + "/usage/" + ns + "?q=" + usage::encode_query(query), std::nullopt,
                         MAX_REPLY, {}, ctx.http);
  } catch (const Unreachable& failure) {
    ctx.result("could not reach the witness: " + std::string(failure.what()));
    ctx.result("in plain words: " + plain_unreachable(failure, false));
    return 2;
  }
  // The throw leaves the printing to run_guarded, which exits 1 for a witness refusal.
  if (reply.status >= 400 && reply.status < 500) throw refusal_from_reply(reply);
  nlohmann::json body;
  try {
    body = read_json(reply.body);
  } catch (const JsonRefused&) {
    // An unreadable body becomes null, which fails the object test below, so it shares the path of
    // a well-formed reply without counters.
    body = nullptr;
  }
  // The order matters: body is not const, so indexing it with a missing key would add a null
  // member. Each contains test guards the lookup after it.
  bool good = reply.status == 200 && body.is_object() && body.contains("total") && counters_ok(body["total"]) &&
              body.contains("days") && body["days"].is_object();
  if (good) {
    // One bad day spoils the whole answer, so no partial counts are printed. An empty days object
    // passes.
    for (const auto& [day, counters] : body["days"].items()) good = good && counters_ok(counters);
  }
  if (!good) {
    ctx.result("could not read usage: the witness answered status " + std::to_string(reply.status) +
               " without usage counters");
    ctx.result(std::string("in plain words: ") +
               (reply.status >= 500 ? kUsageServerSentence : "The witness did not give this record's counts."));
    return 2;
  }
  if (args.flag("json")) {
    // The body is passed on whole, including members this command does not check.
    ctx.result(json_line(body));
    return 0;
  }
  const nlohmann::json& total = body["total"];
  ctx.result("namespace " + ns + ": " + count(total, "pins") + " pins, " + count(total, "receipts") + " receipts, " +
             count(total, "bytes") + " bytes stored, first " + time_or_not_given(total["first_received_at"]) +
             ", last " + time_or_not_given(total["last_received_at"]));
  // Pins not bound to this witness get their own line, and only when there are some, so they are
  // not mixed into the main counts.
  if (total["unbound_pins"].get<std::int64_t>() > 0) {
    ctx.result("namespace " + ns + ", not bound to this witness and never counted toward a limit: " +
               count(total, "unbound_pins") + " pins, " + count(total, "unbound_bytes") + " bytes stored");
  }
  for (const auto& [day, c] : body["days"].items()) {
    std::string line = "on " + clean(day) + ": " + count(c, "pins") + " pins, " + count(c, "receipts") + " receipts, " +
                       count(c, "bytes") + " bytes stored";
    if (c["unbound_pins"].get<std::int64_t>() > 0) {
      line += "; not bound to this witness: " + count(c, "unbound_pins") + " pins, " + count(c, "unbound_bytes") +
              " bytes stored";
    }
    ctx.result(line);
  }
  return 0;
}

}  // namespace witness::client
