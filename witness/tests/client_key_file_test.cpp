// The key file: made owner-only where nothing is, never through a link, refused at load
// when its mode, kind or shape is wrong, with no reason ever holding the secret; the
// signed-folds record; and the Windows access-list rules over made-up entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "client_test_folder.h"
#include "witness/client/key_file.h"
#include "witness/client/winacl.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;
using key_file::KeyFileError;

// Checks how a key file is made, loaded and refused, how the record of signed folds beside it
// grows, and how Windows access lists are judged. new_material and key_text build a good key file
// from a fresh key, so a test can spoil one thing at a time; expect_load_refused then checks the
// field, the reason and that the seed stays hidden. The disk tests share nothing but the temporary
// folder their fixture gives them. The access-list tests pass plain structs to the rules and need
// no file at all.
struct Material {
  std::string seed;  // base64url
  std::string did;
};

// The seed and the did come from the same key, so they match, which load insists on. Tests that
// need a mismatch take the did of a second Material.
Material new_material() {
  witness::PrivateKey k = witness::generate();
  return {witness::b64u_encode(witness::private_bytes(k)), witness::did_from_public(witness::public_bytes(k))};
}

// Gives the same bytes create is expected to write: names in alphabetical order, no spaces, one
// newline at the end.
std::string key_text(const Material& m) {
  return R"({"id":")" + m.did + R"(","seed":")" + m.seed + R"(","v":1})" + "\n";
}

class KeyFile : public testing::TempFolder {
 protected:
  // Loads and expects a refusal at this field with this reason, never showing the seed.
  void expect_load_refused(const fs::path& p, const std::string& field, const std::string& reason,
                           const std::string& secret = "") {
    try {
      key_file::load(p);
      ADD_FAILURE() << "loaded; wanted " << field << ": " << reason;
    } catch (const KeyFileError& e) {
      EXPECT_EQ(e.field(), field) << reason;
      EXPECT_EQ(e.reason(), reason);
      // An empty secret must be skipped: find("") returns 0, not npos, so the check would fail for
      // every message.
      if (!secret.empty()) {
        EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos);
      }
    }
  }
};

TEST_F(KeyFile, CreateMakesAnOwnerOnlyLineThatLoadsBack) {
  mode_t old = ::umask(0);  // the file must be 600 whatever the mask allows
  key_file::Key made = key_file::create(path("owner.key"));
  ::umask(old);
  EXPECT_EQ(mode_of(path("owner.key")), 0600u);
  std::string text = read(path("owner.key"));
  ASSERT_TRUE(text.ends_with("}\n"));
  // The first newline is also the last character, so the file is exactly one line.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["id"], made.did);
  EXPECT_EQ(doc["v"], 1);
  // 32 bytes are 256 bits; at six bits a character that takes 43 characters, with no padding
  // written.
  EXPECT_EQ(doc["seed"].get<std::string>().size(), 43u);
  // The text is rebuilt from its own values, which fixes the order and spacing that the parsed
  // checks above cannot see.
  EXPECT_EQ(text, R"({"id":")" + made.did + R"(","seed":")" + doc["seed"].get<std::string>() + R"(","v":1})" + "\n");

  key_file::Key loaded = key_file::load(path("owner.key"));
  EXPECT_EQ(loaded.did, made.did);
  EXPECT_EQ(witness::public_bytes(loaded.key), witness::public_bytes(made.key));
}

TEST_F(KeyFile, CreateNeverReplacesAndNeverWritesThroughALink) {
  write(path("taken"), "keep me");
  // ADD_FAILURE inside the try marks a call that wrongly returns; the catch then checks the exact
  // field and reason, which EXPECT_THROW cannot do.
  try {
    key_file::create(path("taken"));
    ADD_FAILURE();
  } catch (const KeyFileError& e) {
    EXPECT_EQ(e.field(), "path");
    EXPECT_EQ(e.reason(), "something is already at this path; a key file is never replaced");
  }
  EXPECT_EQ(read(path("taken")), "keep me");

  // A link that leads nowhere: nothing is made at its target either.
  fs::create_symlink(path("target"), path("dangling"));
  // exists() follows links and would call this path free, and an ordinary creating open would make
  // the target. So creation has to refuse the link itself.
  EXPECT_THROW(key_file::create(path("dangling")), KeyFileError);
  EXPECT_FALSE(fs::exists(path("target")));

  try {
    key_file::create(path("missing/owner.key"));
    ADD_FAILURE();
  } catch (const KeyFileError& e) {
    EXPECT_EQ(e.field(), "path");
    EXPECT_EQ(e.reason(), "the key file cannot be created: No such file or directory");
  }
}

