// The client's HTTP layer against a test witness on 127.0.0.1: headers sent, statuses
// returned as they come, redirects not followed, size caps, time limits, and the fetch and
// check of the witness key.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "client_witness_double.h"
#include "witness/client/http.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {
namespace {

using testing::WitnessDouble;
using namespace std::chrono_literals;

// Short limits keep the slow cases quick.
HttpOptions quick() {
  // The first limit bounds each wait for data, the second the whole exchange. The expected
  // sentences below spell them out as "0.3 seconds" and "1 seconds", and the handlers' sleeps are
  // chosen around them, so changing either value means changing those tests too.
  HttpOptions o;
  o.timeout = 300ms;
  o.deadline = 1000ms;
  return o;
}

// Three forms of one public key. They must agree with each other, and the refusal tests work by
// mixing members of two identities.
struct WitnessIdentity {
  std::string public_hex;
  std::string key_id;
  std::string did;
};

// Makes a fresh key on each call, so two identities differ. Only the public half is kept, because
// nothing in these tests signs.
WitnessIdentity new_identity() {
  auto pub = witness::public_bytes(witness::generate());
  return {witness::to_hex(pub), witness::key_id(pub), witness::did_from_public(pub)};
}

// Builds the body of a good key answer. The extra "other" member is there so that the successful
// fetches also show that unknown members are accepted; with_id set to false leaves out the
// identifier.
std::string key_json(const WitnessIdentity& w, bool with_id = true) {
  std::string s = R"({"key_id": ")" + w.key_id + R"(", "public_key": ")" + w.public_hex + "\"";
  if (with_id) s += R"(, "id": ")" + w.did + "\"";
  return s + ", \"other\": [1]}";
}

// Expects Unreachable (or a kind of it) with exactly this sentence.
template <typename Kind = Unreachable, typename F>
void expect_unreachable(F&& call, const std::string& sentence) {
  // Only the wanted kind is caught. An exception of another type leaves the helper and fails the
  // test through the framework, while a call that returns normally reaches the failure line.
  try {
    call();
    ADD_FAILURE() << "no failure; wanted: " << sentence;
  } catch (const Kind& e) {
    EXPECT_EQ(std::string(e.what()), sentence);
  }
}

// The counterpart for refusals: it compares the field as well as the reason, so a right sentence
// attached to the wrong field still fails.
template <typename F>
void expect_refused(F&& call, const std::string& field, const std::string& reason) {
  try {
    call();
    ADD_FAILURE() << "not refused; wanted: " << reason;
  } catch (const Refused& e) {
    EXPECT_EQ(e.field(), field);
    EXPECT_EQ(e.reason(), reason);
  }
}

TEST(BaseUrl, TrailingSlashesGoAndOnlyPlainWebAddressesAreTaken) {
  EXPECT_EQ(base_url("https://w.example/", "to"), "https://w.example");
  EXPECT_EQ(base_url("https://w.example/sub//", "to"), "https://w.example/sub");
  EXPECT_EQ(base_url("http://127.0.0.1:8080", "to"), "http://127.0.0.1:8080");
  EXPECT_EQ(base_url("HTTPS://W.example/a", "to"), "HTTPS://W.example/a");
  struct Case {
    // A JSON value and not a string, because the function also takes values of the wrong type; the
    // number 5 below must be refused and not converted.
    nlohmann::json value;
    std::string reason;
  };
  std::vector<Case> cases = {
      {5, "must be a URL"},
      {"https://[::1/x", "is not a valid URL"},
      {"https://exa mple", "is not a valid URL"},
      {"ftp://w.example", "only http and https URLs are used"},
      {"w.example", "only http and https URLs are used"},
      {"https://", "the URL has no host"},
      {"https:///path", "the URL has no host"},
      {"https://w.example/?a=1", "the URL must not carry a query or a fragment"},
      {"https://w.example#top", "the URL must not carry a query or a fragment"},
  };
  // The second argument is the name of the field to blame, so "from" has to come back in the
  // refusal unchanged.
  for (const auto& c : cases) expect_refused([&] { base_url(c.value, "from"); }, "from", c.reason);
}

