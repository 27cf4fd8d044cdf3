// A bought pack's pin key kept in the account folder: the key file's reading, keeping it for the
// account signed in, when it is used, taking it off, and the witness's refusals of a pin sent
// with it. The key's digest was worked out with python3's hashlib. Nothing any of these tests
// leaves behind holds the key's characters but the key file and its source.
#include "desktop/pelorin_desktop/pack_key/pack_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/account/account_settings.h"
#include "desktop/pelorin_desktop/pack_key/pack_refusal.h"
#include "program_run.h"

namespace desktop::pack {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::string KEY = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
const std::string KEY_SHA256 = "b247256873be366d3ca8d06ccf98652d0b49257194f6220d4bfdffb3063ca122";
const std::string ALICE = "0123456789abcdef0123456789abcdef";
const std::string BOB = "fedcba9876543210fedcba9876543210";

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The bytes this process has read through the system so far.
long long bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

// The sentence a call fails with, or "" when it does not fail; every sentence is checked not to
// hold the key.
template <class F>
std::string failure(F&& f, ErrorKind kind = ErrorKind::refused) {
  try {
    f();
  } catch (const PackKeyError& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
    EXPECT_EQ(std::string(e.what()).find(KEY.substr(0, 20)), std::string::npos);
    return e.what();
  }
  return "";
}

// Every file under the folder that holds the key's characters, but those allowed to.
std::vector<std::string> holding_key(const fs::path& folder, const std::vector<fs::path>& allowed) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    if (std::find(allowed.begin(), allowed.end(), entry.path()) != allowed.end()) continue;
    const std::string bytes = bytes_of(entry.path());
    // Half the key is enough to find a copy, a cut-off one included.
    if (bytes.find(KEY.substr(0, 21)) != std::string::npos || bytes.find(KEY.substr(21)) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

class PackKey : public ::testing::Test {
 protected:
  fs::path account() const { return top.path() / "pelorin-account"; }
  fs::path source(const std::string& bytes, const std::string& name = "bought.txt") const {
    const fs::path path = top.path() / name;
    put(path, bytes);
    return path;
  }
  void TearDown() override {
    EXPECT_EQ(holding_key(top.path(), {account() / KEY_FILE, top.path() / "bought.txt"}), std::vector<std::string>{});
  }
  TempFolder top;
};

TEST_F(PackKey, ReadKeyTakesOneLineEndAndNothingElse) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {KEY, true},
      {KEY + "\n", true},
      {KEY + "\r\n", true},
      {KEY + "\n\n", false},
      {KEY + "\r\n\r\n", false},
      {KEY + "\r", false},
      {KEY + " ", false},
      {" " + KEY, false},
      {KEY.substr(0, 42), false},
      {KEY + "A", false},
      {KEY.substr(0, 10) + "+" + KEY.substr(11), false},
      {KEY.substr(0, 10) + "/" + KEY.substr(11), false},
      {KEY.substr(0, 10) + "=" + KEY.substr(11), false},
      {KEY.substr(0, 41) + "\xc3\xa9", false},  // two bytes outside ASCII: 43 bytes, 42 characters
      {"", false},
      {"\n", false},
  };
  for (const auto& c : cases) {
    const fs::path file = source(c.bytes, "case.txt");
    if (c.accepted) {
      EXPECT_EQ(read_key(file), KEY);
    } else {
      EXPECT_EQ(failure([&] { read_key(file); }), NOT_A_KEY) << c.bytes;
    }
  }
  fs::remove(top.path() / "case.txt");
}

TEST_F(PackKey, LargeSourceIsRefusedAfterReadingAtMostOneByteMoreThanItMayHold) {
  const fs::path big = source(KEY + std::string(5000 - KEY.size(), 'A'), "big.txt");
  // A look at the count reads the count's own file: what one look costs is taken off.
  const long long first_look = bytes_read_so_far();
  const long long one_look = bytes_read_so_far() - first_look;
  const long long before = bytes_read_so_far();
  ASSERT_GE(first_look, 0);
  EXPECT_EQ(failure([&] { read_key(big); }), NOT_A_KEY);
  EXPECT_LE(bytes_read_so_far() - before - one_look, static_cast<long long>(MAX_SOURCE_BYTES + 1));
  // 200 bytes around the key are the most a source may hold: a key and a line end pass, and a
  // source of exactly 201 bytes is refused.
  EXPECT_EQ(failure([&] { read_key(source(std::string(201, 'A'), "edge.txt")); }), NOT_A_KEY);
  fs::remove(big);
  fs::remove(top.path() / "edge.txt");
}

TEST_F(PackKey, UnreadableSourceSaysWhy) {
  const std::string missing = failure([&] { read_key(top.path() / "nothing-here"); }, ErrorKind::system);
  EXPECT_TRUE(missing.starts_with(CANNOT_READ)) << missing;
  EXPECT_GT(missing.size(), CANNOT_READ.size());
}

