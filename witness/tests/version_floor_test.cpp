// The client version floor: the header and version readers, the release keys file, the
// replay of retirements, statements against vectors worked out apart (floor_vectors.py),
// and the floor holder across changed files and restarts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "witness/lib/contract/client_floor.h"
#include "witness/lib/contract/contract.h"
#include "witness/tests/test_hex.h"

namespace witness::client_floor {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_seconds;
using witness::testing::hex;

// Through these tests K1 is the key in use, K2 its spare, and K3 the next spare that a retirement
// of K1 brings in.
const char* const K1_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const K2_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
const char* const K3_SEED = "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7";

// The order carries the meaning: the first key, that of K1, is in use and the second, that of K2,
// is the spare. KeysFileShapes checks both against the seeds.
const char* const KEYS_FILE = R"({"keys": ["d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", )"
                              R"("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"]})";
// K2 signs this retirement of K1 and names K3 as the next spare. The text is in canonical form,
// with sorted names and no spaces, because it is compared byte for byte with what make_retirement
// gives.
const char* const RETIREMENT =
    R"({"key_id":"39f713d0a644253f04529421b9f51b9b08979d08295959c4f3990ee617f5139f","kind":"key_retirement",)"
    R"("next":"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",)"
    R"("retires":"21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9",)"
    R"("sig":"4c14274e19a5398561d57f9b562180ce7acd40c5adeef34d5ad1fbf2a72a9571063ce97e0a396466b7d708ce27d9107af5032adf5e645ef557ec324c65672f06","v":1})";
// The statement carries the retirement inside it and has the same key_id: K2 signs both, first as
// the spare that retires K1, then as the key in use.
const std::string STATEMENT =
    std::string(
        R"({"channel":"stable","floor":{"from":"2026-03-01T00:00:00Z","reason":"security","version":"0.1.7"},)") +
    R"("key_id":"39f713d0a644253f04529421b9f51b9b08979d08295959c4f3990ee617f5139f","kind":"release_statement",)" +
    R"("newest":"0.2.0","retirements":[)" + RETIREMENT + R"(],"seq":4,)" +
    R"("sig":"266f752d346d4ec288b276b6a775084d9343c16f2f85a27d1dcd2d7cc8c9fc1db9f742f4a40f6434155f597a6d70bd682a816c675e564514b3b444ad8005da00","v":1})";

PrivateKey seed_key(const char* seed) { return private_from_bytes(hex(seed)); }

// Turns a refusal into one "field: reason" text that a test can compare, or "taken" when nothing
// was thrown. An exception of another type is not caught here and fails the test.
std::string field_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const FloorError& e) {
    return e.field() + ": " + e.reason();
  }
  return "taken";
}

TEST(ClientFloorVersions, ParseVersionAndHeader) {
  EXPECT_EQ(parse_version(std::string_view("0.10.0")), (Version{0, 10, 0}));
  // Parts compare as numbers: 10 is above 9, although as text "0.10.0" would sort before "0.9.9".
  EXPECT_GT(parse_version(std::string_view("0.10.0")), parse_version(std::string_view("0.9.9")));
  EXPECT_EQ(parse_version(std::string_view("999999.0.1")), (Version{999999, 0, 1}));
  // 1000000 is one past the 999999 taken above, so it marks the upper limit of a part. Leading
  // zeros and outer spaces are refused too, not trimmed.
  for (const char* bad : {"01.2.3", "1.2", "1.2.3.4", "1000000.0.0", "1.-2.3", "", "1..3", " 1.2.3", "1.2.3 "}) {
    EXPECT_THROW(parse_version(std::string_view(bad)), Refused) << bad;
  }
  // EXPECT_THROW does not give access to the exception, so the reason is compared in a handler. A
  // JSON number is refused with the same type as a bad text.
  try {
    parse_version(Json(7));
    FAIL();
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "not a version");
  }

  // A missing header is a result of its own and not a refusal; what follows from it is left to the
  // verdict of Floor.
  EXPECT_EQ(read_header({}), std::nullopt);
  EXPECT_EQ(read_header({"pelorin-desktop/0.1.7"}), (Version{0, 1, 7}));
  EXPECT_EQ(read_header({"9app/1.2.3"}), (Version{1, 2, 3}));
  // The two values are equal and it is still refused: the number of headers decides, not whether
  // they disagree.
  EXPECT_EQ(field_of([] {
              read_header({"a/1.2.3", "a/1.2.3"});
            }),
            "Client-Version: the Client-Version header must be sent once");
  const std::string form = "Client-Version: must be <name>/<X.Y.Z>, the client's name and version";
  // Faults in the name and in the version share one reason. The limits show in the cases: a part
  // of seven digits and a name of 33 letters are refused, while a name may start with a digit, as
  // 9app above does.
  const std::vector<std::string> bad_values = {"Desktop/0.1.7",
                                               "app/01.2.3",
                                               "app/1.2.3.4",
                                               "app/1.2.1234567",
                                               "-app/1.2.3",
                                               "1.2.3",
                                               "/1.2.3",
                                               "app/",
                                               std::string(33, 'a') + "/1.2.3",
                                               ""};
  for (const std::string& bad : bad_values) {
    EXPECT_EQ(field_of([&] { read_header({bad}); }), form) << bad;
  }
}

