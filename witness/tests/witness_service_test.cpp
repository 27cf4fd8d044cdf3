// The test witness service end to end over HTTP: the log's rules as a client meets them.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "witness/tests/witness_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "witness/lib/contract/answers.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/log/key_pins.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/lib/rows/usage.h"
#include "witness/tests/log_test_kit.h"

namespace witness::testing {
namespace {

// Gives each test a file-backed service, a client for it and a clock that the test moves by
// assigning clock_. The declaration order matters: clock_ comes before service_, so it is still
// alive while the service's thread is being stopped, and client_ is destroyed before the service.
class Service : public LogFolder {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    WitnessServiceOptions options;
    options.data = data_;
    // Reads clock_ at each call instead of copying it, so an assignment in a test takes effect at
    // the next request.
    options.clock = [this] { return at_time(clock_); };
    service_ = std::make_unique<WitnessService>(std::move(options));
    client_ = std::make_unique<httplib::Client>(service_->base());
  }

  // Sends the canonical bytes, because the service refuses a pin in other bytes, and sends the
  // signer's own key in the header. Tests of a bad body or a missing header therefore post
  // directly.
  httplib::Result send(const PrivateKey& key, const Json& pin) {
    httplib::Headers headers{{"Public-Key", public_hex(key)}, {"Accept", "application/json"}};
    return client_->Post("/witness/v1/pins", headers, contract::canonical(pin), "application/json");
  }
  // Dereferences the result, so it needs a response to have arrived, whatever its status.
  static Json body(const httplib::Result& res) { return read_json(res->body); }

