// The check across witnesses, its pure parts: the strict did:key codec against vectors worked
// out with python3 (its own base58 over the RFC 8032 test keys, hashlib's SHA-256), the list
// reader with its same-place rule, what one verify answer of the client says for its entry, and
// the answers read together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/did_key.h"
#include "desktop/pelorin_desktop/witnesses/answers.h"
#include "desktop/pelorin_desktop/witnesses/listed.h"

namespace desktop::witnesses {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs f and hands back the text of the Error it throws, or an empty string when f returns. A case
// that expects a reason therefore also fails when nothing is refused. An exception that is not an
// Error is not caught here and fails the test through gtest.
template <class F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Reads two hex digits per step, so "d75a" becomes the bytes d7 and 5a. The test i + 1 < size
// leaves out a lone last digit rather than reading past the end. Values above 7f go through a cast
// to char, which keeps the same eight bits.
std::string hex_bytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// One public key in three forms: 64 hex digits for its 32 raw bytes, its did:key text and its
// key_id. Later tests pick keys by their place in KEYS (entry by index, and the witnesses A, B and
// C as 0, 1 and 2), so reordering the table changes what they expect.
struct KeyVector {
  const char* key_hex;
  const char* did;
  const char* key_id;
};
// RFC 8032's first three test public keys, then all zeros and all ones.
const KeyVector KEYS[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw",
     "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
     "did:key:z6MkiaMbhXHNA4eJVCCj8dbzKzTgYDKf6crKgHVHid1F1WCT",
     "39f713d0a644253f04529421b9f51b9b08979d08295959c4f3990ee617f5139f"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
     "did:key:z6MkwSD8dBdqcXQzKJZQFPy2hh2izzxskndKCjdmC2dBpfME",
     "dac073e0123bdea59dd9b3bda9cf6037f63aca82627d7abcd5c4ac29dd74003e"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "did:key:z6MkeTG3bFFSLYVU7VqhgZxqr6YzpaGrQtFMh1uvqGy1vDnP",
     "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "did:key:z6MkwgaR63138bEEgad7uk993KMX54vBA6KTB4sFhCPnSB2e",
     "af9613760f72635fbdb44a5a0a63c39f12af30f950a6ee5c971be188e89c4051"},
};

TEST(DidKey, KnownKeysGoBothWaysAndGiveTheirKeyIds) {
  for (const KeyVector& v : KEYS) {
    const std::string key = hex_bytes(v.key_hex);
    EXPECT_EQ(did_of_public(key), v.did);
    EXPECT_EQ(public_of_did(v.did), key) << v.did;
    EXPECT_EQ(key_id_of_did(v.did), v.key_id);
  }
  // The length 4 is needed because the literal begins with a zero byte, where a plain C string
  // would end at once. Each leading zero byte becomes a "1"; the rest is 0x0102 = 258 = 4 * 58 +
  // 26, whose base58 digits are "5" and "T".
  EXPECT_EQ(base58_encode(std::string("\0\0\x01\x02", 4)), "115T");
  EXPECT_EQ(base58_encode(""), "");
  EXPECT_EQ(base58_encode("hello world"), "StV1DL6CwTryKyV");
  EXPECT_EQ(base58_decode("115T"), std::string("\0\0\x01\x02", 4));
  EXPECT_EQ(base58_decode("StV1DL6CwTryKyV"), "hello world");
  EXPECT_EQ(base58_decode("I"), std::nullopt);
  EXPECT_EQ(refusal([] { did_of_public(std::string(31, 'a')); }), "public key must be exactly 32 bytes");
}

