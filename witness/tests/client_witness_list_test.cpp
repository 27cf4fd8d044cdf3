// The list of witnesses: its shape, each field's refusal, and reading it from a file or a
// test witness on 127.0.0.1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client_test_folder.h"
#include "client_witness_double.h"
#include "witness/client/refusals.h"
#include "witness/client/witness_list.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The seed byte fills all 32 bytes of the private key, so did(1) gives the same id on every call
// and a test can name an expected witness by number. The cast keeps only the low eight bits, so
// seeds 256 apart would name the same witness.
std::string did(int seed) {
  Bytes s(32, static_cast<std::uint8_t>(seed));
  return did_from_public(public_bytes(ByteView(s)));
}

json entry(int seed, const std::string& name = "A witness", const std::string& url = "https://w.example") {
  return {{"id", did(seed)}, {"name", name}, {"url", url}};
}

// The two entries need different seeds, because a repeated id is refused. The first URL ends in
// two slashes on purpose: ReadsEntriesInOrderWithoutTrailingSlashes expects both to be gone after
// parsing.
json good_list() {
  return {{"v", 1},
          {"issued", "2026-03-01T12:00:00Z"},
          {"witnesses", {entry(1, "One", "https://one.example//"), entry(2, "Two")}}};
}

// Turns a refusal into one "field: reason" string, so a single comparison checks both parts. Only
// Refused is caught; another exception type escapes and fails the test instead of passing for a
// refusal.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const Refused& e) {
    return e.field() + ": " + e.reason();
  }
  return "(accepted)";
}

// Dumps the list to text first, so a changed JSON value passes through the same parser as a list
// that came from a file or an address.
std::string refusal_of(const json& list) {
  return refusal([&] { parse_witness_list(list.dump()); });
}

TEST(WitnessList, ReadsEntriesInOrderWithoutTrailingSlashes) {
  auto entries = parse_witness_list(good_list().dump());
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].id, did(1));
  EXPECT_EQ(entries[0].name, "One");
  EXPECT_EQ(entries[0].url, "https://one.example");
  EXPECT_EQ(entries[1].name, "Two");
  // A list that names no witness is still well formed: it is read as zero entries, not refused.
  json empty = good_list();
  empty["witnesses"] = json::array();
  EXPECT_TRUE(parse_witness_list(empty.dump()).empty());
}