  std::string clock_ = "2026-12-14T10:00:00Z";
  std::unique_ptr<WitnessService> service_;
  std::unique_ptr<httplib::Client> client_;
  PrivateKey owner_ = owner_key_of(7);
};

TEST_F(Service, ReceiptsAndSignedRowsAnswers) {
  auto key = client_->Get("/witness/v1/key");
  ASSERT_EQ(key->status, 200);
  EXPECT_EQ(body(key).find("key_id")->as_string(), key_id(service_->public_key()));
  EXPECT_EQ(body(key).find("id")->as_string(), service_->id());

  // Asked before any pin is sent, so these cover the empty log: no rows for a namespace and no
  // folded day.
  EXPECT_EQ(client_->Get("/witness/v1/pins/alpha")->status, 404);
  EXPECT_EQ(body(client_->Get("/witness/v1/pins/alpha")).find("field")->as_string(), "namespace");
  EXPECT_EQ(body(client_->Get("/witness/v1/folds/latest")).find("field")->as_string(), "fold");

  for (int n = 1; n <= 3; ++n) {
    auto res = send(owner_, pin_of(owner_, "alpha", n));
    ASSERT_EQ(res->status, 201) << res->body;
    const Json receipt = contract::parse(res->body, "receipt");
    contract::read_receipt(receipt);
    // The signature is checked against the raw response body as well as the parsed receipt, so the
    // bytes on the wire count.
    EXPECT_TRUE(contract::verify(receipt, service_->public_key(), res->body));
    // The log numbers the rows of a namespace from 1, so here the receipt's number equals n.
    EXPECT_EQ(*receipt.find("witness_seq")->as_int64(), n);
  }
  auto newest = client_->Get("/witness/v1/pins/alpha/receipt");
  ASSERT_EQ(newest->status, 200);
  EXPECT_EQ(*contract::parse(newest->body).find("witness_seq")->as_int64(), 3);

  auto rows = client_->Get("/witness/v1/pins/alpha");
  ASSERT_EQ(rows->status, 200);
  // Checks the answer with the witness's key and the namespace that was asked for, and returns the
  // rows; newest first puts seq 3 at the front.
  auto checked = answers::check_answer(body(rows), service_->public_key(), "alpha");
  ASSERT_EQ(checked.rows.size(), 3u);
  EXPECT_EQ(*checked.rows.front().find("seq")->as_int64(), 3);
}

// The same service over a database file: the same pins, the same receipts, the same rows,
// and its statement kept from the first start.
TEST_F(Service, ADatabaseServesTheSameRows) {
  WitnessServiceOptions options;
  options.storage = "sql";
  options.dsn = (dir_ / "witness.db").string();
  // Key and clock must both be shared with the file-backed service. Receipts are signed and carry
  // the time received, so a fresh key or another clock would make the bodies compared below
  // differ.
  options.key = service_->key();
  options.clock = [this] { return at_time(clock_); };
  auto sql = std::make_unique<WitnessService>(std::move(options));
  httplib::Client sql_client(sql->base());
  httplib::Headers headers{{"Public-Key", public_hex(owner_)}, {"Accept", "application/json"}};
  for (int n = 1; n <= 3; ++n) {
    const Json pin = pin_of(owner_, "alpha", n);
    auto from_files = send(owner_, pin);
    auto from_sql = sql_client.Post("/witness/v1/pins", headers, contract::canonical(pin), "application/json");
    ASSERT_EQ(from_sql->status, 201) << from_sql->body;
    EXPECT_EQ(from_sql->body, from_files->body);
  }
  // Goes beyond the answers: the log bytes given by the database backend equal the file on disk.
  EXPECT_EQ(sql->log().backend().log_bytes("alpha"), read(log_file("alpha")));
  auto rows = sql_client.Get("/witness/v1/pins/alpha");
  ASSERT_EQ(rows->status, 200);
  EXPECT_EQ(answers::check_answer(body(rows), sql->public_key(), "alpha").rows.size(), 3u);
  // One key at one clock: the same statement, kept in the table as in the file.
  ASSERT_TRUE(sql->log().backend().read_statement());
  EXPECT_EQ(sql->log().backend().read_statement(), service_->log().backend().read_statement());
}

TEST_F(Service, AResendGivesTheSameReceiptAndTheLogDoesNotGrow) {
  Json pin = pin_of(owner_, "alpha", 4);
  auto first = send(owner_, pin);
  ASSERT_EQ(first->status, 201);
  const auto size = *platform::size_of(log_file("alpha"));
  // Half an hour passes before the resend, so a receipt made from the current time would differ
  // from the first. Equal bodies show that it comes from the stored row.
  clock_ = "2026-12-14T10:30:00Z";
  auto again = send(owner_, pin);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, first->body);
  // The same head signed again later is the same pin to the witness.
  auto resigned = send(owner_, pin_of(owner_, "alpha", 4, 0, "2026-12-14T10:29:00Z"));
  EXPECT_EQ(resigned->body, first->body);
  EXPECT_EQ(*platform::size_of(log_file("alpha")), size);
}

// The extra argument 1 to pin_of gives the same n another chain. The conflict is sent twice and
// refused twice in the same words, yet it may leave only one line in the forks file.
TEST_F(Service, AnotherChainAtAHeldNIsRefusedAndNotedOnce) {
  ASSERT_EQ(send(owner_, pin_of(owner_, "alpha", 5))->status, 201);
  for (int i = 0; i < 2; ++i) {
    auto res = send(owner_, pin_of(owner_, "alpha", 5, 1));
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(body(res).find("field")->as_string(), "head.chain");
    EXPECT_EQ(body(res).find("reason")->as_string(),
              "this witness already holds a pin for n 5 with another chain; a pin is never replaced");
  }
  const std::string forks = read(data_ / "_forks.lines");
  EXPECT_EQ(std::count(forks.begin(), forks.end(), '\n'), 1);
}

TEST_F(Service, AnotherKeyIsRefusedWith422) {
  ASSERT_EQ(send(owner_, pin_of(owner_, "alpha", 1))->status, 201);
  auto other = owner_key_of(8);
  // The second pin is properly signed and carries its own key in the header, so only the
  // namespace's ownership stands against it.
  auto res = send(other, pin_of(other, "alpha", 2));
  EXPECT_EQ(res->status, 422);
  EXPECT_EQ(body(res).find("field")->as_string(), "key_id");
  EXPECT_EQ(body(res).find("reason")->as_string(), "this namespace belongs to another pinner's key");
}