TEST_F(PackKey, AddKeepsTheKeyAndItsNoteForTheAccountSignedIn) {
  const fs::path bought = source(KEY + "\r\n");
  const KeyNote note = add(account(), bought, ALICE);
  EXPECT_EQ(note, (KeyNote{ALICE, KEY_SHA256}));

  EXPECT_EQ(bytes_of(account() / KEY_FILE), KEY + "\n");
  EXPECT_EQ(bytes_of(account() / NOTE_FILE),
            R"({"account": ")" + ALICE + R"(", "key_sha256": ")" + KEY_SHA256 + "\"}\n");
  EXPECT_EQ(mode_of(account() / KEY_FILE), 0600u);
  EXPECT_EQ(mode_of(account() / NOTE_FILE), 0600u);
  EXPECT_EQ(mode_of(account()), 0700u);
  EXPECT_EQ(bytes_of(bought), KEY + "\r\n");  // the source is left as it was
  EXPECT_FALSE(fs::exists(account() / "pack.pinkey.tmp"));
  EXPECT_FALSE(fs::exists(account() / "pack.pinkey.json.tmp"));

  EXPECT_EQ(kept_for(account()), ALICE);
  EXPECT_EQ(usable(account(), ALICE), account() / KEY_FILE);
}

TEST_F(PackKey, AddReplacesAnEarlierKeyAndClearsLeftoverTemporaries) {
  const std::string other = std::string(43, 'z');
  put(top.path() / "first.txt", other + "\n");
  add(account(), top.path() / "first.txt", BOB);
  put(account() / "pack.pinkey.tmp", "half");
  put(account() / "pack.pinkey.json.tmp", "{");
  add(account(), source(KEY), ALICE);
  EXPECT_EQ(bytes_of(account() / KEY_FILE), KEY + "\n");
  EXPECT_EQ(kept_for(account()), ALICE);
  EXPECT_FALSE(fs::exists(account() / "pack.pinkey.tmp"));
  EXPECT_FALSE(fs::exists(account() / "pack.pinkey.json.tmp"));
}

TEST_F(PackKey, AddingWhileSignedOutWritesNothing) {
  const fs::path bought = source(KEY + "\n");
  for (const std::optional<std::string>& who : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EXPECT_EQ(failure([&] { add(account(), bought, who); }), SIGN_IN_FIRST);
  }
  EXPECT_FALSE(fs::exists(account()));
  // A source that is no key writes nothing either, even when signed in.
  EXPECT_EQ(failure([&] { add(account(), source(KEY + "+"), ALICE); }), NOT_A_KEY);
  EXPECT_FALSE(fs::exists(account()));
}

TEST_F(PackKey, AccountFolderThatCannotBeMadeIsSaidAsSuch) {
  put(top.path() / "pelorin-account", "a file where the folder goes");
  const std::string said = failure([&] { add(account(), source(KEY), ALICE); }, ErrorKind::system);
  EXPECT_TRUE(said.starts_with(CANNOT_KEEP)) << said;
}

TEST_F(PackKey, KeyIsUsableOnlyForTheAccountItWasAddedFor) {
  add(account(), source(KEY), ALICE);
  EXPECT_EQ(kept_for(account()), ALICE);
  EXPECT_EQ(usable(account(), BOB), std::nullopt);
  EXPECT_EQ(usable(account(), std::nullopt), std::nullopt);
  EXPECT_EQ(usable(account(), ""), std::nullopt);
  EXPECT_EQ(usable(std::nullopt, ALICE), std::nullopt);
  EXPECT_EQ(kept_for(std::nullopt), std::nullopt);
  EXPECT_EQ(usable(account(), ALICE), account() / KEY_FILE);
}

TEST_F(PackKey, DamagedKeyOrNoteReadsAsNoKey) {
  const std::string good_note = R"({"account": ")" + ALICE + R"(", "key_sha256": ")" + KEY_SHA256 + "\"}\n";
  struct Case {
    const char* what;
    std::string key;
    std::string note;
  };
  std::string one_changed = KEY;
  one_changed[7] = one_changed[7] == 'x' ? 'y' : 'x';
  const std::vector<Case> cases = {
      {"one character of the key changed", one_changed + "\n", good_note},
      {"the key cut short", KEY.substr(0, 40) + "\n", good_note},
      {"the key's file empty", "", good_note},
      {"a third member", KEY + "\n",
       R"({"account": ")" + ALICE + R"(", "key_sha256": ")" + KEY_SHA256 + R"(", "x": 1})"},
      {"an account that is not text", KEY + "\n", R"({"account": 7, "key_sha256": ")" + KEY_SHA256 + "\"}"},
      {"an empty account", KEY + "\n", R"({"account": "", "key_sha256": ")" + KEY_SHA256 + "\"}"},
      {"another digest", KEY + "\n",
       R"({"account": ")" + ALICE + R"(", "key_sha256": ")" + std::string(64, '0') + "\"}"},
      {"a note that is not JSON", KEY + "\n", "{"},
      {"a note that is a list", KEY + "\n", "[]"},
  };
  fs::create_directories(account());
  for (const auto& c : cases) {
    put(account() / KEY_FILE, c.key);
    put(account() / NOTE_FILE, c.note);
    EXPECT_EQ(kept_for(account()), std::nullopt) << c.what;
    EXPECT_EQ(usable(account(), ALICE), std::nullopt) << c.what;
  }
  // Whole again, it reads again; then without its note, or with the key's file a link, it does not.
  put(account() / KEY_FILE, KEY + "\n");
  put(account() / NOTE_FILE, good_note);
  EXPECT_EQ(kept_for(account()), ALICE);
  fs::rename(account() / KEY_FILE, top.path() / "bought.txt");
  fs::create_symlink(top.path() / "bought.txt", account() / KEY_FILE);
  EXPECT_EQ(kept_for(account()), std::nullopt);
  fs::remove(account() / KEY_FILE);
  EXPECT_EQ(kept_for(account()), std::nullopt);
}