TEST(PinKeyUrl, OnlyHttpsOrThisComputersLoopback) {
  for (const char* ok : {"https://w.example", "https://w.example:8443/sub", "http://127.0.0.1", "http://127.0.0.1:9",
                         "http://[::1]:8080", "http://localhost", "http://LOCALHOST:80"}) {
    EXPECT_TRUE(pin_key_url_ok(ok)) << ok;
  }
  for (const char* no : {"http://w.example", "http://localhost.", "http://127.0.0.2", "http://127.1",
                         "http://localhost.evil.example", "http://user@w.example", "ftp://localhost", "https://"}) {
    EXPECT_FALSE(pin_key_url_ok(no)) << no;
  }
}

TEST(Http, SendsTheAgreedHeadersAndReturnsEveryStatusWithItsBody) {
  // The handlers run on the server's side while the test waits, so what they record is guarded by
  // this lock. These variables are declared before the witness double, so they are destroyed after
  // it and outlive the handlers that refer to them.
  std::mutex m;
  httplib::Headers seen_post, seen_get;
  std::string seen_body;
  WitnessDouble w([&](httplib::Server& s) {
    s.Post("/witness/v1/pins", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      seen_post = req.headers;
      seen_body = req.body;
      res.status = 422;
      res.set_content(R"({"field":"key_id","reason":"no"})", "application/json");
    });
    s.Get("/witness/v1/folds/latest", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      seen_get = req.headers;
      res.status = 404;
      res.set_content(R"({"field":"fold"})", "application/json");
    });
  });
  // A 422 comes back as an ordinary reply with its body intact. Judging the status is left to the
  // caller; this layer throws only when no usable reply arrives.
  HttpReply post = http_request("POST", w.base() + "/witness/v1/pins", std::string(R"({"a":1})"), MAX_SMALL,
                                {{"Public-Key", std::string(64, 'a')}}, quick());
  EXPECT_EQ(post.status, 422);
  EXPECT_EQ(post.body, R"({"field":"key_id","reason":"no"})");
  // nullopt means no body at all, which is why the GET is expected below to carry no Content-Type,
  // unlike the POST.
  HttpReply get = http_request("GET", w.base() + "/witness/v1/folds/latest", std::nullopt, MAX_SMALL, {}, quick());
  EXPECT_EQ(get.status, 404);

  std::lock_guard lock(m);
  EXPECT_EQ(seen_body, R"({"a":1})");
  // Returns a marker for a missing header, so that absence can be compared like any value and is
  // not confused with an empty header.
  auto header = [](const httplib::Headers& h, const char* name) {
    auto it = h.find(name);
    return it == h.end() ? std::string("(absent)") : it->second;
  };
  EXPECT_EQ(header(seen_post, "Accept"), "application/json");
  EXPECT_EQ(header(seen_post, "Content-Type"), "application/json");
  EXPECT_EQ(header(seen_post, "Public-Key"), std::string(64, 'a'));
  // An Expect header would ask the server for an interim answer before the body is sent, costing
  // an extra wait on servers that do not give one.
  EXPECT_EQ(header(seen_post, "Expect"), "(absent)");
  EXPECT_EQ(header(seen_get, "Accept"), "application/json");
  EXPECT_EQ(header(seen_get, "Content-Type"), "(absent)");
  EXPECT_EQ(header(seen_get, "Cookie"), "(absent)");
}