TEST(DidKey, EveryOtherSpellingIsRefusedWithItsReason) {
  const std::string good = KEYS[0].did;
  // What follows the "z" of the first key's did, so the cases below can put another prefix or an
  // extra digit in front of otherwise good text.
  const std::string digits = good.substr(DID_KEY_PREFIX.size());
  // The reasons fall into three groups: a wrong prefix, no digits or too many give NOT_A_DID_KEY;
  // a character outside base58 gives DID_KEY_ALPHABET; digits that decode to something other than
  // one key of the right kind give DID_KEY_NOT_ONE_KEY. The 65 digits are all in the alphabet, so
  // their length alone refuses them. A trailing space is refused, not trimmed.
  const std::pair<std::string, std::string_view> cases[] = {
      {"did:key:Z" + digits, NOT_A_DID_KEY},
      {"DID:key:z" + digits, NOT_A_DID_KEY},
      {"did:key:z", NOT_A_DID_KEY},
      {"did:key:z" + std::string(65, '2'), NOT_A_DID_KEY},
      {"", NOT_A_DID_KEY},
      {good.substr(0, good.size() - 1) + "0", DID_KEY_ALPHABET},
      {good + " ", DID_KEY_ALPHABET},
      // The same key after a leading "1": a zero byte a looser reader would drop.
      {"did:key:z1" + digits, DID_KEY_NOT_ONE_KEY},
      // 33 key bytes, and the multicodec of another kind of key.
      {"did:key:zQeckHN9FGhBanGv7VfdNCgoaDjXjrsXJPT8AdyxjuP1as9oN", DID_KEY_NOT_ONE_KEY},
      {"did:key:z6LSrApwZptxFR4jy6U8Z8exYPwTqSXniWLqihApE1oK9WsK", DID_KEY_NOT_ONE_KEY},
      {"did:key:z2", DID_KEY_NOT_ONE_KEY},
  };
  for (const auto& [did, why] : cases) EXPECT_EQ(refusal([&] { public_of_did(did); }), why) << did;
  // 64 characters after the prefix is the most read; that many digits decode to too many bytes.
  EXPECT_EQ(refusal([] { public_of_did("did:key:z" + std::string(64, '2')); }), DID_KEY_NOT_ONE_KEY);
}

TEST(WitnessList, AddressesAtOnePlaceAreTheSame) {
  // The pairs differ in what must not count: letter case in the host, the scheme's default port,
  // slashes at the end of the path, and the fragment. The query does count, so it stays the same
  // on both sides of its pair.
  const std::pair<const char*, const char*> same[] = {
      {"https://Witness.Example", "https://witness.example"},
      {"https://witness.example:443", "https://witness.example/"},
      {"http://witness.example:80/", "http://witness.example"},
      {"https://witness.example/w//", "https://WITNESS.example:443/w"},
      {"https://witness.example/w?x=1#top", "https://witness.example/w/?x=1"},
      {"http://[::1]:80", "http://[::1]"},
  };
  for (const auto& [a, b] : same) {
    // Two empty optionals compare equal, so without this check a pair of addresses that could not
    // be read at all would pass as the same place.
    ASSERT_TRUE(place_of(a)) << a;
    EXPECT_EQ(place_of(a), place_of(b)) << a << " and " << b;
  }
  // Differences that must keep two addresses apart. Port 80 is the default for http but not for
  // https, so https on port 80 is neither plain http nor plain https. Letter case is ignored in
  // the host but counts in the path.
  const std::pair<const char*, const char*> apart[] = {
      {"http://witness.example", "https://witness.example"},
      {"https://witness.example:8443", "https://witness.example"},
      {"https://witness.example:80", "http://witness.example"},
      {"https://witness.example/a", "https://witness.example/b"},
      {"https://witness.example/W", "https://witness.example/w"},
      {"https://witness.example?x=1", "https://witness.example"},
  };
  for (const auto& [a, b] : apart) EXPECT_NE(place_of(a), place_of(b)) << a << " and " << b;
  // Ports that are not a number, are negative or are one above the largest (65535), text after a
  // bracketed host, and a scheme other than http or https all give no place.
  for (const char* unreadable :
       {"http://w.example:http", "http://w.example:65536", "http://w.example:-1", "http://[::1]x", "ftp://w.example"})
    EXPECT_EQ(place_of(unreadable), std::nullopt) << unreadable;
  // A colon with nothing after it means the default port; it does not make the address unreadable.
  EXPECT_EQ(place_of("http://w.example:"), place_of("http://w.example"));
}

