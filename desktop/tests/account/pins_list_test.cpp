// The list of this computer's pins: every entry checked again under the witness's key and this
// computer's own, the refusal read from the client's output, the purchases in plain words, and
// the whole list run through a stand-in client against the loopback double's key answer.
#include "desktop/pelorin_desktop/pins_list/pins_list.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "account_double.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pins_list/pin_rows.h"
#include "desktop/pelorin_desktop/pins_list/pins_refused.h"
#include "desktop/pelorin_desktop/pins_list/purchase_lines.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "engine_folder_fixture.h"
#include "seal/public/pin_evidence.h"

namespace desktop::pins_list {
namespace {

namespace fs = std::filesystem;
namespace pe = seal::pin_evidence;
using account::testing::AccountDouble;
using account::testing::Scripted;

// Adds zero to each instant, so the expected lines show the same clock time as the objects:
// 09:00:00Z reads as 9:00 AM whatever zone the machine is in.
const ZoneOffset UTC = [](std::int64_t) { return 0; };

// Two lowercase digits for each byte, the high half first, so 0xed gives "ed". The loop variable
// is unsigned so that a byte from 0x80 up stays positive and c >> 4 is an index from 0 to 15.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An Ed25519 key from a seed byte, signing contract objects over their canonical bytes.
class Signer {
 public:
  // The whole 32-byte seed is the one byte repeated. Ed25519 derives the key pair from the seed
  // alone, so a seed byte gives the same public key and key id in each run.
  explicit Signer(unsigned char seed_byte) {
    unsigned char seed[32];
    std::fill(std::begin(seed), std::end(seed), seed_byte);
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed));
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    // The length goes in as the buffer's size and comes out as the bytes written. The public key
    // is kept as raw bytes, which is why it passes through hex() before it goes into JSON.
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    public_key_.assign(reinterpret_cast<const char*>(raw), length);
  }
  const std::string& public_key() const { return public_key_; }
  std::string key_id() const { return pe::key_id_of(public_key_); }
  // Takes a copy, so the caller's object stays unsigned. The message is built before "sig" is set,
  // so the signature covers the other fields and not itself; a field changed after this call no
  // longer matches it.
  nlohmann::json sign(nlohmann::json object) const {
    const std::string message = pe::canonical_bytes(object);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t length = sizeof sig;
    // Ed25519 does its own hashing, so the digest argument must be null and the message must be
    // signed in one EVP_DigestSign call, not in updates.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), sig, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    object["sig"] = hex(std::string_view(reinterpret_cast<const char*>(sig), length));
    return object;
  }
  // did:key:z and base58 of 0xed 0x01 and the key.
  std::string did() const {
    static const char* alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    // 0xed 0x01 is the multicodec mark of an Ed25519 public key. As the first byte is never zero,
    // the leading "1" that base58 writes for each leading zero byte is not needed here.
    std::vector<unsigned char> number = {0xed, 0x01};
    number.insert(number.end(), public_key_.begin(), public_key_.end());
    std::string digits;
    // Long division of a big-endian number by 58. Each pass yields the lowest digit left, so
    // digits go in at the front. For the bytes 1, 0 (256) the first pass leaves quotient 4 and
    // remainder 24, "R"; the second leaves nothing and remainder 4, "5"; the result is "5R".
    while (!number.empty()) {
      unsigned remainder = 0;
      std::vector<unsigned char> quotient;
      for (unsigned char byte : number) {
        const unsigned value = remainder * 256 + byte;
        // Leading zeros of the quotient are dropped; kept, they would hold the number at its
        // length and the loop would never end. The remainder is at most 57, so value is at most
        // 14847 and value / 58 at most 255, which fits a byte.
        if (!quotient.empty() || value / 58 > 0) quotient.push_back(static_cast<unsigned char>(value / 58));
        remainder = value % 58;
      }
      digits.insert(digits.begin(), alphabet[remainder]);
      number = quotient;
    }
    return "did:key:z" + digits;
  }