TEST(Http, RedirectIsTheAnswerAndIsNotFollowed) {
  // Atomic because the handlers raise it outside the test's own thread. The target is served for
  // both POST and GET, since a client that follows a 302 after a POST may repeat it with either
  // method.
  std::atomic<int> followed{0};
  WitnessDouble w([&](httplib::Server& s) {
    s.Post("/witness/v1/pins", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/elsewhere");
      res.set_content("moved", "text/plain");
    });
    s.Post("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
      ++followed;
      res.set_content("{}", "application/json");
    });
    s.Get("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
      ++followed;
      res.set_content("{}", "application/json");
    });
  });
  HttpReply r = http_request("POST", w.base() + "/witness/v1/pins", std::string("{}"), MAX_SMALL, {}, quick());
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.body, "moved");
  EXPECT_EQ(followed.load(), 0);
}

TEST(Http, SizeCapsByLengthAndByWhatCame) {
  WitnessDouble w([](httplib::Server& s) {
    s.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(65536, 'x'), "application/json");
    });
    // The length is announced with this reply, so the error can state the full 70000 bytes. The
    // unsized reply below has no such figure, and its sentence says only that it is larger than
    // the cap.
    s.Get("/long", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(70000, 'x'), "application/json");
    });
    // No length given: the body is sent in chunks until it is over the cap.
    s.Get("/unsized", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // The offset counts the bytes already sent. Sixteen pieces of 4096 make 65536, the next
        // piece is min(4096, 1) = 1 byte, and at 65537 the body ends: exactly one byte over the
        // small cap.
        if (offset >= 65537) {
          sink.done();
          return true;
        }
        std::string piece(std::min<size_t>(4096, 65537 - offset), 'y');
        return sink.write(piece.data(), piece.size());
      });
    });
  });
  // The cap is inclusive: a reply of exactly 65536 bytes is accepted whole.
  EXPECT_EQ(http_request("GET", w.base() + "/exact", std::nullopt, MAX_SMALL, {}, quick()).body.size(), 65536u);
  expect_unreachable([&] { http_request("GET", w.base() + "/long", std::nullopt, MAX_SMALL, {}, quick()); },
                     "the reply from " + w.base() + "/long is 70000 bytes, larger than 65536 bytes");
  expect_unreachable([&] { http_request("GET", w.base() + "/unsized", std::nullopt, MAX_SMALL, {}, quick()); },
                     "the reply from " + w.base() + "/unsized is larger than 65536 bytes");
  // The same reply fits a larger cap.
  EXPECT_EQ(http_request("GET", w.base() + "/unsized", std::nullopt, MAX_REPLY, {}, quick()).body.size(), 65537u);
}

TEST(Http, TimeLimitsOnEachWaitAndOnTheWholeReply) {
  WitnessDouble w([](httplib::Server& s) {
    s.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      // Longer than the 300 ms allowed for one wait but shorter than the 1000 ms deadline, so it
      // is the wait limit that must end this request.
      std::this_thread::sleep_for(900ms);
      res.set_content("{}", "application/json");
    });
    // Headers at once, then the body stalls.
    s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // The first call sends "{" straight away and the second sleeps. The reply has therefore
        // begun, and the error must say it "could not be read" and not that the witness cannot be
        // reached.
        if (offset > 0) {
          std::this_thread::sleep_for(900ms);
          sink.done();
          return true;
        }
        return sink.write("{", 1);
      });
    });
    // One byte every 100 ms: each wait is short, the whole reply is not.
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // Twenty bytes at 100 ms each take about 2 seconds. No single gap reaches 300 ms, so only
        // the 1000 ms deadline can stop this one.
        if (offset >= 20) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(100ms);
        return sink.write(" ", 1);
      });
    });
  });
  // A steady clock, so that a change of the system time cannot upset the measurement.
  auto started = std::chrono::steady_clock::now();
  expect_unreachable([&] { http_request("GET", w.base() + "/silent", std::nullopt, MAX_SMALL, {}, quick()); },
                     "cannot reach " + w.base() + "/silent: no data came for 0.3 seconds");
  expect_unreachable([&] { http_request("GET", w.base() + "/stall", std::nullopt, MAX_SMALL, {}, quick()); },
                     "the reply from " + w.base() + "/stall could not be read: no data came for 0.3 seconds");
  expect_unreachable([&] { http_request("GET", w.base() + "/trickle", std::nullopt, MAX_SMALL, {}, quick()); },
                     "the witness at " + w.base() + "/trickle took more than 1 seconds to answer");
  // Each case ended at its own limit (about 1.6 s in all), not when the witness finished
  // (3.8 s in all); the bound between leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
}

