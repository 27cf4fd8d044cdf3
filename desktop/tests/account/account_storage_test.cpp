// What the account keeps between calls: the account folder per system, account.json as read and
// written, the session store over a protected file (with a stand-in protector) and in memory,
// and the sealed account_service.json the service's addresses come from. Expected bytes were
// worked out with python3's json.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/pelorin_desktop/account/account_settings.h"
#include "desktop/pelorin_desktop/account/service_settings.h"
#include "desktop/pelorin_desktop/account/session_store.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "engine_folder_fixture.h"

namespace desktop::account {
namespace {

namespace fs = std::filesystem;

// Both sessions are 43 characters long. The second is 40 letters plus three more, so that the
// underscore, the hyphen and a digit are covered too.
const std::string SESSION_A(43, 'A');
const std::string SESSION_B = std::string(40, 'b') + "_-9";

// Binary mode keeps line ends as they are on disk, since the tests compare exact bytes.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder is made first because an output stream does not create one. The stream is a temporary
// that closes at the end of the statement, so the next line of a test can already read the file.
void write_all(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// home_setting is a decoy: if account_dir() ever used it, the paths expected for the two systems
// under /home/ana would not match.
TEST(AccountFolder, NamedPerSystemFromTheSystemNeverTheEnvironment) {
  FolderSource source;
  source.home_setting = "/from/HOME";  // never used for the account folder
  source.user_database = [] { return std::optional<fs::path>("/home/ana"); };
  // Answers for local_appdata alone; a request for another known folder gets a nonzero code, so
  // choosing the wrong one shows up as a failure.
  source.known_folder = [](KnownFolder folder) {
    return folder == KnownFolder::local_appdata ? KnownFolderAnswer{0, "C:/Users/ana/AppData/Local"}
                                                : KnownFolderAnswer{1, {}};
  };
  struct Case {
    System system;
    fs::path folder;
  };
  for (const Case& c : {Case{System::other, "/home/ana/.local/share/pelorin-account"},
                        Case{System::macos, "/home/ana/Library/Application Support/PelorinAccount"},
                        Case{System::windows, "C:/Users/ana/AppData/Local/PelorinAccount"}}) {
    EXPECT_EQ(account_dir(source, c.system), c.folder);
  }
  // The system will not say: a failure, not a folder somewhere else.
  source.user_database = [] { return std::optional<fs::path>(); };
  source.known_folder = [](KnownFolder) { return KnownFolderAnswer{0x80070002u, {}}; };
  for (System system : {System::other, System::macos, System::windows}) {
    EXPECT_THROW(account_dir(source, system), Error);
  }
}

class AccountFolderTest : public desktop::testing::EngineFolderTest {
 protected:
  // The fixture only names this folder and does not create it, which lets a test check that
  // nothing was written by checking that the folder is absent.
  fs::path folder() const { return root / "account"; }
};

TEST_F(AccountFolderTest, SettingsKeepOnlyTheAccountAndTheEmail) {
  write_all(folder() / "account.json",
            R"({"email": 3, "account": "x", "other": "y", "account_service_url": "https://evil.example"})");
  // Reading filters key by key instead of rejecting the file: the email is dropped because 3 is
  // not a string, the two unknown keys are dropped, and the account is kept as it stands, with no
  // check of its form.
  EXPECT_EQ(read_settings(folder()), (std::map<std::string, std::string>{{"account", "x"}}));

  const std::string id(32, 'a');
  // Returns the settings as they are after the save. The file has sorted keys, an indent of one
  // space and a final line break.
  EXPECT_EQ(save_settings(folder(), {{"account", id}, {"email", "ana@example.org"}}),
            (std::map<std::string, std::string>{{"account", id}, {"email", "ana@example.org"}}));
  EXPECT_EQ(read_all(folder() / "account.json"),
            "{\n \"account\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n \"email\": \"ana@example.org\"\n}\n");
  // Saving merges into what is stored: nullopt removes the named key, and the email, which is not
  // named, stays.
  EXPECT_EQ(save_settings(folder(), {{"account", std::nullopt}}),
            (std::map<std::string, std::string>{{"email", "ana@example.org"}}));

  // The addresses are never taken from or written to this file.
  for (const char* name_text : {"account_service_url", "account_link_base", "session"}) {
    const std::string name = name_text;
    // The message is checked as well as the throw, so this is a try block; ADD_FAILURE catches the
    // case where nothing is thrown.
    try {
      save_settings(folder(), {{name, "https://a.example"}});
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), name + " is not an account setting");
    }
  }
  EXPECT_EQ(read_settings(std::nullopt), (std::map<std::string, std::string>{}));
}

// A stand-in for the system's protection: a reversible scramble, or one that misbehaves.
class FakeProtector : public Protector {
 public:
  // scramble works as real protection would; the other modes are failures the store has to
  // survive. The mode can be changed while a store holds the protector, so a test can write with a
  // working one and then break it.
  enum class Mode { scramble, gives_back_plain, refuses, unseals_to };
  Mode mode = Mode::scramble;
  std::string unsealed;  // for unseals_to
  std::string protect(std::string_view plain) override {
    if (mode == Mode::refuses) refuse("the protected store refused (code 5)");
    // The plain text is wrapped in other bytes, so the result differs from the input yet still
    // contains it. A check for mere equality would miss this.
    if (mode == Mode::gives_back_plain) return "HDR" + std::string(plain) + "TRL";
    std::string sealed = "SEALED:";
    // XOR with the same value undoes itself: 'A' is 0x41, becomes 0x1b, and turns back into 0x41
    // in unprotect(), which first skips the 7 characters of the SEALED: prefix.
    for (char c : plain) sealed += static_cast<char>(c ^ 0x5a);
    return sealed;
  }
  std::string unprotect(std::string_view sealed) override {
    if (mode == Mode::refuses) refuse("the protected store refused (code 13)");
    if (mode == Mode::unseals_to) return unsealed;
    std::string plain;
    for (char c : sealed.substr(7)) plain += static_cast<char>(c ^ 0x5a);
    return plain;
  }
};

TEST(HeldSession, ReadsBackOnlyASessionOrAnAddressWithOne) {
  // A session with an address is held as a JSON pair, and one without an address as the bare
  // session text. read_held() accepts both forms.
  EXPECT_EQ(held_text(SESSION_A, "http://127.0.0.1:8080"),
            R"({"service": "http://127.0.0.1:8080", "session": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})");
  EXPECT_EQ(held_text(SESSION_A, std::nullopt), SESSION_A);
  struct Case {
    std::string text;
    bool reads;
  };
  // The refused cases each break one rule: 44 characters instead of 43, the right length but with
  // a character outside the allowed set, a short session inside a pair, a service that is not a
  // string, an extra key, a pair without its service, JSON that is not an object, and no text.
  const std::vector<Case> cases = {
      {SESSION_A, true},
      {held_text(SESSION_B, "https://a.example"), true},
      {SESSION_A + "A", false},
      {std::string(42, 'A') + "=", false},
      {R"({"service": "https://a.example", "session": "short"})", false},
      {R"({"service": 1, "session": ")" + SESSION_A + "\"}", false},
      {R"({"service": "x", "session": ")" + SESSION_A + R"(", "more": 1})", false},
      {R"({"session": ")" + SESSION_A + "\"}", false},
      {"[1]", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_held(c.text).has_value(), c.reads) << c.text;
  EXPECT_EQ(read_held(held_text(SESSION_B, "https://a.example"))->service, "https://a.example");
}

// The first store lives in its own block, so the second one can only know the session from the
// file, as after a restart of the app.
TEST_F(AccountFolderTest, AProtectedFileKeepsTheSessionSealedAndBoundToItsAddress) {
  auto protector = std::make_shared<FakeProtector>();
  {
    SessionStore store(ProtectedFile(folder(), protector));
    EXPECT_FALSE(store.for_this_run());
    store.put(SESSION_A, "https://one.example");
    const std::string bytes = read_all(folder() / "session.protected");
    EXPECT_EQ(bytes.find(SESSION_A), std::string::npos);
    // No temporary file may be left beside the finished one after a good write.
    EXPECT_FALSE(fs::exists(folder() / "session.protected.tmp"));
    // The mask leaves out bits such as setuid; what remains must be read, write and search for the
    // owner and nothing for anyone else.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // A later run reads it back, for the address that issued it only.
  SessionStore store(ProtectedFile(folder(), protector));
  // Without an address get() returns the session whoever issued it; with one, the address must
  // match the one stored beside it.
  EXPECT_EQ(store.get(), SESSION_A);
  EXPECT_EQ(store.get("https://one.example"), SESSION_A);
  EXPECT_EQ(store.get("https://two.example"), std::nullopt);
  EXPECT_EQ(store.issued_by(), "https://one.example");
  EXPECT_FALSE(store.for_this_run());

  // Content that unseals to anything but a session or a pair reads as signed out, and stays.
  protector->mode = FakeProtector::Mode::unseals_to;
  // The store is not rebuilt between modes, so these checks hold only because it reads and unseals
  // the file on each call.
  for (const std::string& junk : {std::string("not a session"), std::string(R"({"session": 1})"), std::string()}) {
    protector->unsealed = junk;
    EXPECT_EQ(store.get(), std::nullopt) << junk;
    EXPECT_EQ(store.issued_by(), std::nullopt) << junk;
  }
  // A refusal while reading gives no session but leaves the file alone. This differs from a
  // refusal while writing, which the next test covers.
  protector->mode = FakeProtector::Mode::refuses;
  EXPECT_EQ(store.get(), std::nullopt);
  EXPECT_TRUE(fs::exists(folder() / "session.protected"));

  // Put back to working order first, so that the missing session at the end is due to remove() and
  // not to the protector.
  protector->mode = FakeProtector::Mode::scramble;
  store.remove();
  EXPECT_FALSE(fs::exists(folder() / "session.protected"));
  EXPECT_EQ(store.get(), std::nullopt);
}

TEST_F(AccountFolderTest, AProtectorThatFailsMovesTheSessionToMemoryForTheRun) {
  for (const auto mode : {FakeProtector::Mode::gives_back_plain, FakeProtector::Mode::refuses}) {
    auto protector = std::make_shared<FakeProtector>();
    SessionStore store(ProtectedFile(folder(), protector));
    store.put(SESSION_A, "https://one.example");  // an earlier, good session on disk
    ASSERT_TRUE(fs::exists(folder() / "session.protected"));

    protector->mode = mode;
    // The failed write has to delete the earlier file as well. If it stayed, a later run would
    // bring back SESSION_A although SESSION_B has replaced it.
    store.put(SESSION_B, "https://one.example");
    EXPECT_FALSE(fs::exists(folder() / "session.protected"));
    EXPECT_FALSE(fs::exists(folder() / "session.protected.tmp"));
    EXPECT_TRUE(store.for_this_run());
    EXPECT_EQ(store.get("https://one.example"), SESSION_B);

    // Memory for the rest of the run, even once the protector would work again.
    protector->mode = FakeProtector::Mode::scramble;
    store.put(SESSION_A, std::nullopt);
    EXPECT_FALSE(fs::exists(folder() / "session.protected"));
    // A session stored without an address still counts as held: issued_by() returns a value here,
    // where nullopt would mean there is no session.
    EXPECT_EQ(store.issued_by(), "");
    store.remove();
    EXPECT_EQ(store.get(), std::nullopt);
    // Removing the session does not switch the store back to the file.
    EXPECT_TRUE(store.for_this_run());
  }
}

// A working protector is passed in each time, so it is the system that decides for memory here,
// not a failure of the protection.
TEST_F(AccountFolderTest, OffWindowsTheSessionNeverReachesTheDisk) {
  for (const System system : {System::other, System::macos}) {
    SessionStore store = default_store(folder(), system, std::make_shared<FakeProtector>());
    EXPECT_TRUE(store.for_this_run());
    store.put(SESSION_A, "https://one.example");
    EXPECT_EQ(store.get("https://one.example"), SESSION_A);
    // Not even the folder is created, though a session was stored and read back.
    EXPECT_FALSE(fs::exists(folder()));
  }
  // Windows with a folder: the protected file; without one: memory.
  SessionStore windows = default_store(folder(), System::windows, std::make_shared<FakeProtector>());
  EXPECT_FALSE(windows.for_this_run());
  windows.put(SESSION_A, "https://one.example");
  EXPECT_TRUE(fs::exists(folder() / "session.protected"));
  EXPECT_TRUE(default_store(std::nullopt, System::windows, std::make_shared<FakeProtector>()).for_this_run());
}

// Sets up the engine with a person and an agent, the two roles under which the tests below seal
// the file.
class ServiceSettingsTest : public desktop::testing::EngineFolderTest {
 protected:
  void SetUp() override {
    EngineFolderTest::SetUp();
    setup(engine(), {.person = "Ana", .agent = "Bo"});
  }
};

TEST_F(ServiceSettingsTest, AddressesAreBelievedOnlyAsThePersonSealedThem) {
  // Pins the file's place in the list, so taking it out makes this test fail.
  EXPECT_NE(std::find(ALWAYS_HELD_FILES.begin(), ALWAYS_HELD_FILES.end(), "account_service.json"),
            ALWAYS_HELD_FILES.end());
  // No file: no address and nothing to complain of.
  ServiceAddresses none = service_addresses(engine());
  EXPECT_FALSE(none.service_url || none.link_base || none.not_believed);

  save_service_addresses(engine(), "https://acc.example", "https://web.example");
  // Exact bytes matter because the seal is over the file's content: sorted keys, the version
  // field, and a final line break.
  EXPECT_EQ(read_all(root / "account_service.json"),
            "{\"account_link_base\": \"https://web.example\", \"account_service_url\": \"https://acc.example\", "
            "\"v\": 1}\n");
  ServiceAddresses sealed = service_addresses(engine());
  EXPECT_EQ(sealed.service_url, "https://acc.example");
  EXPECT_EQ(sealed.link_base, "https://web.example");
  EXPECT_EQ(sealed.not_believed, std::nullopt);

  // A hand edit is not believed until the person approves it; an agent's seal never is.
  put("account_service.json", service_bytes("http://127.0.0.1:9", std::nullopt));
  // A disbelieved file yields the reason and no address at all, so a caller cannot use the edited
  // one by mistake.
  ServiceAddresses edited = service_addresses(engine());
  EXPECT_EQ(edited.not_believed, std::string(SERVICE_CHANGED));
  EXPECT_EQ(edited.service_url, std::nullopt);
  // The content is the same through the next steps and only the seal changes. Unsealed it reads as
  // changed, sealed by the agent it is refused for a different reason, and sealed by the person
  // its address is believed.
  seal_now(engine(), "account_service.json", std::nullopt, "agent");
  EXPECT_EQ(service_addresses(engine()).not_believed, std::string(SERVICE_NOT_YOURS));
  seal_now(engine(), "account_service.json", std::nullopt, "person");
  EXPECT_EQ(service_addresses(engine()).service_url, "http://127.0.0.1:9");
  EXPECT_EQ(service_addresses(engine()).link_base, std::nullopt);
}

TEST(ServiceSettingsBytes, OnlyTheAppsOwnFormReads) {
  // Both addresses are optional; the version alone makes a valid file.
  EXPECT_EQ(addresses_in(R"({"v": 1})").service_url, std::nullopt);
  // In turn: another version, no version, a version of true instead of the number 1, an address
  // that is not a string, an unknown key, an array, and JSON that is cut off. The last must also
  // surface as the app's own Error and not as the JSON library's exception.
  for (const char* bytes :
       {R"({"v": 2, "account_service_url": "https://a.example"})", R"({"account_service_url": "https://a.example"})",
        R"({"v": true})", R"({"v": 1, "account_service_url": 5})", R"({"v": 1, "session": "x"})", "[]", "{"}) {
    EXPECT_THROW(addresses_in(bytes), Error) << bytes;
  }
}

}  // namespace
}  // namespace desktop::account
