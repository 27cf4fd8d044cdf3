// The usage and pins commands against the test witness service, and against doubles that
// answer with the statuses a real witness may give.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include "client_test_folder.h"
#include "client_witness_double.h"
#include "witness/client/key_file.h"
#include "witness/client/runner.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/log/key_pins.h"
#include "witness/tests/witness_service.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;

// Fixture with a running witness service, an owner key on disk and two kinds of double. Commands
// go to the service for ordinary answers and to a double for answers the service would not readily
// give. The doubles present the service's own key, so the client gets past the key request and
// reaches the answer under test.
class Asking : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    fs::create_directory(path("keys"));
    ::chmod(path("keys").c_str(), 0700);
    // owner_ is the key that was written to the file, so pins signed with it belong to the key
    // that commands name through key().
    owner_.emplace(key_file::create(key()).key);
    witness::testing::WitnessServiceOptions options;
    options.data = path("data");
    service_ = std::make_unique<witness::testing::WitnessService>(std::move(options));
  }
  fs::path key() const { return path("keys") / "owner.key"; }

  // Puts a pin straight into the service's log, with no HTTP request, so a test can store pins of
  // several keys before it runs a command. The chain is one hex letter repeated 64 times, chosen
  // by n: 1 gives 'b', 2 gives 'c', and 6 wraps round to 'a'.
  void pin(const PrivateKey& key, const std::string& ns, std::int64_t n) {
    const Json p = contract::make_pin(key, ns, contract::make_head(n, std::string(64, 'a' + static_cast<char>(n % 6))),
                                      std::chrono::system_clock::now());
    // The log gets the parsed pin together with its receive time, the signer's public key in hex
    // and the pin's canonical bytes; key and bytes must belong to that same pin.
    auto placed = service_->log().append(p, contract::format_time(std::chrono::system_clock::now()),
                                         Json(to_hex(public_bytes(key))), contract::canonical(p));
    // A fatal assertion in a helper leaves the helper alone, so the calling test still goes on
    // after a failure here.
    ASSERT_TRUE(std::holds_alternative<Json>(placed));
  }

  struct Ran {
    int code = -1;
    std::vector<std::string> lines;
  };
  Ran run(const std::vector<std::string>& words) {
    Ran r;
    RunIo io;
    io.results = [&](const std::string& l) { r.lines.push_back(l); };
    io.http.timeout = std::chrono::milliseconds(5000);
    r.code = run_client(words, PROGRAM_NAME, io);
    return r;
  }

  // A double serving the service's key and answering every other GET with this status.
  std::unique_ptr<testing::WitnessDouble> answering(int status, std::string body = "") {
    const std::string key_body = "{\"id\":\"" + service_->id() + "\",\"key_id\":\"" +
                                 witness::key_id(service_->public_key()) + "\",\"public_key\":\"" +
                                 to_hex(service_->public_key()) + "\"}";
    // Handlers run after this function has returned, so the key body, status and answer body are
    // captured by copy.
    return std::make_unique<testing::WitnessDouble>([=](httplib::Server& s) {
      s.Get("/witness/v1/key",
            [=](const httplib::Request&, httplib::Response& res) { res.set_content(key_body, "application/json"); });
      // One pattern covers both commands: usage paths with anything after the slash, and key-pins.
      s.Get(R"(/witness/v1/(usage/.*|key-pins))", [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
      });
    });
  }

  // A double serving the service's key and signing key-pins answers of no pins, each
  // changed by `change` and signed again.
  std::unique_ptr<testing::WitnessDouble> signing(std::function<void(Json&)> change) {
    const std::string key_body = "{\"id\":\"" + service_->id() + "\",\"key_id\":\"" +
                                 witness::key_id(service_->public_key()) + "\",\"public_key\":\"" +
                                 to_hex(service_->public_key()) + "\"}";
    // Capturing this means the handler reads service_ at the time of each request, so the double
    // must be gone before the fixture's service is. Tests keep it in a local variable, which sees
    // to that.
    return std::make_unique<testing::WitnessDouble>([=, this](httplib::Server& s) {
      s.Get("/witness/v1/key",
            [=](const httplib::Request&, httplib::Response& res) { res.set_content(key_body, "application/json"); });
      s.Get("/witness/v1/key-pins", [=, this](const httplib::Request& req, httplib::Response& res) {
        // The query arrives as base64url in q. Its exact decoded bytes go into the answer next to
        // the parsed form, which ties the answer to the query the client really sent.
        const Bytes raw = b64u_decode(req.get_param_value("q"));
        const std::string bytes(raw.begin(), raw.end());
        Json answer = key_pins::make_answer(service_->key(), witness::read_json(bytes), bytes, {}, false,
                                            contract::format_time(std::chrono::system_clock::now()));
        // The change comes before the signing. The altered answer therefore carries a valid
        // signature, and the client has to catch the fault from the content itself.
        change(answer);
        res.set_content(dumps(contract::sign(service_->key(), answer)), "application/json");
      });
    });
  }

  std::optional<PrivateKey> owner_;
  std::unique_ptr<witness::testing::WitnessService> service_;
};