TEST(WitnessList, EachFaultNamesItsField) {
  struct Case {
    std::function<void(json&)> spoil;
    std::string want;
  };
  // Each case changes a good list in place and gives the full refusal expected. Matching the whole
  // text also pins the path, such as witnesses.1.key_id, where the number is the entry's position
  // counted from 0.
  std::vector<Case> cases = {
      {[](json& l) { l = json::array(); }, "witnesses: the list must be a JSON object"},
      {[](json& l) { l.erase("issued"); }, "issued: the field is missing from the list of witnesses"},
      {[](json& l) {
         // Two required fields are gone and only v is named, which fixes which missing field is
         // reported first.
         l.erase("v");
         l.erase("witnesses");
       },
       "v: the field is missing from the list of witnesses"},
      {[](json& l) {
         // With two unknown fields present, the refusal names note and not zz.
         l["note"] = "x";
         l["zz"] = 1;
       },
       "note: is not a field of a version 1 list of witnesses"},
      {[](json& l) { l["v"] = true; }, "v: must be the integer 1"},
      {[](json& l) { l["v"] = 1.0; }, "v: must be the integer 1"},
      {[](json& l) { l["v"] = 2; }, "v: must be the integer 1"},
      {[](json& l) { l["issued"] = "2025-02-30T00:00:00Z"; }, "issued: is not a real date and time"},
      {[](json& l) { l["issued"] = "2025-02-03 00:00:00Z"; },
       "issued: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {[](json& l) { l["issued"] = 5; },
       "issued: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {[](json& l) { l["witnesses"] = json::object(); }, "witnesses: must be a list"},
      {[](json& l) { l["witnesses"][1] = "x"; }, "witnesses.1: must be an object"},
      {[](json& l) { l["witnesses"][0].erase("name"); }, "witnesses.0.name: the field is missing"},
      {[](json& l) { l["witnesses"][1]["key_id"] = "x"; }, "witnesses.1.key_id: is not a field of a listed witness"},
      {[](json& l) { l["witnesses"][0]["id"] = "did:key:zAB"; },
       "witnesses.0.id: is not a valid did:key: it does not carry the 32 byte signing key prefix 0xed 0x01"},
      {[](json& l) { l["witnesses"][0]["id"] = 7; }, "witnesses.0.id: is not a valid did:key: it is not a string"},
      {[](json& l) { l["witnesses"].push_back(entry(1)); }, "witnesses.2.id: lists the same witness twice"},
      {[](json& l) { l["witnesses"][0]["name"] = std::string(201, 'n'); },
       "witnesses.0.name: must be printable text of 1 to 200 characters"},
      {[](json& l) { l["witnesses"][0]["name"] = "a\tb"; },
       "witnesses.0.name: must be printable text of 1 to 200 characters"},
      {[](json& l) { l["witnesses"][0]["name"] = ""; },
       "witnesses.0.name: must be printable text of 1 to 200 characters"},
      {[](json& l) { l["witnesses"][0]["url"] = "https://w.example/?x=1"; },
       "witnesses.0.url: the URL must not carry a query or a fragment"},
  };
  for (const Case& c : cases) {
    // A fresh list for every case keeps one case's damage out of the next.
    json list = good_list();
    c.spoil(list);
    EXPECT_EQ(refusal_of(list), c.want) << list.dump();
  }
  // 200 characters (not bytes) is the limit.
  json list = good_list();
  // Each pass adds U+00E9, which takes two bytes in UTF-8, so the name is 200 characters but 400
  // bytes. A limit counted in bytes would refuse it.
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xC3\xA9";
  list["witnesses"][0]["name"] = name;
  EXPECT_EQ(refusal_of(list), "(accepted)");
  // This text is written by hand because a json object cannot hold one key twice, and dump() would
  // write a NaN as null.
  EXPECT_EQ(refusal([] { parse_witness_list("{\"v\":1,\"v\":1}"); }), "witnesses: the list is not valid JSON");
  EXPECT_EQ(refusal([] { parse_witness_list("{\"v\":NaN}"); }), "witnesses: the list is not valid JSON");
}

class WitnessListFiles : public testing::TempFolder {};

TEST_F(WitnessListFiles, FromAFile) {
  write(path("w.json"), good_list().dump());
  auto pairs = load_witness_list(path("w.json").string(), {});
  ASSERT_EQ(pairs.size(), 2U);
  EXPECT_EQ(pairs[1], std::make_pair(did(2), std::string("Two")));

  // A file of zero bytes has its own message, apart from the one for text that is not JSON.
  write(path("empty.json"), "");
  EXPECT_EQ(refusal([&] { load_witness_list(path("empty.json").string(), {}); }),
            "witnesses: the list file is empty, zero bytes");
  // The file is one byte over the limit and holds only spaces, which is not JSON either. The
  // expected refusal is about size, so the size has to be judged before the content.
  write(path("big.json"), std::string(MAX_WITNESS_LIST + 1, ' '));
  EXPECT_EQ(refusal([&] { load_witness_list(path("big.json").string(), {}); }), "witnesses: the list is too large");
  EXPECT_EQ(refusal([&] { load_witness_list(path("none.json").string(), {}); }),
            "witnesses: the list cannot be read: No such file or directory");
  // A scheme other than http or https gets its own refusal and is not tried as a file name.
  EXPECT_EQ(refusal([&] { load_witness_list(std::string("ftp://x.example/w.json"), {}); }),
            "witnesses: only a file, or an http or https URL, is used");
}

TEST(WitnessListFetch, FromAnAddress) {
  const std::string body = good_list().dump();
  // The handler for /list.json holds body by reference, so body has to be declared before the
  // double and outlive it.
  testing::WitnessDouble w([&](httplib::Server& s) {
    s.Get("/list.json",
          [&](const httplib::Request&, httplib::Response& r) { r.set_content(body, "application/json"); });
    s.Get("/gone.json", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    s.Get("/big.json", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(MAX_WITNESS_LIST + 1, ' '), "application/json");
    });
  });
  HttpOptions http;
  http.timeout = 2000ms;
  http.deadline = 5000ms;
  // The optional last argument collects the addresses that were read. The calls below leave it
  // out.
  std::vector<std::string> fetched;
  auto entries = read_witness_entries(w.base() + "/list.json", http, &fetched);
  EXPECT_EQ(entries.size(), 2U);
  EXPECT_EQ(fetched, std::vector<std::string>{w.base() + "/list.json"});

  EXPECT_EQ(refusal([&] { read_witness_entries(w.base() + "/gone.json", http); }),
            "witnesses: the list could not be fetched: status 404");
  // The text between "the reply from " and the size limit is not compared. Only the start of the
  // message and the limit of 1048576 bytes, which is 1024 times 1024, are checked.
  std::string big = refusal([&] { read_witness_entries(w.base() + "/big.json", http); });
  EXPECT_TRUE(big.starts_with("witnesses: the list cannot be fetched: the reply from ")) << big;
  EXPECT_NE(big.find("larger than 1048576 bytes"), std::string::npos) << big;
  // The same path was read without trouble above, so the query alone causes this refusal.
  EXPECT_EQ(refusal([&] { read_witness_entries(w.base() + "/list.json?x=1", http); }),
            "witnesses: the URL must not carry a query or a fragment");
}

}  // namespace
}  // namespace witness::client