 private:
  // The deleter is a plain function pointer, so it has to be given here along with the null key;
  // the reset in the constructor keeps it.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::string public_key_;
};

// The three signers differ only in their seed byte. Signatures by SOMEONE are sound in themselves,
// so what refuses them must be the comparison with the expected key.
const Signer WITNESS(7);
const Signer MINE(9);
const Signer SOMEONE(11);

// The chain is the same in each head, so two heads differ only in n. The row line shows the first
// twelve characters of it.
nlohmann::json head(std::int64_t n) { return {{"chain", std::string(64, 'c')}, {"kind", "head"}, {"n", n}, {"v", 1}}; }

// The key_id is the signer's own, so a pin by SOMEONE agrees with itself and is wrong only in who
// made it.
nlohmann::json pin_by(const Signer& signer, const std::string& ns, std::int64_t n) {
  return signer.sign({{"head", head(n)},
                      {"issued_at", "2026-10-17T08:59:00Z"},
                      {"key_id", signer.key_id()},
                      {"kind", "pin"},
                      {"namespace", ns},
                      {"v", 1}});
}

// The received time is one minute after the pin's issued time, so a line built from the wrong one
// would read 8:59 AM and not 9:00 AM.
nlohmann::json receipt_by(const Signer& signer, const std::string& ns, std::int64_t seq, std::int64_t n) {
  return signer.sign({{"head", head(n)},
                      {"key_id", signer.key_id()},
                      {"kind", "receipt"},
                      {"namespace", ns},
                      {"received_at", "2026-10-17T09:00:00Z"},
                      {"v", 1},
                      {"witness_seq", seq}});
}

// A good entry: the receipt and the pin share one namespace and head, and seq equals the receipt's
// witness_seq. The refusal cases start from this and break one thing each.
nlohmann::json entry(const std::string& ns, std::int64_t seq, std::int64_t n) {
  return {{"namespace", ns}, {"seq", seq}, {"receipt", receipt_by(WITNESS, ns, seq, n)}, {"pin", pin_by(MINE, ns, n)}};
}

// Gives the field of the refusal, or an empty string when the entries pass, so a bad list that is
// let through shows up as a mismatch in the table of cases.
std::string refused_field(const nlohmann::json& entries) {
  try {
    check_entries(entries, WITNESS.public_key(), WITNESS.key_id(), MINE.public_key(), UTC);
  } catch (const PinsRefused& e) {
    // Checks the wording along with the field: the exception's text must be the line refused_line
    // gives for that field.
    EXPECT_EQ(e.what(), refused_line(e.field()));
    return e.field();
  }
  return "";
}