TEST_F(PackKey, RemoveTakesEveryFileAndSkipsMissingOnes) {
  add(account(), source(KEY), ALICE);
  put(account() / "pack.pinkey.tmp", KEY);
  put(account() / "pack.pinkey.json.tmp", "{}");
  put(account() / "account.json", "{}");
  pack::remove(account());
  EXPECT_EQ(testing::entries_under(account()), std::vector<std::string>{"account.json"});
  EXPECT_EQ(kept_for(account()), std::nullopt);
  pack::remove(account());                         // nothing left to take: no failure
  pack::remove(top.path() / "no-account-folder");  // nor for a folder that is not there
}

TEST(PackRefusal, LinesOfTheClientAsTheSentenceForThePerson) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string_view> sentence;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"pinned: ledger 12 rows"}, std::nullopt},
      {{"refused by the witness: status 400: field bearer: not a pin key"}, PACK_KEY_REFUSED},
      {{"refused by the witness: status 403: field bearer: unknown key"}, PACK_KEY_REFUSED},
      {{"refused by the witness: status 400: field bearer: x",
        "refused by the witness: status 402: field bearer: empty"},
       PACK_KEY_REFUSED},
      {{"refused by the witness: status 402: field bearer: empty",
        "refused by the witness: status 403: field bearer: x"},
       PACK_KEY_REFUSED},
      {{"refused by the witness: status 402: field pack: no pins left"}, PACK_EMPTY},
      {{"refused by the witness: status 402: field bearer: no pins left"}, PACK_EMPTY},
      {{"refused by the witness: status 400: field head: bad"}, std::nullopt},
      {{"refused by the witness: status 403: field key_id: not yours"}, std::nullopt},
      {{"refused by the witness: status 401: field bearer: x"}, std::nullopt},
      {{"  refused by the witness: status 402: field pack: x"}, std::nullopt},
      {{"error: refused by the witness: status 402: field pack: x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_line(c.lines), c.sentence) << (c.lines.empty() ? "" : c.lines.front());
  }
}

TEST(AccountSettings, SignedInAccountAndFolderBesideTheEngine) {
  TempFolder top;
  const fs::path folder = top.path() / "pelorin-account";
  EXPECT_EQ(account::account_dir_beside(top.path() / "pelorin", System::other), folder);
  EXPECT_EQ(account::account_dir_beside(fs::path("C:/Users/a/AppData/Local/Pelorin"), System::windows),
            fs::path("C:/Users/a/AppData/Local/PelorinAccount"));
  EXPECT_EQ(account::account_dir_beside(fs::path("/Users/a/Library/Application Support/Pelorin/"), System::macos),
            fs::path("/Users/a/Library/Application Support/PelorinAccount"));

  EXPECT_EQ(account::signed_in(std::nullopt), std::nullopt);
  EXPECT_EQ(account::signed_in(folder), std::nullopt);  // no folder, no file
  fs::create_directories(folder);
  struct Case {
    std::string file;
    std::optional<std::string> who;
  };
  const std::vector<Case> cases = {
      {R"({"account": ")" + ALICE + R"(", "email": "a@example.org"})", ALICE},
      {R"({"account": ""})", std::nullopt},
      {R"({"account": 5, "email": "a@example.org"})", std::nullopt},
      {R"({"email": "a@example.org"})", std::nullopt},
      {R"({"account": "a", "account": "b"})", std::nullopt},
      {"[1]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    put(folder / "account.json", c.file);
    EXPECT_EQ(account::signed_in(folder), c.who) << c.file;
  }
  // The service's address is never read from this file: any process of the person can write it.
  put(folder / "account.json", R"({"email": 3, "other": "x", "account_service_url": "https://a.example"})");
  EXPECT_EQ(account::read_settings(folder), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace desktop::pack