TEST(Http, NothingListeningIsUnreachable) {
  // Declared outside the block so that it outlives the server: the port is read while the double
  // is running and used once the double is gone, which gives a port that was just released.
  int port;
  {
    WitnessDouble closed([](httplib::Server&) {});
    port = closed.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/witness/v1/key";
  try {
    http_request("GET", url, std::nullopt, MAX_SMALL, {}, quick());
    ADD_FAILURE() << "reached a closed port";
  } catch (const Unreachable& e) {
    // Only the beginning is compared, because the rest of the sentence gives the cause of the
    // failed connection.
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot reach " + url + ": ")) << e.what();
  }
}

TEST(RefusalBody, FieldAndReasonAsSentOrNoReadableReason) {
  WitnessRefusal plain = refusal_from_reply({422, R"({"field": "key_id", "reason": "not yours", "x": 1})"});
  EXPECT_EQ(plain.status(), 422);
  EXPECT_EQ(plain.field(), nlohmann::json("key_id"));
  EXPECT_EQ(plain.reason(), nlohmann::json("not yours"));

  // Values keep their JSON type, so the field stays the number 7. A readable object without a
  // reason leaves the reason empty, unlike the unreadable bodies below, which get a stock
  // sentence.
  WitnessRefusal odd = refusal_from_reply({400, R"({"field": 7})"});
  EXPECT_EQ(odd.field(), nlohmann::json(7));
  EXPECT_FALSE(odd.reason().has_value());

  // Unreadable covers more than broken JSON: an empty body, an array, a bare string and an object
  // that repeats a name all lose both field and reason. The status is still known from the reply.
  for (const char* body : {"", "[1]", "not json", R"({"field": "a", "field": "b"})", "\"text\""}) {
    WitnessRefusal unread = refusal_from_reply({403, body});
    EXPECT_FALSE(unread.field().has_value()) << body;
    EXPECT_EQ(unread.reason(), nlohmann::json("the witness refused without a readable reason")) << body;
  }
}

TEST(WitnessKeyFetch, TakesAMatchingKeyWithOrWithoutItsIdentifier) {
  WitnessIdentity id = new_identity();
  // Served under "/sub" to show that the path of the base URL is kept in front of the endpoint's
  // own path.
  WitnessDouble with_id([&](httplib::Server& s) {
    s.Get("/sub/witness/v1/key",
          [&](const httplib::Request&, httplib::Response& res) { res.set_content(key_json(id), "application/json"); });
  });
  WitnessKey k = fetch_witness(with_id.base() + "/sub", quick());
  EXPECT_EQ(k, (WitnessKey{id.did, id.key_id, id.public_hex}));
  EXPECT_EQ(fetch_witness_id(with_id.base() + "/sub", quick()), id.did);

  WitnessDouble without_id([&](httplib::Server& s) {
    s.Get("/witness/v1/key", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(key_json(id, false), "application/json");
    });
  });
  // The answer carried no identifier, so the one returned must have been derived from the public
  // key.
  EXPECT_EQ(fetch_witness(without_id.base(), quick()).id, id.did);
}