TEST(ClientFloorKeys, KeysFileShapes) {
  const std::string k1 = to_hex(public_bytes(seed_key(K1_SEED)));
  const std::string k2 = to_hex(public_bytes(seed_key(K2_SEED)));
  const std::string k3 = to_hex(public_bytes(seed_key(K3_SEED)));
  ReleaseKeys two = parse_keys(KEYS_FILE);
  EXPECT_EQ(to_hex(two.in_use), k1);
  ASSERT_TRUE(two.spare);
  EXPECT_EQ(to_hex(*two.spare), k2);
  // A file with one key is valid and simply leaves the spare empty.
  EXPECT_FALSE(parse_keys(R"({"keys":[")" + k1 + R"("]})").spare);

  const std::string shape = "release-keys: must be {\"keys\": [...]}: one or two public keys, 64 lower case hex each";
  // The upper case entry is the key of K1 itself, so the letter case alone is what refuses it. The
  // 200 nested lists are well formed JSON, yet get the "not JSON" reason, as the reader does not
  // go that deep.
  const struct {
    std::string bytes;
    std::string want;
  } cases[] = {
      {R"({"keys":[")" + k1 + R"(",")" + k1 + R"("]})",
       "release-keys: the spare must be another key than the key in use"},
      {R"({"keys":[")" + k1 + R"(",")" + k2 + R"(",")" + k3 + R"("]})", shape},
      {R"({"keys":[]})", shape},
      {R"({"keys":[")" + k1 + R"("],"x":1})", shape},
      {R"({"keys":["D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A"]})", shape},
      {R"(["x"])", shape},
      {"{\"keys\":", "release-keys: the release keys file is not JSON"},
      {std::string(200, '[') + std::string(200, ']'), "release-keys: the release keys file is not JSON"},
  };
  for (const auto& c : cases) EXPECT_EQ(field_of([&] { parse_keys(c.bytes); }), c.want) << c.bytes;
}

TEST(ClientFloorStatement, ReadsTheIndependentVectorInAnyLayout) {
  const ReleaseKeys keys = parse_keys(KEYS_FILE);
  const PrivateKey k1 = seed_key(K1_SEED), k2 = seed_key(K2_SEED), k3 = seed_key(K3_SEED);
  // The makers give the same bytes, Ed25519 being deterministic.
  const Json retirement = make_retirement(k2, public_bytes(k1), public_bytes(k3));
  EXPECT_EQ(contract::canonical(retirement), RETIREMENT);
  // The extra channel field is covered by the signature like the rest, and the reader below takes
  // the statement with it, so an unknown field at the top level is no ground for refusal.
  const Json made = make_statement(k2, 4, Version{0, 2, 0}, MakeFloor{{0, 1, 7}, "security", "2026-03-01T00:00:00Z"},
                                   {retirement}, {{"channel", "stable"}});
  EXPECT_EQ(contract::canonical(made), STATEMENT);

  // White space and another key order do not change what was signed.
  std::string spread = STATEMENT;
  // Position 1 is just after the opening brace. The bytes now differ from STATEMENT, and the
  // signature still holds because it is checked over the canonical form.
  spread.insert(1, "\n  ");
  const Statement read = read_statement(spread, keys);
  // The generation is the number of retirements replayed. The file starts with K1 in use and K2
  // spare; one retirement moves K2 into use, so the generation is 1 and the next line expects the
  // id of K2.
  EXPECT_EQ(read.generation, 1);
  EXPECT_EQ(read.in_use, key_id(public_bytes(k2)));
  EXPECT_EQ(read.seq, 4);
  EXPECT_EQ(read.newest, (Version{0, 2, 0}));
  ASSERT_TRUE(read.floor);
  EXPECT_EQ(read.floor->version, (Version{0, 1, 7}));
  EXPECT_EQ(read.floor->reason, "security");
  EXPECT_EQ(read.floor->from, "2026-03-01T00:00:00Z");
}