// One listed witness under the key at that index. The name is json rather than text, so a test can
// pass a value of another type. The default gives several entries the same name "w", and such
// lists are still accepted further down: shared names are no ground for refusal.
json entry(int key, const std::string& url, const json& name = "w") {
  return {{"id", KEYS[key].did}, {"name", name}, {"url", url}};
}
// Wraps the entries in the shape the reader accepts. Braces around several entries become a JSON
// array, but around a single one they could also be taken as a copy of that object, so the
// one-entry case spells out json::array.
std::string list_of(const json& entries) { return json{{"v", 1}, {"witnesses", entries}}.dump(); }

TEST(WitnessList, ReadsEachWitnessByItsKey) {
  const std::vector<Listed> listed =
      list_from_bytes(list_of({entry(0, "https://a.example", "Alpha"),
                               entry(1, "http://127.0.0.1:8080/w", "  "),
                               {{"id", KEYS[2].did}, {"url", "https://c.example"}, {"issued", "x"}}}),
                      "L");
  // A name of spaces and a missing name both fall back to the url, and the extra member "issued"
  // is ignored. The key_id does not stand in the list; it is worked out from the id.
  const std::vector<Listed> expected = {{"Alpha", "https://a.example", KEYS[0].key_id},
                                        {"http://127.0.0.1:8080/w", "http://127.0.0.1:8080/w", KEYS[1].key_id},
                                        {"https://c.example", "https://c.example", KEYS[2].key_id}};
  EXPECT_EQ(listed, expected);
}

TEST(WitnessList, RefusesWhatCannotShowTwoWitnesses) {
  // The first key again with a "1" put before its digits. It must be refused as an id, or one key
  // could appear in the list under two spellings.
  const std::string z1 = "did:key:z1" + std::string(KEYS[0].did).substr(DID_KEY_PREFIX.size());
  // The cases go from the whole text to its parts: JSON, outer shape, number of entries, then the
  // entries, counted from 1 in the messages. A repeated member or a byte order mark counts as not
  // JSON. The version must be the integer 1: 1.0 is refused although nlohmann compares it equal to
  // 1. When two entries clash, the later one is named and its url is shown as it was written.
  const std::pair<std::string, std::string> cases[] = {
      {"{", "the list of witnesses L is not JSON"},
      {"{\"v\": 1, \"v\": 1, \"witnesses\": []}", "the list of witnesses L is not JSON"},
      {"\xef\xbb\xbf" + list_of(json::array()), "the list of witnesses L is not JSON"},
      {R"([])", R"(the list of witnesses L is not {"v": 1, "witnesses": [...]})"},
      {R"({"v": true, "witnesses": []})", R"(the list of witnesses L is not {"v": 1, "witnesses": [...]})"},
      {R"({"v": 1.0, "witnesses": []})", R"(the list of witnesses L is not {"v": 1, "witnesses": [...]})"},
      {R"({"v": 1, "witnesses": {}})", R"(the list of witnesses L is not {"v": 1, "witnesses": [...]})"},
      {list_of(json::array()), "the list of witnesses L names 0; a split view needs two to be seen"},
      {list_of(json::array({entry(0, "https://a.example")})),
       "the list of witnesses L names 1; a split view needs two to be seen"},
      {list_of({entry(0, "https://a.example"), 7}), "witness 2 in L is not an object"},
      {list_of({entry(0, "ftp://a.example"), entry(1, "https://b.example")}),
       "witness 1 in L: url must start with http:// or https://"},
      {list_of({entry(0, "https://a example"), entry(1, "https://b.example")}),
       "witness 1 in L: url must start with http:// or https://"},
      {list_of({entry(0, "https:///a"), entry(1, "https://b.example")}),
       "witness 1 in L: url must start with http:// or https://"},
      {list_of({{{"id", KEYS[0].did}, {"url", 5}}, entry(1, "https://b.example")}),
       "witness 1 in L: url must start with http:// or https://"},
      {list_of({entry(0, "https://a.example:99999"), entry(1, "https://b.example")}),
       "witness 1 in L: url https://a.example:99999 cannot be read as an address"},
      {list_of({entry(0, "https://a.example/w"), entry(1, "https://A.example:443/w/")}),
       "witness 2 in L: https://A.example:443/w/ is listed twice: it is the same address as witness 1"},
      {list_of({entry(0, "https://a.example"), entry(0, "https://b.example")}),
       "witness 2 in L has the same key as witness 1 (key_id " + std::string(KEYS[0].key_id) +
           "): one witness listed twice counts once, so this list cannot show two witnesses agreeing"},
      {list_of({entry(0, "https://a.example"), {{"id", z1}, {"url", "https://b.example"}}}),
       "witness 2 in L: id " + std::string(DID_KEY_NOT_ONE_KEY)},
      {list_of({entry(0, "https://a.example"), {{"id", 3}, {"url", "https://b.example"}}}),
       "witness 2 in L: id " + std::string(NOT_A_DID_KEY)},
      {list_of({entry(0, "https://a.example"), {{"url", "https://b.example"}}}),
       "witness 2 in L: id " + std::string(NOT_A_DID_KEY)},
  };
  for (const auto& [bytes, why] : cases) EXPECT_EQ(refusal([&] { list_from_bytes(bytes, "L"); }), why) << bytes;
}