TEST_F(Service, APinAtTheLastSecondOfAFoldedDayIsRefused) {
  platform::make_folder(data_);
  // Marks the 13th as folded by writing to the fold file while the service is already running, so
  // the log has to notice it when the pin arrives.
  platform::append_line(data_ / "_folds.jsonl", "{\"day\":\"2026-12-13\"}\n");
  clock_ = "2026-12-13T23:59:59Z";
  auto res = send(owner_, pin_of(owner_, "alpha", 1));
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(body(res).find("field")->as_string(), "received_at");
  // One second later the day is the 14th, which is not folded, and the same pin is accepted.
  clock_ = "2026-12-14T00:00:00Z";
  EXPECT_EQ(send(owner_, pin_of(owner_, "alpha", 1))->status, 201);
  // The stored line ends in a newline, but the answer is the bare JSON.
  EXPECT_EQ(client_->Get("/witness/v1/folds/latest")->body, "{\"day\":\"2026-12-13\"}");
}

TEST_F(Service, BadPinsAreRefusedWithTheirField) {
  Json pin = pin_of(owner_, "alpha", 1);
  httplib::Headers headers{{"Public-Key", public_hex(owner_)}};
  // One newline after the canonical text is enough for a refusal, and the field is the whole pin
  // because no single member is at fault.
  auto res = client_->Post("/witness/v1/pins", headers, contract::canonical(pin) + "\n", "application/json");
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(body(res).find("field")->as_string(), "pin");
  // The body is now good and only the Public-Key header is absent, so the refusal moves on to
  // public_key.
  res = client_->Post("/witness/v1/pins", contract::canonical(pin), "application/json");
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(body(res).find("field")->as_string(), "public_key");
}

TEST_F(Service, AFirstRowEditedInPlaceFreezesTheNamespace) {
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(send(owner_, pin_of(owner_, "alpha", n))->status, 201);
  std::string bytes = read(log_file("alpha"));
  // Offset 15 in the timestamp is the last digit of the minutes, so 10:00:00 becomes 10:01:00. The
  // length stays the same and the JSON still parses; only the content has changed.
  bytes[bytes.find("2026-12-14T10:00:00Z") + 15] = '1';
  write(log_file("alpha"), bytes, 0644);
  // The receipt route asks for a single row, the newest, yet it must also refuse because of an
  // edit to the first one.
  for (const char* path : {"/witness/v1/pins/alpha", "/witness/v1/pins/alpha/receipt"}) {
    auto res = client_->Get(path);
    EXPECT_EQ(res->status, 409) << path;
    EXPECT_EQ(body(res).find("field")->as_string(), "namespace");
  }
  auto res = send(owner_, pin_of(owner_, "alpha", 4));
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(body(res).find("field")->as_string(), "namespace");
  // Other namespaces go on.
  EXPECT_EQ(send(owner_, pin_of(owner_, "beta", 1))->status, 201);
}

TEST_F(Service, UsageIsAnsweredToTheOwnerOnly) {
  for (int n = 1; n <= 2; ++n) ASSERT_EQ(send(owner_, pin_of(owner_, "alpha", n))->status, 201);
  // The query is signed and names the namespace, the witness and the time, all of which the
  // service is given to check.
  const std::string q = usage::encode_query(usage::make_query(owner_, "alpha", service_->id(), at_time(clock_)));
  auto res = client_->Get("/witness/v1/usage/alpha?q=" + q);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json answer = body(res);
  EXPECT_EQ(usage::check_counters(*answer.find("total")), std::nullopt);
  // Both pins were received on the same day, so the total and that day's counter must agree.
  EXPECT_EQ(*answer.find("total")->find("pins")->as_int64(), 2);
  EXPECT_EQ(*answer.find("days")->find("2026-12-14")->find("pins")->as_int64(), 2);
  auto other = owner_key_of(9);
  // This query is well formed and correctly signed, so it passes check_query and fails only at the
  // comparison with the owner, giving 403. With no query at all, the answer is 400.
  res = client_->Get("/witness/v1/usage/alpha?q=" +
                     usage::encode_query(usage::make_query(other, "alpha", service_->id(), at_time(clock_))));
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(client_->Get("/witness/v1/usage/alpha")->status, 400);
}