TEST_F(KeyFile, LoadRefusesWrongModesKindsAndLinks) {
  Material m = new_material();
  // 0601 gives others neither read nor write, only the execute bit, and is still refused with the
  // same words. The file names carry the mode in decimal: 0640 becomes "mode416".
  for (mode_t mode : {0640, 0601, 0604, 0620, 0644}) {
    fs::path p = path("mode" + std::to_string(mode));
    write(p, key_text(m), mode);
    expect_load_refused(p, "mode", "the key file is readable or writable by group or other; it must be mode 600",
                        m.seed);
  }
  // Despite the wording of the reason, a stricter mode passes: 0400 gives nothing to group or
  // other, and loading needs no write access.
  write(path("readonly"), key_text(m), 0400);
  EXPECT_EQ(key_file::load(path("readonly")).did, m.did);

  write(path("real"), key_text(m));
  // The link leads to a key file with good text, so the link is what the refusal is about.
  fs::create_symlink(path("real"), path("link"));
  expect_load_refused(path("link"), "path", "the key file is a link; it must be a plain file");
  fs::create_directory(path("folder"));
  expect_load_refused(path("folder"), "path", "the key file is not a regular file");
  // Nobody writes to this pipe, so a load that opened it in the ordinary way would wait here for
  // good.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  expect_load_refused(path("fifo"), "path", "the key file is not a regular file");
  expect_load_refused(path("nothing"), "path",
                      "there is no key file at this path; the witness makes it on first start");
}