TEST(PinEntries, EveryReceiptAndPinIsCheckedAgain) {
  // A row from before receipts has neither receipt nor pin, only a digest of 64 characters. It is
  // accepted, but its row stays marked as unchecked.
  const nlohmann::json before = {{"namespace", "notes"}, {"seq", 2}, {"row_digest", std::string(64, 'd')}};
  const CheckedEntries checked =
      check_entries(nlohmann::json::array({entry("notes", 1, 5), before, entry("work", 3, 8)}), WITNESS.public_key(),
                    WITNESS.key_id(), MINE.public_key(), UTC);
  ASSERT_EQ(checked.rows.size(), 3u);
  EXPECT_EQ(checked.rows[0].line,
            "notes, pin 1: head 5, chain cccccccccccc, received Oct 17, 2026, 9:00 AM, receipt checked");
  EXPECT_EQ(checked.rows[1].line, "notes, row 2: stored before receipts");
  EXPECT_FALSE(checked.rows[1].checked);
  // The first and third entries are the 2 pins, in notes and work. The row without a receipt is
  // not counted among them and brings the second sentence, which is left out when there is no such
  // row.
  EXPECT_EQ(summary(checked),
            "2 pins in 2 namespaces, every receipt checked. 1 row stored before receipts, shown "
            "without a receipt.");
  EXPECT_EQ(summary(check_entries(nlohmann::json::array({entry("notes", 1, 5)}), WITNESS.public_key(), WITNESS.key_id(),
                                  MINE.public_key(), UTC)),
            "1 pin in 1 namespace, every receipt checked.");

  nlohmann::json bad_sig = entry("notes", 1, 5);
  std::string sig = bad_sig["pin"]["sig"];
  // Swaps the first digit for another hex digit, so the signature keeps its length and form and
  // can fail only when it is verified.
  sig[0] = sig[0] == '0' ? '1' : '0';
  bad_sig["pin"]["sig"] = sig;
  nlohmann::json other_pinner = entry("notes", 1, 5);
  other_pinner["pin"] = pin_by(SOMEONE, "notes", 5);
  nlohmann::json receipt_only = entry("notes", 1, 5);
  receipt_only.erase("pin");
  nlohmann::json other_witness = entry("notes", 1, 5);
  other_witness["receipt"] = receipt_by(SOMEONE, "notes", 1, 5);
  // The receipt still carries witness_seq 1 while the entry now says 2, so a good receipt cannot
  // be listed under another number.
  nlohmann::json other_seq = entry("notes", 1, 5);
  other_seq["seq"] = 2;
  // Both signatures hold, but the pin is for head 6 and the receipt for head 5: the two do not
  // belong together.
  nlohmann::json other_head = entry("notes", 1, 5);
  other_head["pin"] = pin_by(MINE, "notes", 6);
  // A JSON true must be refused as a number and not be read as 1.
  nlohmann::json bool_seq = before;
  bool_seq["seq"] = true;
  nlohmann::json short_digest = before;
  short_digest["row_digest"] = std::string(63, 'd');
  struct Case {
    nlohmann::json entries;
    std::string field;
  };
  // Faults of form come under "pins", faults in the signed parts under their own field. The case
  // with a good entry before the bad row shows that one bad row refuses the whole list.
  const std::vector<Case> cases = {
      {nlohmann::json::array({bad_sig}), "pin"},
      {nlohmann::json::array({other_pinner}), "by"},
      {nlohmann::json::array({receipt_only}), "receipt"},
      {nlohmann::json::array({other_witness}), "receipt"},
      {nlohmann::json::array({other_seq}), "receipt"},
      {nlohmann::json::array({other_head}), "receipt"},
      {nlohmann::json::array({entry("notes", 1, 5), bool_seq}), "pins"},
      {nlohmann::json::array({short_digest}), "pins"},
      {nlohmann::json::array({"notes"}), "pins"},
      {nlohmann::json::object(), "pins"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused_field(c.entries), c.field) << c.entries.dump().substr(0, 120);
}

TEST(PinsPurchases, EachPurchaseInPlainWords) {
  const auto lines = [](const std::string& answer) { return purchase_lines(nlohmann::json::parse(answer), UTC); };
  using Lines = std::vector<std::string>;
  // Three different answers: no purchases key gives no lines at all, an empty array gives a
  // sentence, and a value that is not an array is told as unreadable.
  EXPECT_EQ(lines(R"({"email": "a@example.org"})"), std::nullopt);
  EXPECT_EQ(lines(R"({"purchases": []})"), Lines{"Nothing bought yet."});
  EXPECT_EQ(lines(R"({"purchases": {}})"), Lines{"The list of purchases was in a form this app cannot read."});
  // An unreadable purchase does not stop the others. The readable ones come first, in order, and
  // the rest are counted in one line at the end.
  EXPECT_EQ(
      lines(R"({"purchases": [{"added": {"credits": 50}, "at": "2026-03-01T15:30:00Z"},
                                   {"added": {"credits": true}},
                                   {"added": {"pins_per_day": 10, "until": "2026-12-01T00:00:00Z"}}]})"),
      (Lines{"50 credits for your account, bought Mar 1, 2026, 3:30 PM",
             "A plan of 10 pins a day until Dec 1, 2026, 12:00 AM", "1 purchase was in a form this app cannot read."}));
  // Three of the eight are readable: a pack, a recorded pack whose "at" is no time and is shown as
  // written, and a null pack, which counts as no pack. The five others are a recorded one without
  // a pack, a pack that is a number, negative credits, a field beside credits, and an "added" that
  // is not an object.
  EXPECT_EQ(lines(R"({"purchases": [{"added": {"credits": 20}, "pack": "P-1"},
                                   {"added": {"credits": 20}, "pack": "P-2", "kind": "recorded", "at": "soon"},
                                   {"added": {"credits": 20}, "kind": "recorded"},
                                   {"added": {"credits": 20}, "pack": 4},
                                   {"added": {"credits": -1}},
                                   {"added": {"credits": 1, "extra": 1}},
                                   {"added": "credits"},
                                   {"added": {"credits": 3}, "pack": null}]})"),
            (Lines{"Pack P-1: 20 credits", "Pack P-2: 20 credits, on your key at the witness, bought soon",
                   "3 credits for your account", "5 purchases were in a form this app cannot read."}));
}