TEST_F(Service, KeyPinsArePagedAcrossTheAskersNamespacesOnly) {
  // beta is pinned before alpha, so the expected order shows sorting by name and not by arrival.
  // gamma belongs to another key and must not appear.
  for (int n = 1; n <= 2; ++n) ASSERT_EQ(send(owner_, pin_of(owner_, "beta", n))->status, 201);
  ASSERT_EQ(send(owner_, pin_of(owner_, "alpha", 1))->status, 201);
  auto other = owner_key_of(9);
  ASSERT_EQ(send(other, pin_of(other, "gamma", 1))->status, 201);
  const std::string asker = key_id(public_bytes(owner_));
  std::vector<std::string> seen;
  std::optional<key_pins::Cursor> after;
  // Three rows at two to a page need two rounds: alpha/1 and beta/1, then beta/2 without a next.
  // The bound of three keeps a cursor that never advances from looping forever.
  for (int page = 0; page < 3; ++page) {
    const Json query = key_pins::make_query(owner_, service_->id(), at_time(clock_), 2, after);
    auto res = client_->Get("/witness/v1/key-pins?q=" + usage::encode_query(query));
    ASSERT_EQ(res->status, 200) << res->body;
    const Json answer = body(res);
    const Json pins =
        key_pins::check_answer(answer, service_->public_key(), contract::canonical(query), asker, public_bytes(owner_));
    for (const Json& entry : pins.as_array()) {
      seen.push_back(entry.find("namespace")->as_string() + "/" + entry.find("seq")->integer_text());
    }
    if (!answer.contains("next")) break;
    after = key_pins::read_after(answer.find("next")->as_string());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha/1", "beta/1", "beta/2"}));
  // The query's own checks answer with their status codes.
  EXPECT_EQ(client_->Get("/witness/v1/key-pins")->status, 400);
  EXPECT_EQ(client_->Get("/witness/v1/key-pins?q=" + std::string(1025, 'A'))->status, 400);
  // Properly signed, but addressed to another witness, hence 403.
  Json elsewhere = key_pins::make_query(owner_, "did:key:zother", at_time(clock_), 2);
  auto res = client_->Get("/witness/v1/key-pins?q=" + usage::encode_query(elsewhere));
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(body(res).find("field")->as_string(), "witness");
  // Changing the limit after signing breaks the signature. The query still names the wrong
  // witness, so 401 shows that the signature is judged first.
  elsewhere["limit"] = 3;
  res = client_->Get("/witness/v1/key-pins?q=" + usage::encode_query(elsewhere));
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(body(res).find("field")->as_string(), "sig");
}

TEST_F(Service, APlanLimitIsAnsweredWith402) {
  WitnessServiceOptions options;
  // A folder of its own keeps this log apart from the fixture's service, which is running at the
  // same time.
  options.data = dir_ / "planned";
  // alpha has no entry under namespaces, so the default applies. The byte allowance is far above
  // what two pins need, which leaves the limit of one pin a day as the one that is hit.
  options.plans = std::make_shared<usage::Plans>(
      usage::parse_plans(R"({"v":1,"default":{"pins_per_day":1,"bytes_per_day":100000},"namespaces":{}})"));
  WitnessService planned(std::move(options));
  httplib::Client client(planned.base());
  httplib::Headers headers{{"Public-Key", public_hex(owner_)}};
  EXPECT_EQ(
      client.Post("/witness/v1/pins", headers, contract::canonical(pin_of(owner_, "alpha", 1)), "application/json")
          ->status,
      201);
  auto res =
      client.Post("/witness/v1/pins", headers, contract::canonical(pin_of(owner_, "alpha", 2)), "application/json");
  EXPECT_EQ(res->status, 402);
  EXPECT_EQ(body(res).find("field")->as_string(), "plan");
}

}  // namespace
}  // namespace witness::testing