TEST(WitnessList, AFileThatCannotBeReadOrIsTooLargeIsRefused) {
  // The process id in the folder's name keeps test runs going on at the same time out of each
  // other's files.
  const fs::path folder = fs::temp_directory_path() / ("pelorin-list-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path missing = folder / "missing.json";
  EXPECT_EQ(refusal([&] { read_list(missing); }),
            "the list of witnesses " + missing.string() + " cannot be read: No such file or directory");
  const fs::path large = folder / "large.json";
  // A good list followed by spaces, which JSON allows at the end, so size is the one thing that
  // can refuse it. The unnamed stream closes at the end of the statement, so the whole file is
  // written before read_list opens it.
  std::ofstream(large) << list_of({entry(0, "https://a.example"), entry(1, "https://b.example")})
                       << std::string(LIST_MAX_BYTES, ' ');
  EXPECT_EQ(refusal([&] { read_list(large); }),
            "the list of witnesses " + large.string() + " is larger than 1048576 bytes");
  // Exactly the most is read.
  const std::string fits = list_of({entry(0, "https://a.example"), entry(1, "https://b.example")});
  // The padding is the limit less the list's own length, so the file comes to exactly
  // LIST_MAX_BYTES. Together with the case above it fixes the limit as inclusive.
  std::ofstream(large, std::ios::trunc) << fits << std::string(LIST_MAX_BYTES - fits.size(), ' ');
  EXPECT_EQ(read_list(large).size(), 2u);
  fs::remove_all(folder);
}

// The answers: entry A under key 0, entry B under key 1.
const Listed A{"Alpha", "https://a.example", KEYS[0].key_id};
// Its key differs from A's, so an answer made by agreeing(B) but read for A is one signed by the
// wrong key.
const Listed B{"Beta", "https://b.example", KEYS[1].key_id};
// The head of the record being checked: 5 rows and a chain of 64 characters. answer_of compares
// the client's answers with it.
const json HEAD = {{"chain", std::string(64, 'c')}, {"kind", "head"}, {"n", 5}, {"v", 1}};

// A complete answer that passes for its signer; the tests copy it and spoil a field or two. The
// witness's id here is not a whole did:key, yet the answer counts, so the match with the list
// rests on key_id.
json agreeing(const Listed& signer) {
  return {{"verdict", "AGREES"},
          {"reason", "the pin holds this head"},
          {"problems", json::array()},
          {"replay", "current: may proceed"},
          {"namespace", "pelorin-ns"},
          {"head", HEAD},
          {"expected_head", {{"n", 5}, {"chain", std::string(64, 'c')}, {"file", "/tmp/head.json"}}},
          {"witness", {{"id", "did:key:z6Mk"}, {"key_id", signer.key_id}, {"name", signer.name}}},
          {"listed", true},
          {"stale", false}};
}
// Lays out the client's output as optional earlier text, the answer on one line, then an empty
// line. The reader has to find the answer between them.
pins::ClientRun run_saying(const json& answer, const std::string& before = "") {
  pins::ClientRun run;
  run.exit_code = 0;
  run.out = before + answer.dump() + "\n\n";
  return run;
}

TEST(WitnessAnswers, EachAnswerCountsOnlyForItsOwnKey) {
  struct Case {
    const char* what;
    json answer;
    std::string verdict;
    std::string reason;
    std::optional<std::string> replay;
    std::optional<std::string> signed_by;
  };
  const std::string past(REPLAY_PAST);
  // The 2 among the problems is not text and is left out, so the reason ends in "one; two". A null
  // replay becomes an empty optional.
  json problems = agreeing(A);
  problems["verdict"] = "COULD NOT LOOK";
  problems["problems"] = {"one", 2, "two"};
  problems["replay"] = nullptr;
  json no_reason = agreeing(A);
  no_reason.erase("reason");
  // An answer under B's key that could not look keeps its verdict when read for A, but loses both
  // replay and signer.
  json other_look = agreeing(B);
  other_look["verdict"] = "COULD NOT LOOK";
  // A rewritten verdict under another key must not count against A. It becomes the someone else's
  // key verdict, exactly as an agreeing one does.
  json other_rewritten = agreeing(B);
  other_rewritten["verdict"] = "REWRITTEN AFTER THE FACT";
  json no_key = agreeing(A);
  no_key["witness"]["key_id"] = nullptr;
  // The text "true" is not the boolean true, so the answer is treated as unlisted.
  json unlisted = agreeing(A);
  unlisted["listed"] = "true";
  // Silence about staleness is not taken as fresh: an agreeing answer without the field becomes
  // STALE and loses its replay.
  json stale_absent = agreeing(A);
  stale_absent.erase("stale");
  json stale_true = agreeing(A);
  stale_true["stale"] = true;
  // An answer whose replay says the record is behind keeps AGREES here. The replay text is carried
  // along, and read_together turns it into red.
  json older = agreeing(A);
  older["replay"] = past;
  json pending = agreeing(A);
  pending["verdict"] = "PENDING";
  pending["stale"] = nullptr;
  const Case cases[] = {
      {"agrees", agreeing(A), "AGREES", "the pin holds this head", "current: may proceed", A.key_id},
      {"problems follow the reason", problems, "COULD NOT LOOK", "the pin holds this head; one; two", std::nullopt,
       A.key_id},
      {"no reason", no_reason, "AGREES", "no reason given", "current: may proceed", A.key_id},
      {"another key, could not look", other_look, "COULD NOT LOOK",
       "the pin holds this head; the key the witness at https://a.example served is not the one the list names for "
       "Alpha",
       std::nullopt, std::nullopt},
      {"another key", agreeing(B), "ANSWERED WITH SOMEONE ELSE'S KEY",
       "the answer at https://a.example is signed by key_id " + B.key_id + ", but the list names key_id " + A.key_id +
           " for Alpha, so it is not this witness's answer; the pin holds this head",
       std::nullopt, B.key_id},
      {"another key, rewritten", other_rewritten, "ANSWERED WITH SOMEONE ELSE'S KEY",
       "the answer at https://a.example is signed by key_id " + B.key_id + ", but the list names key_id " + A.key_id +
           " for Alpha, so it is not this witness's answer; the pin holds this head",
       std::nullopt, B.key_id},
      {"no key", no_key, "UNLISTED",
       "the answer at https://a.example names no key that signed it, so nothing ties it to Alpha; the pin holds this "
       "head",
       std::nullopt, std::nullopt},
      {"not listed", unlisted, "UNLISTED",
       "the answer at https://a.example is signed by a witness the list does not name (key_id " + A.key_id +
           "); the pin holds this head",
       std::nullopt, A.key_id},
      {"stale absent", stale_absent, "STALE",
       "the witness's signed answer is old or its time cannot be read; the pin holds this head", std::nullopt,
       A.key_id},
      {"stale", stale_true, "STALE",
       "the witness's signed answer is old or its time cannot be read; the pin holds this head", std::nullopt,
       A.key_id},
      {"older head", older, "AGREES", "the pin holds this head", past, A.key_id},
      {"pending is not judged stale", pending, "PENDING", "the pin holds this head", "current: may proceed", A.key_id},
  };
  for (const Case& c : cases) {
    // The "working line" before the JSON shows that other output ahead of the answer does not
    // spoil it.
    const Answer answer = answer_of(A, run_saying(c.answer, "working line\n"), HEAD, "pelorin-ns");
    EXPECT_EQ(answer, (Answer{A, c.verdict, c.reason, c.replay, c.signed_by})) << c.what;
  }
  EXPECT_EQ(answer_of(A, run_saying(agreeing(A)), HEAD, "pelorin-ns").line(),
            "Alpha (https://a.example): AGREES: the pin holds this head");
}

TEST(WitnessAnswers, NoAnswerOrAnAnswerAboutAnotherRecordCouldNotAsk) {
  pins::ClientRun silent;
  silent.exit_code = 2;
  // The client also prints a JSON object here, but it is a refusal without a verdict, so it is no
  // answer. The reason is taken from the error text, without its final newline.
  silent.err = "refused: field issued: the field is missing from the list of witnesses\n";
  silent.out = R"({"refused": true, "field": "issued"})"
               "\n";
  EXPECT_EQ(answer_of(A, silent, HEAD, "pelorin-ns"),
            could_not_ask(A,
                          "the witness client gave no answer: refused: field issued: the field is missing from the "
                          "list of witnesses"));
  // With neither output nor error text, the exit code is all that is left to report.
  pins::ClientRun quiet;
  quiet.exit_code = 1;
  EXPECT_EQ(answer_of(A, quiet, HEAD, "pelorin-ns").reason,
            "the witness client gave no answer: it stopped with exit code 1");

  const std::string here = ", but this record is namespace pelorin-ns, head n 5 chain " + std::string(64, 'c');
  json other_name = agreeing(A);
  other_name["namespace"] = "pelorin-other";
  json other_chain = agreeing(A);
  other_chain["head"]["chain"] = std::string(64, 'd');
  json other_n = agreeing(A);
  other_n["head"]["n"] = 4;
  // The head itself matches, but expected_head says 6 rows. Both have to fit this record, and
  // since the message quotes the head, its two halves read alike in this case.
  json other_expected = agreeing(A);
  other_expected["expected_head"]["n"] = 6;
  json no_head = agreeing(A);
  no_head.erase("head");
  // The row count as the text "5" is refused for its type, although the message prints it just
  // like the number 5.
  json n_as_text = agreeing(A);
  n_as_text["head"]["n"] = "5";
  const std::pair<json, std::string> cases[] = {
      {other_name, "namespace pelorin-other, head n 5 chain " + std::string(64, 'c')},
      {other_chain, "namespace pelorin-ns, head n 5 chain " + std::string(64, 'd')},
      {other_n, "namespace pelorin-ns, head n 4 chain " + std::string(64, 'c')},
      {other_expected, "namespace pelorin-ns, head n 5 chain " + std::string(64, 'c')},
      {no_head, "namespace pelorin-ns, head n none chain none"},
      {n_as_text, "namespace pelorin-ns, head n 5 chain " + std::string(64, 'c')},
  };
  for (const auto& [answer, said] : cases)
    EXPECT_EQ(answer_of(A, run_saying(answer), HEAD, "pelorin-ns"),
              could_not_ask(A, "the witness answered about a different record: " + said + here))
        << answer.dump();
}

// Builds an already read answer for read_together. The reason is always "r" and appears in none of
// the expected lines, so the summary does not quote reasons. With own_key false there is no
// signer, as when a witness could not be asked.
Answer answer(const Listed& w, std::string_view verdict, std::optional<std::string_view> replay = REPLAY_CURRENT,
              bool own_key = true) {
  return {w, std::string(verdict), "r", replay ? std::optional<std::string>(*replay) : std::nullopt,
          own_key ? std::optional<std::string>(w.key_id) : std::nullopt};
}

TEST(WitnessAnswers, ReadTogetherTheFirstRuleThatFitsGivesTheColour) {
  const Listed C{"Gamma", "https://c.example", KEYS[2].key_id};
  const std::string split =
      "Split view: Alpha, Gamma holds this record's head at 5 rows, but Beta holds a different head at the same 5 "
      "rows. Someone with your key pinned two histories. Do not rely on this record until you know why.";
  const std::string rewritten =
      "Beta holds a different head at 5 rows than this record has: the record was rewritten after it was pinned, or "
      "another history was pinned there.";
  // The order of the rules shows in the mixes. Agreement beside a rewritten head is a split view,
  // even though Gamma also reports a newer pin; a rewritten head without agreement comes next,
  // then a newer pin. REPLAY_UNKNOWN counts as a newer pin too, so Alpha is named with Beta. Green
  // takes AGREES with a current replay from all: Beta's AGREES without a replay leaves the result
  // amber.
  const struct {
    std::vector<Answer> answers;
    Status status;
  } cases[] = {
      {{answer(A, AGREES), answer(B, REWRITTEN, std::nullopt), answer(C, AGREES, REPLAY_PAST)}, Status::red(split)},
      {{answer(A, COULD_NOT_ASK, std::nullopt, false), answer(B, REWRITTEN, std::nullopt)}, Status::red(rewritten)},
      {{answer(A, AGREES), answer(B, AGREES, REPLAY_PAST)},
       Status::red("Beta holds a newer pin than this record has reached: rows that were pinned are missing here.")},
      {{answer(A, COULD_NOT_LOOK, REPLAY_UNKNOWN), answer(B, AGREES, REPLAY_PAST)},
       Status::red(
           "Alpha, Beta holds a newer pin than this record has reached: rows that were pinned are missing here.")},
      {{answer(A, AGREES), answer(B, AGREES), answer(C, AGREES)},
       Status::green("Every listed witness holds this record's head at 5 rows, and no other: 3 different witnesses, "
                     "each by its own key.")},
      {{answer(A, AGREES), answer(B, OTHER_KEY, std::nullopt)},
       Status::amber("Not every listed witness could confirm this record's head at 5 rows: Beta, ANSWERED WITH "
                     "SOMEONE ELSE'S KEY. See each line above.")},
      {{answer(A, PENDING), answer(B, AGREES, std::nullopt), answer(C, STALE, std::nullopt)},
       Status::amber("Not every listed witness could confirm this record's head at 5 rows: Alpha, PENDING; Beta, "
                     "AGREES; Gamma, STALE. See each line above.")},
      {{answer(A, COULD_NOT_ASK, std::nullopt, false), answer(B, COULD_NOT_ASK, std::nullopt, false)},
       Status::amber("Not every listed witness could confirm this record's head at 5 rows: Alpha, COULD NOT ASK; Beta, "
                     "COULD NOT ASK. See each line above.")},
  };
  // The 5 is the record's row count and supplies the "5 rows" in the expected sentences.
  for (const auto& c : cases) EXPECT_EQ(read_together(c.answers, 5), c.status) << c.status.line();
}

}  // namespace
}  // namespace desktop::witnesses