TEST_F(KeyFile, LoadRefusesEveryWrongShapeWithoutShowingTheSeed) {
  Material m = new_material();
  // A real did of another key, so the row that uses it fails on the match with the seed and not on
  // the form of the id.
  Material other = new_material();
  const std::string id = "\"id\":\"" + m.did + "\"";
  const std::string seed = "\"seed\":\"" + m.seed + "\"";
  struct Case {
    std::string text;
    std::string field;
    std::string reason;
  };
  // Each row departs from a good file in one way. The second holds all the right fields but is
  // padded past the size limit, so size is judged before content. The v rows show that the type
  // counts too: true and 1.0 are not the integer 1. The seed rows cover a padding sign, the '+'
  // and '/' of ordinary base64, 42 characters, which hold only 31 whole bytes, and a value that is
  // not a string.
  std::vector<Case> cases = {
      {std::string(1025, ' '), "key", "the key file is too large"},
      {"{" + id + "," + seed + ",\"v\":1" + std::string(1000, ' ') + "}", "key", "the key file is too large"},
      {"{" + id + "," + seed + ",", "key", "the key file is not valid JSON"},
      {"[1]", "key", "the key file must hold a JSON object"},
      {"{" + id + "," + seed + "}", "v", "the field is missing from the key file"},
      {"{" + seed + ",\"v\":1}", "id", "the field is missing from the key file"},
      {"{" + id + ",\"v\":1}", "seed", "the field is missing from the key file"},
      {"{" + id + "," + seed + ",\"v\":1,\"note\":\"x\"}", "key", "the key file holds an unknown field"},
      {"{" + id + "," + seed + ",\"v\":true}", "v", "must be the integer 1"},
      {"{" + id + "," + seed + ",\"v\":1.0}", "v", "must be the integer 1"},
      {"{" + id + "," + seed + ",\"v\":2}", "v", "must be the integer 1"},
      {"{" + id + ",\"seed\":\"" + m.seed + "=\",\"v\":1}", "seed", "must be base64url of exactly 32 bytes"},
      {"{" + id + ",\"seed\":\"+" + m.seed.substr(1) + "\",\"v\":1}", "seed", "must be base64url of exactly 32 bytes"},
      {"{" + id + ",\"seed\":\"/" + m.seed.substr(1) + "\",\"v\":1}", "seed", "must be base64url of exactly 32 bytes"},
      {"{" + id + ",\"seed\":\"" + m.seed.substr(0, 42) + "\",\"v\":1}", "seed",
       "must be base64url of exactly 32 bytes"},
      {"{" + id + ",\"seed\":7,\"v\":1}", "seed", "must be base64url of exactly 32 bytes"},
      {"{\"id\":\"" + other.did + "\"," + seed + ",\"v\":1}", "id", "does not match the seed"},
      {"{\"id\":5," + seed + ",\"v\":1}", "id", "does not match the seed"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each row gets a file of its own, so none is written over another's text or mode.
    fs::path p = path("case" + std::to_string(i++));
    write(p, c.text);
    expect_load_refused(p, c.field, c.reason, m.seed);
  }
}

TEST_F(KeyFile, LayoutOfTheLineIsNotChecked) {
  Material m = new_material();
  // Loading goes by the JSON content, so order, spaces and line breaks are free here, unlike in
  // the record of signed folds, whose lines must match the canonical form exactly.
  write(path("spaced"), "{ \"v\" : 1,\n  \"seed\": \"" + m.seed + "\", \"id\": \"" + m.did + "\" }");
  EXPECT_EQ(key_file::load(path("spaced")).did, m.did);
}

TEST_F(KeyFile, DataFolderHoldsNoKey) {
  fs::create_directory(path("data"));
  fs::create_directory_symlink(path("data"), path("alias"));
  try {
    // No k.key exists there, yet the reason is about the folder: the place is judged before the
    // file is looked for, and through the alias link.
    key_file::load(path("alias/k.key"), path("data"));
    ADD_FAILURE();
  } catch (const KeyFileError& e) {
    EXPECT_EQ(e.field(), "key");
    EXPECT_EQ(e.reason(), "the key file must not be inside the data folder, which is public");
  }
  // The same rule has to come before creation, or a new key would already lie in the public folder
  // when the refusal came.
  EXPECT_THROW(key_file::load_or_create(path("data/k.key"), path("data")), KeyFileError);
  EXPECT_FALSE(fs::exists(path("data/k.key")));
}

TEST_F(KeyFile, LoadOrCreateAndMint) {
  // made tells a new key from a loaded one; the second call finds the file and must return the
  // same identity.
  auto first = key_file::load_or_create(path("service.key"));
  EXPECT_TRUE(first.made);
  EXPECT_EQ(mode_of(path("service.key")), 0600u);
  auto second = key_file::load_or_create(path("service.key"));
  EXPECT_FALSE(second.made);
  EXPECT_EQ(second.did, first.did);

  // mint takes only a folder and names the file after the key's own key_id, so the path is known
  // only from the result.
  key_file::Minted minted = key_file::mint(dir_);
  EXPECT_EQ(minted.path, dir_ / (witness::key_id(witness::public_bytes(minted.key)) + ".key"));
  EXPECT_EQ(mode_of(minted.path), 0600u);
  EXPECT_EQ(key_file::load(minted.path).did, witness::did_from_public(witness::public_bytes(minted.key)));
  try {
    key_file::mint(path("no-such-folder"));
    ADD_FAILURE();
  } catch (const KeyFileError& e) {
    EXPECT_EQ(e.field(), "path");
    EXPECT_EQ(e.reason(), "the key file cannot be created: No such file or directory");
  }
}

TEST_F(KeyFile, InsideResolvesLinksOnBothSides) {
  fs::create_directories(path("engine/sub"));
  fs::create_directory_symlink(path("engine"), path("via"));
  EXPECT_TRUE(key_file::inside(path("engine/sub/k"), path("engine")));
  EXPECT_TRUE(key_file::inside(path("engine"), path("engine")));
  EXPECT_TRUE(key_file::inside(path("via/k"), path("engine")));
  EXPECT_TRUE(key_file::inside(path("engine/k"), path("via")));
  // The folder x does not exist, and the second path ends in a slash; neither may change the
  // answer.
  EXPECT_TRUE(key_file::inside(path("engine/x/../k"), path("engine/")));
  // "engine-2" begins with the text "engine", so a plain comparison of string starts would wrongly
  // say yes. Whole path parts have to be compared.
  EXPECT_FALSE(key_file::inside(path("engine-2/k"), path("engine")));
  EXPECT_FALSE(key_file::inside(path("engine/../k"), path("engine")));
  // A folder that does not exist yet is still compared.
  EXPECT_TRUE(key_file::inside(path("later/k"), path("later")));
}

TEST_F(KeyFile, SignedFoldsRecordOnlyGrowsAndSurvivesATornLine) {
  const fs::path key = path("witness.key");
  EXPECT_EQ(key_file::signed_path(key), path("witness.key.signed"));
  // No file is there yet; that reads as an empty record, not as an error.
  EXPECT_TRUE(key_file::read_signed(key, "did:key:zA").entries.empty());

  key_file::note_signed(key, "did:key:zA", "2026-01-01", "c1");
  // Repeating a note adds no line. The next call has the same day but another id and does get its
  // own, so three calls leave two lines.
  key_file::note_signed(key, "did:key:zA", "2026-01-01", "c1");
  key_file::note_signed(key, "did:key:zB", "2026-01-01", "c9");
  EXPECT_EQ(read(key_file::signed_path(key)),
            "{\"chain\":\"c1\",\"day\":\"2026-01-01\",\"id\":\"did:key:zA\"}\n"
            "{\"chain\":\"c9\",\"day\":\"2026-01-01\",\"id\":\"did:key:zB\"}\n");

  // A crash tore the last line; the next note starts a line of its own.
  {
    // The torn text ends without a newline. If the next note were simply appended, it would join
    // this line and be lost with it.
    std::ofstream out(key_file::signed_path(key), std::ios::app | std::ios::binary);
    out << "{\"chain\":\"c2\",\"da";
  }
  key_file::note_signed(key, "did:key:zA", "2026-01-02", "c2");
  auto record = key_file::read_signed(key, "did:key:zA");
  // Only the entries of the id asked for are returned. The zB line is left out without counting as
  // unreadable, so the torn line is the only one counted.
  EXPECT_EQ(record.entries, (std::vector<key_file::SignedFold>{{"2026-01-01", "c1"}, {"2026-01-02", "c2"}}));
  EXPECT_EQ(record.unreadable, 1u);

  // Lines that are not exactly the canonical form do not count.
  {
    std::ofstream out(key_file::signed_path(key), std::ios::app | std::ios::binary);
    // The first line has its names out of order, the second has a field too many, and an empty
    // line follows. The count goes from 1 to 3, so the empty line is not counted.
    out << "{\"day\":\"2026-01-03\",\"chain\":\"c3\",\"id\":\"did:key:zA\"}\n";
    out << "{\"chain\":\"c3\",\"day\":\"2026-01-03\",\"id\":\"did:key:zA\",\"x\":1}\n\n";
  }
  record = key_file::read_signed(key, "did:key:zA");
  EXPECT_EQ(record.entries.size(), 2u);
  EXPECT_EQ(record.unreadable, 3u);
}

TEST_F(KeyFile, SignedFoldsRecordIsNeverWrittenThroughALink) {
  const fs::path key = path("witness.key");
  // The link leads nowhere, so an ordinary append would create its target; the last check shows
  // that none was made.
  fs::create_symlink(path("elsewhere"), key_file::signed_path(key));
  try {
    key_file::note_signed(key, "did:key:zA", "2026-01-01", "c1");
    ADD_FAILURE();
  } catch (const KeyFileError& e) {
    EXPECT_EQ(e.field(), "key");
    EXPECT_TRUE(e.reason().starts_with("the record of signed folds beside the key file cannot be written: "));
  }
  EXPECT_FALSE(fs::exists(path("elsewhere")));
}

// The Windows rules, over made-up lists.
namespace acl = winacl;
const std::string USER = "S-1-5-21-1000-2000-3000-1001";
// Differs from USER only in the last number, so a comparison that stopped early would take the two
// for the same account.
const std::string OTHER = "S-1-5-21-1000-2000-3000-1002";
// With flags left at 0 the entry applies to the object itself; INHERIT_ONLY makes it apply only to
// what is created inside.
acl::Entry allow(const std::string& sid, std::uint32_t mask, std::uint8_t flags = 0) {
  return {acl::ACCESS_ALLOWED, flags, mask, sid};
}

TEST(WindowsAcl, OwnerOnlyDescriptor) {
  // In this notation O: names the owner, D: starts the access list, P keeps inherited entries out,
  // and the single entry allows full access to that one SID.
  EXPECT_EQ(acl::owner_only_sddl(USER), "O:" + USER + "D:P(A;;FA;;;" + USER + ")");
  // The SID is pasted into the descriptor's text, so its form has to be checked first: the fourth
  // value would close the entry and add one for everyone.
  for (const char* bad : {"", "S-1-", "s-1-5-18", "S-1-5-18)(A;;FA;;;WD", "S-1-5 18"}) {
    try {
      acl::owner_only_sddl(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("not a SID: ") + bad);
    }
  }
}

TEST(WindowsAcl, KeyFileProblem) {
  acl::SecurityInfo mine{USER, true, std::vector<acl::Entry>{allow(USER, 0x1F01FF)}};
  EXPECT_EQ(acl::key_file_problem(mine, USER), std::nullopt);

  acl::SecurityInfo admins = mine;
  admins.entries->push_back(allow(acl::ADMINISTRATORS, 0x120089));  // read only, still too much
  EXPECT_EQ(acl::key_file_problem(admins, USER), "its access list lets S-1-5-32-544 open it");

  // Five entries are added, with SYSTEM twice. The message names each SID once, in the order first
  // met, and stops after three, so S-1-5-11 is left out.
  acl::SecurityInfo many = mine;
  for (const auto& sid : {acl::SYSTEM, acl::ADMINISTRATORS, acl::SYSTEM, "S-1-1-0", "S-1-5-11"}) {
    many.entries->push_back(allow(sid, 1));
  }
  EXPECT_EQ(acl::key_file_problem(many, USER), "its access list lets S-1-5-18, S-1-5-32-544, S-1-1-0 open it");

  // Three kinds of entry that open nothing to anyone else here: one that denies, one that applies
  // only to things inside, and one without a SID.
  acl::SecurityInfo passed_over = mine;
  passed_over.entries->push_back({acl::ACCESS_DENIED, 0, 0x1F01FF, OTHER});
  passed_over.entries->push_back(allow(OTHER, 0x1F01FF, acl::INHERIT_ONLY));
  passed_over.entries->push_back({5, 0, 0x1F01FF, std::nullopt});  // an object entry carries no SID here
  EXPECT_EQ(acl::key_file_problem(passed_over, USER), std::nullopt);

  // An empty list lets no one in, so the owner is the only thing left to object to.
  EXPECT_EQ(acl::key_file_problem({OTHER, true, std::vector<acl::Entry>{}}, USER),
            "it is owned by " + OTHER + ", not by you");
  EXPECT_EQ(acl::key_file_problem({std::nullopt, true, std::vector<acl::Entry>{}}, USER),
            "it is owned by no one, not by you");
  // A list that is absent is the opposite of an empty one: Windows then allows everyone.
  EXPECT_EQ(acl::key_file_problem({USER, false, std::nullopt}, USER), "it has no access list, so everyone may open it");
}

TEST(WindowsAcl, OthersCanWriteTheKeyFolder) {
  // The user's own folder: the user, the system and the administrators may change it, and
  // in the parent no one else may delete or take over what is inside.
  acl::SecurityInfo folder{
      USER, false,
      std::vector<acl::Entry>{allow(USER, 0x1F01FF), allow(acl::SYSTEM, 0x1F01FF), allow(acl::ADMINISTRATORS, 0x1F01FF),
                              allow("S-1-5-11", 0x1200A9),  // read and run only
                              allow(OTHER, 0x1F01FF, acl::INHERIT_ONLY)}};
  // Entries for the owner's rights are accepted, since they speak for whoever owns the folder,
  // here the user.
  acl::SecurityInfo parent{
      USER, false,
      std::vector<acl::Entry>{allow(USER, 0x1F01FF), allow(acl::OWNER_RIGHTS, 0x1F01FF), allow("S-1-5-11", 0x1200A9)}};
  EXPECT_TRUE(acl::others_can_write(folder, parent, USER).empty());

  // Expected below are the owner first, then the folder's own entries, then the parent's with
  // "parent " in front. The two entries for S-1-1-0 give one name.
  acl::SecurityInfo shared = folder;
  shared.owner = OTHER;
  shared.entries->push_back(allow("S-1-1-0", 0x2));  // write data
  shared.entries->push_back(allow("S-1-1-0", 0x10000));
  acl::SecurityInfo loose_parent = parent;
  loose_parent.entries->push_back(allow("S-1-5-32-545", 0x40));  // delete child
  // The same mask counts on the key folder above but not here: in the parent, what matters is
  // deleting or taking over the folder, not adding files next to it.
  loose_parent.entries->push_back(allow("S-1-5-32-546", 0x2));   // not a parent right
  EXPECT_EQ(acl::others_can_write(shared, loose_parent, USER),
            (std::vector<std::string>{"owner " + OTHER, "S-1-1-0", "parent S-1-5-32-545"}));

  EXPECT_EQ(acl::others_can_write({USER, false, std::nullopt}, parent, USER), std::vector<std::string>{"everyone"});
  EXPECT_EQ(acl::others_can_write(folder, acl::SecurityInfo{USER, false, std::nullopt}, USER),
            std::vector<std::string>{"parent everyone"});
  // A parent that was not given adds nothing, whereas the parent in the call above was given but
  // has no access list and so counts as open to everyone.
  EXPECT_TRUE(acl::others_can_write(folder, std::nullopt, USER).empty());
}

}  // namespace
}  // namespace witness::client
