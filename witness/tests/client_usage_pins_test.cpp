// The usage and pins commands against the test witness service, and against doubles that
// answer with the statuses a real witness may give.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include "client_test_folder.h"
#include "client_witness_double.h"
#include "witness/client/key_file.h"
#include "witness/client/runner.h"
#include "witness/lib/canonical_json.h"
#include "witness/lib/contract.h"
#include "witness/lib/did_key.h"
#include "witness/tests/witness_service.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;

class Asking : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    fs::create_directory(path("keys"));
    ::chmod(path("keys").c_str(), 0700);
    owner_.emplace(key_file::create(key()).key);
    witness::testing::WitnessServiceOptions options;
    options.data = path("data");
    service_ = std::make_unique<witness::testing::WitnessService>(std::move(options));
  }
  fs::path key() const { return path("keys") / "owner.key"; }

  void pin(const PrivateKey& key, const std::string& ns, std::int64_t n) {
    const Json p = contract::make_pin(key, ns, contract::make_head(n, std::string(64, 'a' + static_cast<char>(n % 6))),
                                      std::chrono::system_clock::now());
    auto placed = service_->log().append(p, contract::format_time(std::chrono::system_clock::now()),
                                         Json(to_hex(public_bytes(key))), contract::canonical(p));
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
    return std::make_unique<testing::WitnessDouble>([=](httplib::Server& s) {
      s.Get("/witness/v1/key",
            [=](const httplib::Request&, httplib::Response& res) { res.set_content(key_body, "application/json"); });
      s.Get(R"(/witness/v1/(usage/.*|key-pins))", [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
      });
    });
  }

  std::optional<PrivateKey> owner_;
  std::unique_ptr<witness::testing::WitnessService> service_;
};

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

TEST_F(Asking, UsageRefusalsAndFailures) {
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

  auto busy = answering(503);
  const Ran down = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", busy->base()});
  EXPECT_EQ(down.code, 2);
  ASSERT_EQ(down.lines.size(), 2u);
  EXPECT_EQ(down.lines[0], "could not read usage: the witness answered status 503 without usage counters");
  EXPECT_TRUE(down.lines[1].starts_with("in plain words: The witness had a problem on its side.")) << down.lines[1];
  auto limited = answering(429, R"({"field":"q","reason":"too many queries"})");
  const Ran slow = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", limited->base()});
  EXPECT_EQ(slow.code, 1);
  EXPECT_EQ(slow.lines[0], "refused by the witness: status 429: field q: too many queries");
  // Counters with a key that is not one.
  auto odd = answering(200, R"({"days":{},"total":{"pins":0,"receipts":0,"bytes":0,"first_received_at":null,)"
                            R"("last_received_at":null,"unbound_pins":0,"unbound_bytes":0,"extra":1}})");
  const Ran unread = run({"usage", "--namespace", "alpha", "--key", key().string(), "--to", odd->base()});
  EXPECT_EQ(unread.code, 2);
  ASSERT_EQ(unread.lines.size(), 2u);
  EXPECT_EQ(unread.lines[0], "could not read usage: the witness answered status 200 without usage counters");
  EXPECT_EQ(unread.lines[1], "in plain words: The witness did not give this record's counts.");
}

}  // namespace
}  // namespace witness::client