// The exit code is 2 unless a case says otherwise; the last case of the table below has that
// number in its line.
pins::ClientRun run_of(const std::string& out, const std::string& err = "", int code = 2) {
  return {{"pw"}, code, out, err};
}

TEST(PinsClientRefusal, TheRefusalReadFromTheClientsOutput) {
  struct Case {
    pins::ClientRun run;
    std::string field;
    std::string line;
  };
  // A refusal may come on either stream, as a text line or as a JSON object. The namespace is
  // drawn from the reason, so "the namespace notes-1 is damaged" gives notes-1, "work.2 rows do
  // not chain" gives work.2, and an empty reason gives "of yours". An unknown field gets a general
  // line with its name. Output with no refusal in it comes under "client", with the error text or,
  // when there is none, the exit code.
  const std::vector<Case> cases = {
      {run_of("", "refused by the witness: status 401: field at: clock skew"), "at", std::string(CLOCK_OFF)},
      {run_of("refused by the witness: status 403: field witness: not me"), "witness", std::string(OTHER_WITNESS)},
      {run_of("", "refused by the witness: status 409: field namespace: the namespace notes-1 is damaged"), "namespace",
       "Your namespace notes-1 is damaged on the witness. Tell the witness's operator."},
      {run_of("", "refused by the witness: status 409: field namespace: work.2 rows do not chain"), "namespace",
       "Your namespace work.2 is damaged on the witness. Tell the witness's operator."},
      {run_of("", "refused by the witness: status 409: field namespace: "), "namespace",
       "Your namespace of yours is damaged on the witness. Tell the witness's operator."},
      {run_of("", "refused by the witness: status 429: field address: slow down"), "address",
       "Too many tries from this network. Wait a minute and try again."},
      {run_of("", "refused by the witness: status 400: field limit: too big"), "limit",
       "Something went wrong in the app. Please update it."},
      {run_of("", "refused by the witness: status 451: field law: no"), "law",
       "The witness refused the list of pins, field law."},
      {run_of(R"({"refused": {"field": "witness_key_id", "reason": "x"}})"), "witness_key_id",
       std::string(OTHER_WITNESS_KEY)},
      {run_of(R"({"refused": {"field": "next"}})"), "next",
       "The list of pins was refused, field next: nothing in it is shown as checked."},
      {run_of("", "could not reach the witness at https://w.example"), "witness", std::string(WITNESS_UNREACHABLE)},
      {run_of("", "something odd"), "client", "The witness client could not list the pins: something odd"},
      {run_of(""), "client", "The witness client could not list the pins: it stopped with exit code 2"},
  };
  for (const Case& c : cases) {
    const PinsRefused refused = refusal_of_run(c.run);
    EXPECT_EQ(refused.field(), c.field) << c.run.out << c.run.err;
    EXPECT_EQ(refused.what(), c.line) << c.run.out << c.run.err;
  }
}