// The error's type tells callers what happened: 429 gives Busy and 503 gives Trouble, while 404
// and 301 are checked as Unreachable.
TEST(WitnessKeyFetch, StatusesBecomeBusyTroubleOrUnreachable) {
  WitnessDouble w([](httplib::Server& s) {
    s.Get("/busy/witness/v1/key", [](const httplib::Request&, httplib::Response& res) { res.status = 429; });
    s.Get("/down/witness/v1/key", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    s.Get("/moved/witness/v1/key", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "/witness/v1/key");
    });
  });
  expect_unreachable<Busy>([&] { fetch_witness(w.base() + "/busy", quick()); },
                           "the witness key endpoint answered status 429, too many requests just now");
  expect_unreachable<Trouble>([&] { fetch_witness(w.base() + "/down", quick()); },
                              "the witness key endpoint answered status 503");
  // No handler is registered for this path, so the server itself answers 404.
  expect_unreachable([&] { fetch_witness(w.base() + "/none", quick()); },
                     "the witness key endpoint answered status 404");
  // The redirect points to a path that this server does not serve. Had it been followed, the
  // sentence would name status 404 and not 301.
  expect_unreachable([&] { fetch_witness(w.base() + "/moved", quick()); },
                     "the witness key endpoint answered status 301");
}

TEST(WitnessKeyFetch, KeysThatDoNotHoldTogetherAreRefusedAtKeyId) {
  WitnessIdentity id = new_identity();
  WitnessIdentity other = new_identity();
  std::string upper = id.public_hex;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // From "/d" on, each answer is well-formed JSON with one fault. "/d" has the right key_id but an
  // upper case key; "/e" has a key_id that belongs to another key; "/f" has another key's
  // identifier; "/g" has an identifier that is not a string. A fetch must therefore check each
  // member against the public key, not only its shape.
  std::map<std::string, std::string> answers = {
      {"/a", "not json"},
      {"/b", R"({"key_id": "x", "key_id": "y"})"},
      {"/c", "[1]"},
      {"/d", R"({"key_id": ")" + id.key_id + R"(", "public_key": ")" + upper + "\"}"},
      {"/e", R"({"key_id": ")" + other.key_id + R"(", "public_key": ")" + id.public_hex + "\"}"},
      {"/f",
       R"({"key_id": ")" + id.key_id + R"(", "public_key": ")" + id.public_hex + R"(", "id": ")" + other.did + "\"}"},
      {"/g", R"({"key_id": ")" + id.key_id + R"(", "public_key": ")" + id.public_hex + R"(", "id": 7})"},
  };
  WitnessDouble w([&](httplib::Server& s) {
    for (const auto& [prefix, body] : answers) {
      // Copied so that the handler holds its own body; it runs later, after this loop has moved on
      // to other entries.
      std::string b = body;
      s.Get(prefix + "/witness/v1/key",
            [b](const httplib::Request&, httplib::Response& res) { res.set_content(b, "application/json"); });
    }
  });
  // Uses the same prefixes as the answers above, and this is the map the checks walk, so a new
  // answer needs a reason here to be tested. A repeated name counts as invalid JSON, which is why
  // "/b" shares the sentence of "/a".
  std::map<std::string, std::string> reasons = {
      {"/a", "the witness served a key that is not valid JSON"},
      {"/b", "the witness served a key that is not valid JSON"},
      {"/c", "the witness key must be a JSON object"},
      {"/d", "the witness public key must be 64 lower case hex characters"},
      {"/e", "the witness key_id is not the SHA-256 of its public key"},
      {"/f", "the witness identifier does not name its public key"},
      {"/g", "the witness identifier does not name its public key"},
  };
  for (const auto& [prefix, reason] : reasons) {
    expect_refused([&] { fetch_witness(w.base() + prefix, quick()); }, "key_id", reason);
    // In plain words an answer that cannot be read, never a witness that changed its key.
    try {
      // Fetched a second time because the helper above does not hand back the exception. That
      // first call has already reported a failure if nothing was thrown, so this block only looks
      // at the plain wording.
      fetch_witness(w.base() + prefix, quick());
    } catch (const Refused& e) {
      EXPECT_EQ(e.plain(), std::optional<std::string>(PLAIN_KEY_ANSWER_UNREADABLE)) << prefix;
    }
  }
}

}  // namespace
}  // namespace witness::client
