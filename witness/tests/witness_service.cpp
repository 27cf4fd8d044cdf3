/*
 * Runs a witness in the test process, on the loopback address, with a Log behind its HTTP or HTTPS
 * routes. Construction opens the log, settles the statement, registers the handlers and binds the
 * port before the listening thread starts, because those handlers share the log, key and owner
 * index through this. A posted pin is parsed, offered to the log and answered with either a mapped
 * refusal or a signed receipt of the stored row. The routes that read rows turn a LogRefused into
 * a 409. Destruction stops the server and joins its thread before the shared members go away.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "witness/tests/witness_service.h"

#include <httplib.h>

#include <stdexcept>

#include "witness/lib/contract/answers.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/log/files_backend.h"
#include "witness/lib/log/key_pins.h"
#include "witness/lib/log/statement.h"
#include "witness/lib/log/storage.h"
#include "witness/lib/rows/usage.h"

namespace witness::testing {

namespace {

constexpr const char* kJson = "application/json";

// Both members are written even when a verdict names no field: callers pass value_or(""), so a
// client reads an empty field, not a missing one.
void answer_refusal(httplib::Response& res, int status, std::string_view field, std::string_view reason) {
  res.status = status;
  res.set_content(dumps(Json(JsonObject{{"field", Json(field)}, {"reason", Json(reason)}})), kJson);
}

// The newest row's receipt, in the shape of the pin it holds.
std::string receipt_of(const PrivateKey& key, Log& log, const Json& row) {
  // The lookups are dereferenced unchecked, so row must be a stored log row that carries pin and
  // seq.
  const Json& pin = *row.find("pin");
  const std::int64_t seq = *row.find("seq")->as_int64();
  if (is_contract(pin)) {
    return contract::canonical(contract::make_receipt(key, pin.find("namespace")->as_string(), *pin.find("head"), seq,
                                                      row.find("received_at")->as_string()));
  }
  // This shape is built from the whole row and needs the log for its number, while the contract
  // shape above works from the row alone.
  return dumps(older::make_receipt(key, row, log.seq_in_day(pin.find("namespace")->as_string(), seq)));
}

}  // namespace

// The kind decides first; field and reason matter only for a plain refusal. A plan refusal is thus
// 402 whatever field it names.
int status_of(const Verdict& refusal) {
  switch (refusal.kind) {
    case VerdictKind::no_room:
      return 507;
    case VerdictKind::unavailable:
      return 503;
    case VerdictKind::plan:
      return 402;
    case VerdictKind::plain:
      break;
  }
  const std::string field = refusal.field.value_or("");
  // The reason must match the log's wording exactly. Any other refusal of key_id drops through to
  // 400.
  if (field == "key_id" && refusal.reason == "this namespace belongs to another pinner's key") return 422;
  // A pin this witness cannot take now or ever for what it already holds.
  if (field == "head.chain" || field == "root" || field == "head.n" || field == "namespace" || field == "received_at") {
    return 409;
  }
  // Whatever is left is blamed on the request, including a refusal with no field. A pin sent
  // without its Public-Key header ends here, with field public_key.
  return 400;
}

// The argument is moved into options_ first, so the key must be read from options_. That relies on
// options_ being declared before key_.
WitnessService::WitnessService(WitnessServiceOptions options)
    : options_(std::move(options)), key_(options_.key ? *options_.key : generate()) {
  LogOptions log_options;
  log_options.room = options_.room;
  log_options.plans = options_.plans;
  log_options.witness = id();
  std::optional<std::filesystem::path> data;
  // A database log with no folder gets no path at all instead of an empty one; file storage is
  // handed its path in every case.
  if (options_.storage != "sql" || !options_.data.empty()) data = options_.data;
  log_ = std::make_unique<Log>(storage::open_backend(options_.storage, data, options_.dsn), std::move(log_options));
  // A witness keeps its statement from its first start and never starts under another key.
  statement::ensure(log_->backend(), key_, now());
  // Declared after log_, the index is destroyed before the log it was built over.
  owners_ = std::make_unique<key_pins::OwnerIndex>(*log_);
  if (options_.tls_cert && options_.tls_key) {
    auto tls = std::make_unique<httplib::SSLServer>(options_.tls_cert->c_str(), options_.tls_key->c_str());
    // SSLServer does not throw on an unusable certificate or key, so validity has to be asked for
    // before the server is put to use.
    if (!tls->is_valid()) throw std::runtime_error("the test witness cannot use its certificate");
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // With a count of one, each connection closes after its response, so no worker thread is held by
  // an idle client.
  server_->set_keep_alive_max_count(1);
  // Handlers must be in place before the thread starts, since the server reads its route table
  // without a lock.
  routes();
  // Binding happens here and not on the thread, so the port is known to base() and a failure can
  // still be thrown to the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test witness found no free port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls for at most 400 times 5 ms, about two seconds, and leaves as soon as the server reports
  // that it is running.
  for (int i = 0; i < 400 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

WitnessService::~WitnessService() {
  // The thread sits in listen_after_bind until stop() ends it, so joining first would block.
  // Leaving out the join would terminate the process when thread_ is destroyed.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string WitnessService::base() const {
  return std::string(options_.tls_cert ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string WitnessService::id() const { return did_from_public(public_bytes(key_)); }

// The clock is asked on each call, so a test that moves its clock changes the time of the next
// request.
std::string WitnessService::now() const {
  return contract::format_time(options_.clock ? options_.clock() : std::chrono::system_clock::now());
}

void WitnessService::routes() {
  server_->Get("/witness/v1/key", [this](const httplib::Request&, httplib::Response& res) {
    const Bytes pub = public_key();
    res.set_content(
        dumps(Json(JsonObject{{"id", Json(id())}, {"key_id", Json(key_id(pub))}, {"public_key", Json(to_hex(pub))}})),
        kJson);
  });

  server_->Post("/witness/v1/pins", [this](const httplib::Request& req, httplib::Response& res) {
    Json pin;
    try {
      pin = contract::parse(req.body, "pin");
    } catch (const contract::ContractError& e) {
      answer_refusal(res, 400, e.field(), e.reason());
      return;
    }
    // A missing header becomes a null Json and goes on to the log, which makes the refusal.
    const Json public_key = req.has_header("Public-Key") ? Json(req.get_header_value("Public-Key")) : Json();
    try {
      // A refusal comes back as a Verdict inside the answer; anything thrown while appending or
      // building the receipt is answered with 500 below.
      auto answer = log_->append_placed(pin, now(), public_key, req.body);
      if (const auto* refusal = std::get_if<Verdict>(&answer)) {
        answer_refusal(res, status_of(*refusal), refusal->field.value_or(""), refusal->reason);
        return;
      }
      const Placed& placed = std::get<Placed>(answer);
      // 201 means a new row and 200 a pin already held. The receipt is made from the stored row
      // either way, so a resend gets the original received_at.
      res.status = placed.created ? 201 : 200;
      res.set_content(receipt_of(key_, *log_, placed.row), kJson);
    } catch (const std::exception& e) {
      answer_refusal(res, 500, "storage", e.what());
    }
  });

  // A namespace cannot contain a slash in these patterns, and a pattern must match the whole path,
  // so this route and the next never compete.
  server_->Get(R"(/witness/v1/pins/([^/]+)/receipt)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string ns = req.matches[1];
    try {
      // A limit of one leaves the newest row: with seq 1 to 3 stored, front() is seq 3.
      auto rows = log_->rows(ns, 1);
      if (!rows || rows->empty()) {
        answer_refusal(res, 404, "namespace", "this witness holds no pins for the namespace");
        return;
      }
      res.set_content(receipt_of(key_, *log_, rows->front()), kJson);
    } catch (const LogRefused& e) {
      answer_refusal(res, 409, e.verdict().field.value_or(""), e.verdict().reason);
    }
  });

  server_->Get(R"(/witness/v1/pins/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string ns = req.matches[1];
    try {
      auto rows = log_->rows(ns);
      if (!rows || rows->empty()) {
        answer_refusal(res, 404, "namespace", "this witness holds no pins for the namespace");
        return;
      }
      // The log gives rows oldest first, so seq 1, 2, 3 are copied out as 3, 2, 1 for the answer.
      std::vector<Json> newest_first(rows->rbegin(), rows->rend());
      res.set_content(dumps(answers::make_answer(key_, ns, newest_first, now())), kJson);
    } catch (const LogRefused& e) {
      answer_refusal(res, 409, e.verdict().field.value_or(""), e.verdict().reason);
    }
  });

  server_->Get(R"(/witness/v1/usage/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string ns = req.matches[1];
    std::optional<std::string> q;
    if (req.has_param("q")) q = req.get_param_value("q");
    // An absent q stays nullopt, so check_query chooses both status and field. This runs before
    // the log is read.
    const auto checked = usage::check_query(q, ns, id(), contract::parse_time(now()));
    if (checked.refusal) {
      answer_refusal(res, checked.status, checked.refusal->field.value_or(""), checked.refusal->reason);
      return;
    }
    try {
      const auto owner = log_->owner(ns);
      if (!owner) {
        answer_refusal(res, 404, "namespace", "this witness holds no pins for the namespace");
        return;
      }
      // The log keeps the owner as a key id while the query names its asker as a did, so the did
      // is turned into a public key and then an id.
      if (key_id(public_from_did(checked.query->find("by")->as_string())) != *owner) {
        answer_refusal(res, 403, "by", "the query is not signed by the key that owns this namespace");
        return;
      }
      usage::Tally tally(id());
      log_->scan(ns, [&](const Json& row) { tally.add(*log::Row::read(dumps(row))); });
      JsonObject days;
      for (const auto& [day, counters] : tally.days()) days.emplace(day, counters.json());
      res.set_content(dumps(Json(JsonObject{{"days", Json(std::move(days))}, {"total", tally.total().json()}})), kJson);
    } catch (const LogRefused& e) {
      answer_refusal(res, 409, e.verdict().field.value_or(""), e.verdict().reason);
    }
  });

  server_->Get("/witness/v1/key-pins", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> q;
    if (req.has_param("q")) q = req.get_param_value("q");
    const auto checked = key_pins::check_query(q, id(), contract::parse_time(now()));
    if (checked.refusal) {
      answer_refusal(res, checked.status, checked.refusal->field.value_or(""), checked.refusal->reason);
      return;
    }
    const Json& query = *checked.query;
    const std::string asker = key_id(public_from_did(query.find("by")->as_string()));
    const auto limit = static_cast<std::size_t>(*query.find("limit")->as_int64());
    std::optional<key_pins::Cursor> after;
    if (const Json* text = query.find("after")) after = key_pins::read_after(text->as_string());
    // Paging resumes from a (namespace, seq) cursor and relies on the names coming in ascending
    // order. With alpha/1, beta/1, beta/2 and a limit of 2, the first page is alpha/1 and beta/1.
    // A cursor at beta/1 then skips alpha and seq 1 of beta, leaving beta/2.
    const auto owned = owners_->owned_by(asker);
    std::vector<key_pins::PageRow> page;
    bool more = false;
    for (const std::string& ns : owned.names) {
      if (more) break;
      if (after && ns < after->ns) continue;
      try {
        const auto rows = log_->rows(ns);
        if (!rows) continue;
        for (const Json& row : *rows) {
          if (after && ns == after->ns && *row.find("seq")->as_int64() <= after->seq) continue;
          // Tested before the push, so more is set only when a further row exists. A last page
          // that is exactly full does not promise another.
          if (page.size() == limit) {
            more = true;
            break;
          }
          page.push_back({ns, row});
        }
      } catch (const LogRefused& e) {
        // One refused namespace fails the whole request, so no partial page is sent.
        answer_refusal(res, 409, "namespace", ns + ": " + e.verdict().reason);
        return;
      }
    }
    const auto unchecked = static_cast<std::int64_t>(owned.unreadable.size());
    res.set_content(dumps(key_pins::make_answer(key_, query, checked.raw, page, more, now(), unchecked)), kJson);
  });

  server_->Get("/witness/v1/folds/latest", [this](const httplib::Request&, httplib::Response& res) {
    const std::string bytes = log_->backend().fold_bytes();
    if (bytes.empty()) {
      answer_refusal(res, 404, "fold", "this witness has folded no day yet");
      return;
    }
    // Finds the last line. The search starts before the final byte, which is taken to be a
    // newline: in "a\nb\n" it starts at index 2, finds the newline at 1 and yields "b". With a
    // single line nothing is found and the answer starts at 0.
    const std::size_t start = bytes.size() >= 2 ? bytes.rfind('\n', bytes.size() - 2) : std::string::npos;
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    res.set_content(bytes.substr(from, bytes.size() - 1 - from), kJson);
  });
}

}  // namespace witness::testing