// The list run whole: sealed pin settings naming the stand-in client, whose answers each test
// writes, and the double serving the witness's key.
class PinsListTest : public desktop::testing::EngineFolderTest {
 protected:
  AccountDouble witness;
  // A folder beside the engine folder for the client's answer, its run count and the request log,
  // so none of these lands among the engine's own files.
  fs::path outside;
  // The order matters: the base makes the root, setup makes an engine that can hold sealed
  // settings, and the settings name the double's address and the folder made just before.
  void SetUp() override {
    EngineFolderTest::SetUp();
    setup(engine(), {.person = "Ana", .agent = "Bo"});
    outside = root.parent_path() / (root.filename().string() + "-outside");
    fs::create_directories(outside);
    witness.script(
        "/witness/v1/key",
        {Scripted(200,
                  nlohmann::json{{"public_key", hex(WITNESS.public_key())}, {"key_id", WITNESS.key_id()}}.dump())});
    seal_settings(witness.base());
  }
  void TearDown() override {
    // The error code form of remove_all does not throw, so a folder that cannot be removed does
    // not keep the base's TearDown from running.
    std::error_code ec;
    fs::remove_all(outside, ec);
    EngineFolderTest::TearDown();
  }
  // The settings pass check_settings before they are saved. The command names the answer file as
  // its last word, and the key id sealed is WITNESS's, which the listing holds both the client's
  // output and the served key against. Calling this again replaces the address.
  void seal_settings(const std::string& url) {
    pins::save_settings(
        engine(),
        pins::check_settings(engine(), url,
                             nlohmann::json::array({"/usr/bin/python3", DESKTOP_ACCOUNT_TEST_DIR "/fake_client.py",
                                                    (outside / "answer.json").string()}),
                             (outside / "owner.key").string(), WITNESS.key_id()));
  }
  // Writes what the client is to print and its exit code. The key it reports is MINE, so pins made
  // by pin_by(MINE, ...) pass as this computer's own. The stream is a temporary, closed at the end
  // of its statement, so the file is whole before a client starts.
  void answer(const nlohmann::json& pins_line, int code, const std::string& extra_out = "") {
    const nlohmann::json whole = {{"key", {{"did", MINE.did()}, {"key_id", MINE.key_id()}}},
                                  {"out", extra_out + pins_line.dump() + "\n"},
                                  {"code", code}};
    std::ofstream(outside / "answer.json") << whole.dump();
  }
  // Each line of the file counts as one run. When the file is not there the first getline fails
  // and the count is 0.
  std::size_t runs() {
    std::ifstream in(outside / "answer.json.runs");
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }
  // The zone is passed by pointer; UTC has static storage, so it outlives the call.
  nlohmann::json list() {
    account::RequestLog log{outside};
    return pins_list(engine(), log, {.zone = &UTC});
  }
};