// Two pins in one namespace print as a total line followed by a line for the day; with --json the
// same counts come as a single line.
TEST_F(Asking, UsagePrintsTheNamespaceAndItsDays) {
  pin(*owner_, "alpha", 1);
  pin(*owner_, "alpha", 2);
  const Ran r = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", service_->base()});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_TRUE(r.lines[0].starts_with("namespace alpha: 2 pins, 2 receipts, ")) << r.lines[0];
  EXPECT_TRUE(r.lines[1].starts_with("on ")) << r.lines[1];
  EXPECT_NE(r.lines[1].find(": 2 pins, 2 receipts, "), std::string::npos) << r.lines[1];
  const Ran json = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", service_->base(), "--json"});
  EXPECT_EQ(json.code, 0);
  ASSERT_EQ(json.lines.size(), 1u);
  EXPECT_TRUE(json.lines[0].starts_with("{\"days\": {")) << json.lines[0];
}

// Separates two kinds of failure by exit code: 1 when the client or the witness refuses the
// request, 2 when no usable counters came back.
TEST_F(Asking, UsageRefusalsAndFailures) {
  // The capital A breaks the lowercase rule. The text starts with "refused:" and not "refused by
  // the witness:", which marks it as the client's own check.
  const Ran bad_ns = run({"usage", "--namespace", "Alpha", "--key", key().string(), "--to", service_->base()});
  EXPECT_EQ(bad_ns.code, 1);
  EXPECT_EQ(bad_ns.lines[0],
            "refused: field namespace: must be 1 to 64 characters of lowercase a to z, digits, dot, underscore or "
            "hyphen, starting with a letter or digit");
  // Another key's namespace: the witness's own refusal.
  pin(private_from_bytes(Bytes(32, 5)), "beta", 1);
  const Ran other = run({"usage", "--namespace", "beta", "--key", key().string(), "--to", service_->base()});
  EXPECT_EQ(other.code, 1);
  EXPECT_TRUE(other.lines[0].starts_with("refused by the witness: status 403: field by: ")) << other.lines[0];

  // A 503 with an empty body has no reason to pass on, so the client reports a failed read with
  // code 2 and adds a line in plain words.
  auto busy = answering(503);
  const Ran down = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", busy->base()});
  EXPECT_EQ(down.code, 2);
  ASSERT_EQ(down.lines.size(), 2u);
  EXPECT_EQ(down.lines[0], "could not read usage: the witness answered status 503 without usage counters");
  EXPECT_TRUE(down.lines[1].starts_with("in plain words: The witness had a problem on its side.")) << down.lines[1];
  // Here the body names a field and a reason, so the client passes them on as the witness's
  // refusal with code 1, unlike the 503 above.
  auto limited = answering(429, R"({"field":"q","reason":"too many queries"})");
  const Ran slow = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", limited->base()});
  EXPECT_EQ(slow.code, 1);
  EXPECT_EQ(slow.lines[0], "refused by the witness: status 429: field q: too many queries");
  // Counters with a key that is not one.
  auto odd = answering(200, R"({"days":{},"total":{"pins":0,"receipts":0,"bytes":0,"first_received_at":null,)"
                            R"("last_received_at":null,"unbound_pins":0,"unbound_bytes":0,"extra":1}})");
  // Status 200 is not enough: one unknown name inside total makes the client reject the whole
  // answer rather than print the zeros it could read.
  const Ran unread = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", odd->base()});
  EXPECT_EQ(unread.code, 2);
  ASSERT_EQ(unread.lines.size(), 2u);
  EXPECT_EQ(unread.lines[0], "could not read usage: the witness answered status 200 without usage counters");
  EXPECT_EQ(unread.lines[1], "in plain words: The witness did not give this record's counts.");
}