TEST(ClientFloorStatement, RefusalsNameTheirField) {
  const PrivateKey k1 = seed_key(K1_SEED), k2 = seed_key(K2_SEED), k3 = seed_key(K3_SEED);
  const ReleaseKeys keys = parse_keys(KEYS_FILE);
  const MakeFloor past{{0, 1, 6}, "security", "2026-01-01T00:00:00Z"};
  // Gives the whole refusal, for cases where the wording matters; field_only cuts it at the first
  // colon and leaves the field name.
  auto field_for = [&](const Json& statement) {
    return field_of([&] { read_statement(contract::canonical(statement), keys); });
  };
  auto field_only = [&](const Json& statement) {
    std::string got = field_for(statement);
    return got.substr(0, got.find(':'));
  };
  Json seq0 = make_statement(k1, 1, {0, 1, 7});
  seq0["seq"] = 0;
  // Signing again after the change keeps the signature valid, so the refusal comes from the seq of
  // 0. The changed floor below is signed again for the same reason.
  seq0 = contract::sign(k1, seq0);
  Json bad_floor = make_statement(k1, 1, {0, 1, 7}, past);
  // Unlike the top level, the floor object takes no unknown field.
  bad_floor["floor"]["extra"] = true;
  bad_floor = contract::sign(k1, bad_floor);
  // The form of the time is right but 30 February does not exist. The maker does not refuse it, so
  // the reader has to.
  Json bad_from = make_statement(k1, 1, {0, 1, 7}, MakeFloor{{0, 1, 6}, "security", "2026-02-30T00:00:00Z"});
  Json wrong_kind =
      contract::sign(k1, Json(JsonObject{{"kind", "release"}, {"v", 1}, {"seq", 1}, {"newest", "1.0.0"}}));
  Json unsigned_statement = make_statement(k1, 1, {0, 1, 7});
  unsigned_statement.as_object().erase("key_id");

  // Retirements: the key in use signing its own, a next spare already used, 65 of them.
  Json self = make_retirement(k1, public_bytes(k1), public_bytes(k3));
  // The signature of the spare is right here; the fault is that K1, the key being retired, is
  // named as the next spare.
  Json reuse = make_retirement(k2, public_bytes(k1), public_bytes(k1));
  Json good = make_retirement(k2, public_bytes(k1), public_bytes(k3));
  // One more than the 64 allowed. The second copy would also break the chain, so the reason
  // expected below shows that the count is looked at before the replay.
  JsonArray many(65, good);

  EXPECT_EQ(field_only(seq0), "seq");
  EXPECT_EQ(field_only(bad_floor), "floor");
  EXPECT_EQ(field_for(bad_from), "floor.from: is not a real calendar date and time");
  EXPECT_EQ(field_only(wrong_kind), "kind");
  EXPECT_EQ(field_for(unsigned_statement), "key_id: the statement names no release key");
  // The floor 0.1.7 is compared with the newest version 0.1.6: clients could not reach a floor
  // above what is published.
  EXPECT_EQ(field_for(make_statement(k1, 1, {0, 1, 6}, MakeFloor{{0, 1, 7}, "hot_fix", "2026-01-01T00:00:00Z"})),
            "floor: the floor 0.1.7 is above the newest published version 0.1.6");
  EXPECT_EQ(field_for(make_statement(k1, 1, {0, 1, 7}, std::nullopt, {self})),
            "retirements: retirement 1 is not signed by the spare key at that point; a retirement signed by the key "
            "in use is never taken");
  EXPECT_EQ(field_for(make_statement(k2, 1, {0, 1, 7}, std::nullopt, {reuse})),
            "retirements: retirement 1 must name a next spare, 64 lower case hex, that no earlier key of the chain "
            "has been");
  EXPECT_EQ(field_for(make_statement(k3, 1, {0, 1, 7}, std::nullopt, many)),
            "retirements: must be a list of one to 64 key retirements, oldest first, or left out");
  // Without a retirement K2 is still the spare, and a spare cannot sign a statement in its own
  // name.
  EXPECT_EQ(field_only(make_statement(k2, 1, {0, 1, 7})), "key_id");
  EXPECT_EQ(field_of([&] { read_statement("[1]", keys); }), "statement: the release statement is not a JSON object");
  EXPECT_EQ(field_of([&] { read_statement("{", keys); }), "statement: the release statement is not JSON");

  // With one key there is no spare to retire it.
  ReleaseKeys single{keys.in_use, std::nullopt};
  EXPECT_EQ(field_of([&] {
              // The statement is a temporary that lives until this full expression ends, so the
              // pointer to its list is good for the call and must not be kept. The same retirement
              // is valid when K2 is the spare.
              replay(&*make_statement(k2, 1, {0, 1, 7}, std::nullopt, {good}).find("retirements"), single);
            }),
            "retirements: retirement 1: there is no spare key to sign it");
}