TEST_F(PinsListTest, TheExitCodeAndTheUncheckedCountMustAgree) {
  // Null means that the unchecked key is left out altogether, not that it is sent as null.
  const auto pins_line = [](nlohmann::json unchecked) {
    nlohmann::json line = {{"pins", nlohmann::json::array({entry("notes", 1, 5)})},
                           {"witness_key_id", WITNESS.key_id()}};
    if (!unchecked.is_null()) line["unchecked"] = unchecked;
    return line;
  };
  struct Case {
    nlohmann::json unchecked;
    int code;
    std::string refused;  // empty: the list
  };
  // Exit 0 goes with no count or a count of 0, and exit 1 with a count above 0. So 2 with exit 1
  // still lists, with the DAMAGED notice, while 0 with exit 1 and 2 with exit 0 contradict
  // themselves, and true and -1 are no counts.
  for (const Case& c : {Case{nullptr, 0, ""}, Case{0, 0, ""}, Case{2, 1, ""}, Case{0, 1, "unchecked"},
                        Case{2, 0, "unchecked"}, Case{true, 1, "unchecked"}, Case{-1, 0, "unchecked"}}) {
    answer(pins_line(c.unchecked), c.code);
    const nlohmann::json got = list();
    if (c.refused.empty()) {
      EXPECT_TRUE(got["ok"]) << got.dump();
      EXPECT_EQ(got["key_id"], MINE.key_id());
      EXPECT_EQ(got["summary"], "1 pin in 1 namespace, every receipt checked.");
      EXPECT_EQ(got["damaged"], c.code == 1 ? std::string(DAMAGED) : "");
    } else {
      EXPECT_FALSE(got["ok"]) << c.unchecked << " " << c.code;
      EXPECT_EQ(got["field"], c.refused);
      EXPECT_TRUE(got["rows"].empty());
    }
  }
  // The witness's key was asked once a list came, through the account request log.
  EXPECT_GE(witness.seen().size(), 1u);
  for (const auto& seen : witness.seen()) EXPECT_EQ(seen.path, "/witness/v1/key");

  // Two lists on standard output are no list at all.
  answer(pins_line(nullptr), 0, pins_line(nullptr).dump() + "\n");
  const nlohmann::json two = list();
  EXPECT_FALSE(two["ok"]);
  EXPECT_EQ(two["field"], "client");
}

TEST_F(PinsListTest, AnotherWitnessKeyIsRefusedAndAnAddressWithAPathIsNeverAsked) {
  // The list is empty, so no receipt or pin can be at fault; only the key id the client reports
  // differs from the sealed one.
  nlohmann::json line = {{"pins", nlohmann::json::array()}, {"witness_key_id", SOMEONE.key_id()}};
  answer(line, 0);
  EXPECT_EQ(list()["line"], std::string(OTHER_WITNESS_KEY));

  // Now the other way round: the client reports the right key id and the witness itself serves
  // another key. The person reads the same line, but the field is key_id.
  witness.script(
      "/witness/v1/key",
      {Scripted(200, nlohmann::json{{"public_key", hex(SOMEONE.public_key())}, {"key_id", SOMEONE.key_id()}}.dump())});
  line["witness_key_id"] = WITNESS.key_id();
  answer(line, 0);
  const nlohmann::json wrong_key = list();
  EXPECT_EQ(wrong_key["field"], "key_id");
  EXPECT_EQ(wrong_key["line"], std::string(OTHER_WITNESS_KEY));

  // The count is taken before the address changes. Such an address can be sealed, so it is the
  // listing that must refuse it, and an unchanged count shows it did so before any request.
  const std::size_t asked = witness.seen().size();
  seal_settings(witness.base() + "/witness/v1");
  const nlohmann::json with_path = list();
  EXPECT_EQ(with_path["field"], "witness");
  EXPECT_EQ(with_path["line"],
            "The witness address cannot be used: the witness address must be the scheme, host and port only.");
  EXPECT_EQ(witness.seen().size(), asked);
}

TEST_F(PinsListTest, SettingsThatAreNotThePersonsRunNothing) {
  answer({{"pins", nlohmann::json::array()}, {"witness_key_id", WITNESS.key_id()}}, 0);
  // One added space leaves the JSON meaning the same, but the bytes are no longer the sealed ones,
  // and that alone is enough to refuse.
  put("pinning.json", read_at(root / "pinning.json") + " ");
  const nlohmann::json got = list();
  EXPECT_EQ(got["field"], "settings");
  EXPECT_EQ(got["line"],
            "The witness settings are not approved, so the list of pins was not read: pinning.json "
            "changed outside the Settings page and is not approved.");
  // The client must not have been started: its command comes from the very settings that are not
  // approved.
  EXPECT_EQ(runs(), 0u);
  // With the file gone the answer is that no witness is set, not that the settings were changed.
  fs::remove(root / "pinning.json");
  EXPECT_EQ(list()["line"], std::string(NO_WITNESS));
}

}  // namespace
}  // namespace desktop::pins_list