TEST_F(Asking, PinsPageByPageWithEveryCheck) {
  pin(*owner_, "alpha", 1);
  pin(*owner_, "beta", 1);
  pin(private_from_bytes(Bytes(32, 5)), "gamma", 1);
  // With two pins of this key and a page size of 1, a single answer cannot hold them all, so the
  // client has to ask again and join the pages. Three pins are stored, but gamma is signed by
  // another key and must not show: the three lines are alpha, beta and the summary.
  const Ran r = run({"pins", "--key", key().string(), "--to", service_->base(), "--page", "1"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 3u);
  const std::string served = witness::key_id(service_->public_key());
  EXPECT_TRUE(r.lines[0].starts_with("namespace alpha, pin 1: head n 1 chain ")) << r.lines[0];
  EXPECT_TRUE(r.lines[0].ends_with(", receipt verifies under witness key_id " + served)) << r.lines[0];
  EXPECT_TRUE(r.lines[1].starts_with("namespace beta, pin 1: ")) << r.lines[1];
  EXPECT_EQ(r.lines[2], "2 pins in 2 namespaces, every receipt verifies");
  // Giving the key id that the service really has changes nothing in the outcome, and the JSON
  // reports no unchecked namespaces.
  const Ran json =
      run({"pins", "--key", key().string(), "--to", service_->base(), "--json", "--witness-key-id", served});
  EXPECT_EQ(json.code, 0);
  ASSERT_EQ(json.lines.size(), 1u);
  EXPECT_NE(json.lines[0].find("\"unchecked\": 0"), std::string::npos);
  // A different id stops the command after the key request, before any query goes out, and the
  // refusal names the id that was served.
  const Ran other =
      run({"pins", "--key", key().string(), "--to", service_->base(), "--witness-key-id", std::string(64, 'a')});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.lines[0], "refused: field witness_key_id: the witness answered with the key_id " + served +
                                ", not the one given; no query was sent");
}

TEST_F(Asking, PinsRefusalsAndFailures) {
  // The values just outside each end of the allowed range 1 to 1000.
  for (const char* page : {"0", "1001"}) {
    const Ran r = run({"pins", "--key", key().string(), "--to", service_->base(), "--page", page});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.lines[0], "refused: field page: must be a whole number from 1 to 1000");
  }
  // "AB" is both too short and in upper case, and is refused by the format rule before it is
  // compared with any served key.
  const Ran bad_id = run({"pins", "--key", key().string(), "--to", service_->base(), "--witness-key-id", "AB"});
  EXPECT_EQ(bad_id.lines[0],
            "refused: field witness_key_id: must be 64 lower case hex, the witness key id you were given");

  // The answer lists no pins but says 2 namespaces could not be checked. That alone turns the exit
  // code to 1, because the list may be incomplete; the plain output says so on its second line.
  auto unchecked = signing([](Json& a) { a["unchecked"] = 2; });
  const Ran json = run({"pins", "--key", key().string(), "--to", unchecked->base(), "--json"});
  EXPECT_EQ(json.code, 1);
  ASSERT_EQ(json.lines.size(), 1u);
  EXPECT_NE(json.lines[0].find("\"unchecked\": 2"), std::string::npos) << json.lines[0];
  const Ran plain = run({"pins", "--key", key().string(), "--to", unchecked->base()});
  EXPECT_EQ(plain.code, 1);
  ASSERT_EQ(plain.lines.size(), 3u);
  EXPECT_EQ(plain.lines[1],
            "2 namespaces on this witness do not verify, so the witness cannot tell whose they are; "
            "pins of this key there, if any, are not listed");

  // This double puts the same next value on each answer and never sends a pin. A client that
  // simply followed it would ask forever, so the command must refuse instead.
  auto endless = signing([](Json& a) { a["next"] = "alpha/1"; });
  const Ran next = run({"pins", "--key", key().string(), "--to", endless->base()});
  EXPECT_EQ(next.code, 1);
  EXPECT_EQ(next.lines[0], "refused: field next: the witness said more pins follow but gave no way to ask for them");
  // The signature holds, but the query field no longer matches what was sent. This check keeps a
  // genuine answer to one query from being taken as the answer to another.
  auto other_query = signing([](Json& a) { a["query"] = std::string(64, '0'); });
  const Ran stale = run({"pins", "--key", key().string(), "--to", other_query->base()});
  EXPECT_EQ(stale.code, 1);
  EXPECT_EQ(stale.lines[0], "refused: field query: the answer is for another query than the one sent");

  // The same split as for usage: a bare 503 ends with code 2, while a 429 that gives its reason
  // ends with code 1.
  auto busy = answering(503);
  const Ran down = run({"pins", "--key", key().string(), "--to", busy->base()});
  EXPECT_EQ(down.code, 2);
  EXPECT_EQ(down.lines[0], "could not read the pins: the witness answered status 503");
  auto limited = answering(429, R"({"field":"q","reason":"too many queries"})");
  EXPECT_EQ(run({"pins", "--key", key().string(), "--to", limited->base()}).code, 1);
}

}  // namespace
}  // namespace witness::client