// Gives each test a folder with a keys file that holds K1 alone. The statement and the seq file do
// not exist until a test or the holder writes them.
class ClientFloorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("floor-test-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    put_file(keys(), R"({"keys":[")" + to_hex(public_bytes(k1_)) + "\"]}");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path keys() const { return dir_ / "keys.json"; }
  fs::path statement() const { return dir_ / "statement.json"; }
  fs::path seqs() const { return dir_ / "release-seq"; }
  // Writes the statement in place of the last one. A Floor already running finds the change on its
  // next call, which the restart test relies on.
  void put(const Json& s) { platform::replace_file(statement(), contract::canonical(s)); }
  static void put_file(const fs::path& p, const std::string& bytes) { platform::replace_file(p, bytes); }
  static std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  PrivateKey k1_ = seed_key(K1_SEED);
  fs::path dir_;
  // A fixed moment handed to the calls, so whether a floor has begun does not depend on the clock
  // of the machine.
  const sys_seconds now_ = contract::parse_time("2030-01-01T00:00:00Z");
};

TEST_F(ClientFloorFiles, NoFloorOrNotYetLetsAnyHeaderThrough) {
  put(make_statement(k1_, 1, {0, 1, 7}));
  Floor none(statement(), keys());
  // Two headers, one of them malformed, would be refused by read_header. With no floor in force
  // the verdict is empty all the same, so they are let through.
  EXPECT_FALSE(none.verdict({"Desktop/x", "twice"}, now_));
  EXPECT_FALSE(none.status(now_));

  // The floor begins one day after now_, so the same holder can be asked before, at and after its
  // start.
  put(make_statement(k1_, 2, {0, 1, 7}, MakeFloor{{0, 1, 7}, "security", "2030-01-02T00:00:00Z"}));
  Floor later(statement(), keys());
  EXPECT_FALSE(later.verdict({"app/01.2.3"}, now_));
  EXPECT_FALSE(later.verdict({}, now_));
  // The start counts as inside: at exactly the "from" moment a request without the header already
  // gets 426.
  auto from_on = later.verdict({}, contract::parse_time("2030-01-02T00:00:00Z"));
  ASSERT_TRUE(from_on);
  EXPECT_EQ(from_on->status, 426);
  // Once the floor is in force a malformed header is a bad request, 400 with the field named, and
  // not the 426 given for a missing one.
  auto malformed = later.verdict({"app/1.2.3.4"}, contract::parse_time("2030-01-03T00:00:00Z"));
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 400);
  EXPECT_EQ(malformed->field, "Client-Version");
}

TEST_F(ClientFloorFiles, SeqFileHoldsAcrossRestartsAndOnlyGrows) {
  const MakeFloor floor{{0, 1, 7}, "hot_fix", "2029-01-01T00:00:00Z"};
  put(make_statement(k1_, 5, {0, 1, 8}, floor));
  std::vector<std::string> notes;
  {
    // The statement is read when the holder is made, so the first note is there before any verdict
    // is asked for.
    Floor f(
        statement(), keys(), [&](const std::string& l) { notes.push_back(l); }, seqs());
    EXPECT_EQ(
        notes,
        (std::vector<std::string>{"client floor: 0.1.7 for hot_fix, from 2029-01-01T00:00:00Z, statement seq 5"}));
    // A different statement under the same seq is refused, noted once, and the floor stays.
    put(make_statement(k1_, 5, {0, 1, 9}, floor));
    // Asking twice makes the holder look at the refused file twice. The newest version stays
    // 0.1.8, not 0.1.9, and the notes stay at two: one from the start and one for the refusal.
    EXPECT_EQ(f.current().newest, (Version{0, 1, 8}));
    EXPECT_EQ(f.current().newest, (Version{0, 1, 8}));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1], "client floor: a new release statement was refused, field seq; the floor is unchanged");
    // A missing file leaves the floor as it was and is looked for again.
    fs::remove(statement());
    // A request without a header still gets a verdict while the file is gone, so deleting the
    // statement does not lift the floor.
    EXPECT_TRUE(f.verdict({}, now_));
    put(make_statement(k1_, 6, {0, 1, 8}));
    // A statement with a higher seq and no floor does lift it: seq 6 replaces seq 5 as a whole.
    EXPECT_FALSE(f.verdict({}, now_));
  }
  // One line for each statement taken, generation first. The generation is 0 as no key was
  // retired, and the refused second seq 5 left no line.
  EXPECT_EQ(read_file(seqs()), "0 5\n0 6\n");
  // After a restart a lower seq is refused at start.
  put(make_statement(k1_, 4, {0, 1, 8}));
  // A refusal at the start is thrown, since there is no earlier floor to keep; a running holder
  // notes it and goes on. The 6 comes from the seq file, as the holder that took it is gone.
  EXPECT_EQ(field_of([&] { Floor again(statement(), keys(), {}, seqs()); }),
            "seq: the statement's seq 4 is below the 6 this witness has taken");
  // An older single-number line counts as generation 0; a junk line is refused.
  put_file(seqs(), "7\n");
  put(make_statement(k1_, 7, {0, 1, 8}));
  // A seq equal to the highest one taken is allowed, so a restart with an unchanged statement
  // works. It is not new, so no line is added and the file stays as it was.
  EXPECT_EQ(field_of([&] { Floor again(statement(), keys(), {}, seqs()); }), "taken");
  EXPECT_EQ(read_file(seqs()), "7\n");
  // Three numbers fit neither form. The holder refuses to start instead of skipping the line,
  // which could lose the highest seq taken.
  put_file(seqs(), "0 1 2\n");
  EXPECT_EQ(field_of([&] { Floor again(statement(), keys(), {}, seqs()); }),
            "release-seq: the file of statement seqs taken holds a line that is not <generation> <seq>");
}

TEST_F(ClientFloorFiles, FilesAreReadWithoutFollowingLinks) {
  put(make_statement(k1_, 1, {0, 1, 7}));
  // The link leads to a statement that is good when opened directly, so the link itself is the
  // reason for the refusal.
  fs::create_symlink(statement(), dir_ / "link.json");
  // The fixed part of the message is 46 characters long, so 47 takes in just the first letter of
  // the text that follows and leaves the rest uncompared.
  EXPECT_EQ(field_of([&] { Floor f(dir_ / "link.json", keys()); }).substr(0, 47),
            "release-statement: the file cannot be opened: T");
  EXPECT_EQ(field_of([&] { Floor f(dir_, keys()); }), "release-statement: is not a regular file");
  // One byte over the limit. Spaces alone are not JSON either, so the reason shows that the size
  // is checked before the content is parsed.
  put_file(dir_ / "big.json", std::string(MAX_FILE_BYTES + 1, ' '));
  EXPECT_EQ(field_of([&] { Floor f(statement(), dir_ / "big.json"); }), "release-keys: the file is too large");
}

}  // namespace
}  // namespace witness::client_floor
