// The pin settings: pinning.json's three forms as the reader takes them, the checks of each
// value, the client command split and written back on both kinds of system, the exact bytes
// sealed as the person's, whether the file may be acted on, the record's name and the error
// kinds. The expected bytes and splits were worked out with python3's json, shlex and
// subprocess.list2cmdline.
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/pin_settings/client_command.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "engine_folder_fixture.h"
#include "seal/public/seal.h"

namespace desktop::pins {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using testing::EngineFolderTest;

// The right shape for a key id: 64 lowercase hex digits. The bad cases below change its length or
// put in a letter that is not hex.
const std::string KEY_ID(64, 'a');

// The sentence a call refuses with, or "" when it does not refuse.
template <class F>
std::string refusal(F&& f) {
  // An empty result stands for "accepted", so one table column can hold both outcomes. Exceptions
  // other than Error are not caught here and fail the test.
  try {
    f();
  } catch (const Error& e) {
    // Checked here so that every table using this helper also checks the error's kind, not just
    // its sentence.
    EXPECT_EQ(e.kind(), ErrorKind::refused) << e.what();
    return e.what();
  }
  return "";
}

// ---- the client command ----

TEST(PinClientCommand, TypedCommandsSplitAsEachSystemSplitsThem) {
  // The system is passed in as a value, so the rules of all of them are tested on whichever
  // machine runs this.
  struct Case {
    System system;
    std::string typed;
    Words words;
  };
  const std::vector<Case> cases = {
      // A full path with blanks in double quotes, then one option: two words, the quotes gone
      // and the backslashes as typed.
      {System::windows,
       R"("C:\Program Files\Pelorin\pelorin-witness.exe" --verbose)",
       {R"(C:\Program Files\Pelorin\pelorin-witness.exe)", "--verbose"}},
      // Single quotes stay, a quoted word ends at its closing quote, a backslash escapes nothing.
      {System::windows, R"('a b' "c d"e f\"g  h#i)", {"'a b'", "c d", "e", R"(f\"g)", "h#i"}},
      {System::windows, "\t x \t", {"x"}},
      // POSIX: quotes and backslashes as a shell reads them, and no comments.
      {System::other, R"(/opt/pw --to 'a b' "c d" e\ f)", {"/opt/pw", "--to", "a b", "c d", "e f"}},
      {System::other, "pw a#b #c", {"pw", "a#b", "#c"}},
      {System::macos, "pw '$HOME' ~/k", {"pw", "$HOME", "~/k"}},
  };
  // In the second case "c d"e gives two words, c d and e, where a POSIX shell would join them into
  // one. The quote in f\"g comes inside a word and so opens nothing, and the two blanks after it
  // make no empty word. In the last case ~/k stays as typed, since nothing is expanded.
  for (const Case& c : cases) EXPECT_EQ(client_words(c.typed, c.system), c.words) << c.typed;
}

TEST(PinClientCommand, EmptyWordsAndOpenQuotesAreRefused) {
  const std::string open = "the witness client command cannot be split: no closing quotation";
  struct Case {
    System system;
    nlohmann::json command;
    std::string sentence;
  };
  // One empty word spoils the whole command even when a program is named, as in pw ''. A word of
  // blanks counts as empty too, including the wide blank U+3000, and so does a value that is
  // neither text nor a list.
  const std::vector<Case> cases = {
      {System::windows, R"("C:\open --x)", open},
      {System::other, "pw 'open", open},
      {System::other, "", std::string(CLIENT_EMPTY)},
      {System::other, "   ", std::string(CLIENT_EMPTY)},
      {System::other, "pw ''", std::string(CLIENT_EMPTY)},
      {System::windows, R"(pw "")", std::string(CLIENT_EMPTY)},
      {System::other, nlohmann::json::array(), std::string(CLIENT_EMPTY)},
      {System::other, Words{"pw", " \t"}, std::string(CLIENT_EMPTY)},
      {System::other, Words{"pw", "\u3000"}, std::string(CLIENT_EMPTY)},
      {System::other, nullptr, std::string(CLIENT_EMPTY)},
      {System::other, 5, std::string(CLIENT_EMPTY)},
      {System::other, {{"pw", 1}}, std::string(CLIENT_EMPTY)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal([&] { client_words(c.command, c.system); }), c.sentence) << c.command.dump();
  // A list is taken as words already split, so "a b" stays one word instead of being split again.
  EXPECT_EQ(client_words(Words{"/opt/pw", "a b"}), (Words{"/opt/pw", "a b"}));
}

TEST(PinClientCommand, WrittenBackAsEachSystemReadsItAndSplitsToTheSameWords) {
  const Words posix = {"/usr/bin/pw", "a b", "it's", "", "x@y%z+=:,./-_", "$HOME", "#c"};
  // The apostrophe in it's cannot stand inside single quotes, so the quotes close, "'" supplies
  // it, and they open again: 'it'"'"'s'. The fifth word holds only characters that need no quoting
  // and is written bare.
  const std::string posix_line = R"(/usr/bin/pw 'a b' 'it'"'"'s' '' x@y%z+=:,./-_ '$HOME' '#c')";
  EXPECT_EQ(client_text(posix, System::other), posix_line);
  // The line is correct for a shell, but it holds the empty word '', which the splitter refuses.
  // That is why the round trip below uses a list without one.
  EXPECT_EQ(refusal([&] { client_words(posix_line, System::other); }), std::string(CLIENT_EMPTY));
  const Words no_empty = {"/usr/bin/pw", "a b", "it's", "x@y%z+=:,./-_", "$HOME", "#c", "tab\there"};
  EXPECT_EQ(client_words(client_text(no_empty, System::other), System::other), no_empty);

  const Words windows = {
      R"(C:\Program Files\Pelorin\pelorin-witness.exe)", "--to=https://a b", "q\"t", "", "end\\", "tab\there"};
  EXPECT_EQ(client_text(windows, System::windows),
            R"("C:\Program Files\Pelorin\pelorin-witness.exe" "--to=https://a b" q\"t "" end\ "tab	here")");
  const Words quote_free = {R"(C:\Program Files\Pelorin\pelorin-witness.exe)", "--to=https://a b", R"(C:\k\)", "plain"};
  // The round trip keeps to words without a double quote. The writer turns q"t into q\"t, and the
  // Windows splitter keeps that backslash, so such a word would not come back the same.
  EXPECT_EQ(client_words(client_text({quote_free[0], quote_free[1], quote_free[3]}, System::windows), System::windows),
            (Words{quote_free[0], quote_free[1], quote_free[3]}));
}

// ---- the checks ----

class PinSettingsCheck : public EngineFolderTest {
 protected:
  std::string check(const nlohmann::json& url, const nlohmann::json& key, const nlohmann::json& id) {
    // The client is a good one each time, so a refusal can only come from the address, the key or
    // the key id.
    return refusal([&] { check_settings(engine(), url, Words{"pw"}, key, id); });
  }
  // A folder beside the engine folder whose name begins with the engine folder's whole name: for
  // /t/x it is /t/x-key. Comparing the paths as plain text would take it for a path inside, so the
  // accepted cases also show that whole folder names are compared.
  fs::path outside() const { return root.parent_path() / (root.filename().string() + "-key"); }
  void TearDown() override {
    std::error_code ec;
    // This folder lies beside root, so it is removed separately. The error_code form does not
    // throw, and a test that never made the folder is no error.
    fs::remove_all(outside(), ec);
    EngineFolderTest::TearDown();
  }
};

TEST_F(PinSettingsCheck, EachValueIsCheckedInOrderWithItsSentence) {
  // Neither this file nor its folder is made in this test, so the check judges the path and does
  // not need the key to exist.
  const std::string key = (outside() / "owner.key").string();
  struct Case {
    nlohmann::json url, key, id;
    std::string sentence;
  };
  // Each case before the last has one fault. The scheme must be in lowercase, the engine folder
  // itself counts as inside, and 63 letters a with a g have the right length but are not hex. The
  // last case has three faults, and the address is the one reported.
  const std::vector<Case> cases = {
      {"HTTPS://w.example", key, KEY_ID, std::string(BAD_URL)},
      {"https://", key, KEY_ID, std::string(BAD_URL)},
      {"https:///path", key, KEY_ID, std::string(BAD_URL)},
      {"https://w.example/a b", key, KEY_ID, std::string(BAD_URL)},
      {"ftp://w.example", key, KEY_ID, std::string(BAD_URL)},
      {nullptr, key, KEY_ID, std::string(BAD_URL)},
      {"https://w.example", nullptr, KEY_ID, std::string(KEY_NOT_NAMED)},
      {"https://w.example", " \t", KEY_ID, std::string(KEY_NOT_NAMED)},
      {"https://w.example", "owner.key", KEY_ID, std::string(KEY_NOT_FULL)},
      {"https://w.example", (root / "owner.key").string(), KEY_ID, std::string(KEY_INSIDE)},
      {"https://w.example", root.string(), KEY_ID, std::string(KEY_INSIDE)},
      {"https://w.example", key, std::string(63, 'a'), std::string(BAD_KEY_ID)},
      {"https://w.example", key, std::string(65, 'a'), std::string(BAD_KEY_ID)},
      {"https://w.example", key, std::string(63, 'a') + "g", std::string(BAD_KEY_ID)},
      {"https://w.example", key, 7, std::string(BAD_KEY_ID)},
      // The first fault found is the one named.
      {"http:/w", "owner.key", 7, std::string(BAD_URL)},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.url, c.key, c.id), c.sentence) << c.url << " " << c.key << " " << c.id;

  // Good values come back cleaned: blanks and the newline are cut from the address, the typed
  // command is split, the key loses its closing slash, and the key id is trimmed and put in
  // lowercase.
  const Settings good = check_settings(engine(), " http://127.0.0.1:8080/witness/v1\n", "pw --x", key + "/",
                                       "  " + std::string(64, 'A') + " ");
  EXPECT_EQ(good.url, "http://127.0.0.1:8080/witness/v1");
  EXPECT_EQ(good.client, (Words{"pw", "--x"}));
  EXPECT_EQ(good.key, key);
  EXPECT_EQ(good.witness_key_id, KEY_ID);
  EXPECT_FALSE(good.uses_service());
}

TEST_F(PinSettingsCheck, AKeyThatReachesIntoTheEngineFolderThroughALinkIsInsideIt) {
  fs::create_directories(outside());
  // The typed path lies outside the engine folder, but the link leads back into it, so a key there
  // would really be inside.
  fs::create_directory_symlink(root, outside() / "looks-outside");
  EXPECT_EQ(check("https://w.example", (outside() / "looks-outside" / "owner.key").string(), KEY_ID),
            std::string(KEY_INSIDE));
  fs::create_directories(root / "keys");
  // The other way round: the path starts inside the engine folder but leads out of it, and it is
  // accepted. Where the path ends up decides, not how it is spelled.
  fs::create_directory_symlink(outside(), root / "keys" / "away");
  EXPECT_EQ(check("https://w.example", (root / "keys" / "away" / "owner.key").string(), KEY_ID), "");
}

TEST(PinServiceSettings, TheAddressRuleOfEachSystem) {
  struct Case {
    System system;
    nlohmann::json address;
    std::string sentence;
  };
  const std::string pipe = std::string(BAD_PIPE);
  const std::vector<Case> cases = {
      {System::windows, R"(\\.\pipe\pelorin-key)", ""},
      {System::windows, R"(  \\.\pipe\Pelorin_key.2 )", ""},
      {System::windows, R"(\\.\pipe\)" + std::string(200, 'k'), ""},
      {System::windows, R"(\\.\pipe\)" + std::string(201, 'k'), pipe},
      {System::windows, R"(\\.\pipe\)", pipe},
      {System::windows, R"(\\.\pipe\a b)", pipe},
      {System::windows, R"(\\.\pipe\a\b)", pipe},
      {System::windows, R"(\\server\pipe\k)", pipe},
      {System::windows, "/run/k.sock", pipe},
      {System::other, "/run/pelorin/k.sock", ""},
      {System::macos, "run/k.sock", std::string(BAD_SOCKET)},
      {System::other, " ", std::string(ADDRESS_EMPTY)},
      {System::other, nullptr, std::string(ADDRESS_EMPTY)},
      {System::other, 3, std::string(ADDRESS_EMPTY)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal([&] { check_service_settings(c.address, KEY_ID, c.system); }), c.sentence) << c.address;
  // The key id is checked first.
  EXPECT_EQ(refusal([&] { check_service_settings(nullptr, "x", System::other); }), std::string(BAD_KEY_ID));
  const Settings service = check_service_settings(R"( \\.\pipe\k )", KEY_ID, System::windows);
  EXPECT_EQ(service.service, R"(\\.\pipe\k)");
  // The key service form leaves the three client fields empty; a reader tells the forms apart by
  // which fields are filled.
  EXPECT_TRUE(service.url.empty() && service.client.empty() && service.key.empty());
}

// ---- the file ----

class PinSettingsFile : public PinSettingsCheck {
 protected:
  std::string key() const { return (outside() / "owner.key").string(); }
  // The file's text with its key and key id filled in.
  std::string client_form(const std::string& extra = "") const {
    // The key's path goes into the JSON text unescaped, so it must hold no quote or backslash. The
    // extra text must end with its own comma, because another field follows it.
    return R"({"client": ["pw"], "key": ")" + key() + R"(", "url": "https://w.example", "v": 2, )" + extra +
           R"("witness_key_id": ")" + KEY_ID + "\"}";
  }
  std::string read_refusal() {
    return refusal([&] { read_settings(engine()); });
  }
};

TEST_F(PinSettingsFile, EachFormReadsAsTheReaderSays) {
  // Left without its closing brace so that a case can either end it or add more fields first.
  const std::string service = R"({"service": "/run/k.sock", "v": 2, "witness_key_id": ")" + KEY_ID + "\"";
  std::string form_one = client_form();
  // The 6 is the length of "v": 2 with its quotes and blank, so only the form number changes and
  // the rest stays valid.
  form_one.replace(form_one.find("\"v\": 2"), 6, "\"v\": 1");
  struct Case {
    std::string bytes;
    std::string sentence;  // "" when read
    // Looked at only when the file is read without a refusal. An "off" file reads well but gives
    // no settings, so this is false for it.
    bool set_up;
  };
  // The form number is judged first and must be the whole number 2: "2", true and 2.0 all fail.
  // Off counts only as exactly off true and v 2. With a note added, the file is judged as the
  // client form and refused for its missing address, though the client form itself may carry extra
  // fields.
  const std::vector<Case> cases = {
      {R"({"off": true, "v": 2})", "", false},
      {"{\"v\":2,\n\"off\":true}", "", false},
      {R"({"off": true, "v": 2, "note": "x"})", "pinning.json: " + std::string(BAD_URL), false},
      {R"({"off": false, "v": 2})", "pinning.json: " + std::string(BAD_URL), false},
      {R"({"off": 1, "v": 2})", "pinning.json: " + std::string(BAD_URL), false},
      {R"({"off": true, "v": 1})", std::string(NOT_FORM_TWO), false},
      {form_one, std::string(NOT_FORM_TWO), false},
      {R"({"v": "2"})", std::string(NOT_FORM_TWO), false},
      {R"({"v": true})", std::string(NOT_FORM_TWO), false},
      {R"({"v": 2.0})", std::string(NOT_FORM_TWO), false},
      {R"([2])", std::string(NOT_FORM_TWO), false},
      {client_form(), "", true},
      {client_form(R"("note": "kept by hand", "zz": [1], )"), "", true},
      {service + "}", "", true},
      {service + R"(, "url": "https://w.example", "client": ["pw"]})",
       "pinning.json: field client has no place beside the key service", false},
      {R"({"service": "run/k.sock", "v": 2, "witness_key_id": ")" + KEY_ID + "\"}",
       "pinning.json: " + std::string(BAD_SOCKET), false},
      {R"({"service": "/run/k.sock", "v": 2})", "pinning.json: " + std::string(BAD_KEY_ID), false},
      {R"({"client": ["pw"], "v": 2, "url": "https://w.example", "witness_key_id": ")" + KEY_ID + "\"}",
       "pinning.json: " + std::string(KEY_NOT_NAMED), false},
      {R"({"client": "pw --x", "key": ")" + key() + R"(", "url": "https://w.example", "v": 2, "witness_key_id": ")" +
           KEY_ID + "\"}",
       "", true},
  };
  for (const Case& c : cases) {
    put("pinning.json", c.bytes);
    EXPECT_EQ(read_refusal(), c.sentence) << c.bytes;
    // Reading again after a refusal would throw out of the test, so the value is checked only for
    // files that were accepted.
    if (c.sentence.empty()) {
      EXPECT_EQ(read_settings(engine()).has_value(), c.set_up) << c.bytes;
    }
  }
  fs::remove(root / "pinning.json");
  // A missing file gives the same answer as one that says off: no settings and no refusal.
  EXPECT_FALSE(read_settings(engine()));
}

TEST_F(PinSettingsFile, WhatIsReadIsKeptInItsCleanForm) {
  put("pinning.json", R"({"client": ["pw", "--x"], "key": ")" + key() +
                          R"(", "url": " https://w.example/v1 ", "v": 2, "witness_key_id": " )" + std::string(64, 'B') +
                          " \"}");
  const std::optional<Settings> read = read_settings(engine());
  ASSERT_TRUE(read);
  // Values in the file are cleaned as typed ones are: the address loses its blanks, and the key id
  // goes from " BB…B " to 64 letters b.
  EXPECT_EQ(read->url, "https://w.example/v1");
  EXPECT_EQ(read->client, (Words{"pw", "--x"}));
  EXPECT_EQ(read->witness_key_id, std::string(64, 'b'));
}

TEST_F(PinSettingsFile, AFileThatCannotBeReadIsRefusedNamingIt) {
  // In order: JSON cut short, bytes that are not UTF-8, a field named twice even though both
  // values agree, NaN, which JSON does not have, and an empty file.
  const std::vector<std::string> damaged = {"{\"v\": 2", "\xff\xfe", R"({"v": 2, "v": 2})", "{\"v\": NaN}", ""};
  for (const std::string& bytes : damaged) {
    put("pinning.json", bytes);
    // Only the start of the sentence is fixed here; the reason after it may differ from case to
    // case.
    EXPECT_EQ(read_refusal().rfind("pinning.json cannot be read: ", 0), 0u) << bytes;
  }
  // The link's target is a valid "off" file, so only the link itself can be the reason for the
  // refusal.
  put("elsewhere.json", R"({"off": true, "v": 2})");
  fs::remove(root / "pinning.json");
  fs::create_symlink(root / "elsewhere.json", root / "pinning.json");
  EXPECT_EQ(read_refusal(), "pinning.json cannot be read: it is a link, and a link is not followed");
}

TEST(PinSettingsBytes, TheFileIsWrittenInItsExactBytes) {
  Settings client;
  client.client = {"/opt/pelorin-witness/pelorin-witness", "--x"};
  client.key = "/home/p/k\u00e9y.json";
  client.url = "https://w.example/v1";
  client.witness_key_id = std::string(32 * 2, 'a');
  // Every second character becomes b, which gives the abab… text expected below.
  for (std::size_t i = 1; i < 64; i += 2) client.witness_key_id[i] = 'b';
  EXPECT_EQ(settings_bytes(client),
            "{\n  \"client\": [\n    \"/opt/pelorin-witness/pelorin-witness\",\n    \"--x\"\n  ],\n  \"key\": "
            "\"/home/p/k\\u00e9y.json\",\n  \"url\": \"https://w.example/v1\",\n  \"v\": 2,\n  \"witness_key_id\": "
            "\"abababababababababababababababababababababababababababababababab\"\n}\n");
  Settings service;
  service.service = "/run/pk.sock";
  service.witness_key_id = std::string(64, 'c');
  for (std::size_t i = 1; i < 64; i += 2) service.witness_key_id[i] = 'd';
  // The empty client fields are left out altogether, not written as empty values.
  EXPECT_EQ(settings_bytes(service),
            "{\n  \"service\": \"/run/pk.sock\",\n  \"v\": 2,\n  \"witness_key_id\": "
            "\"cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd\"\n}\n");
  EXPECT_EQ(off_bytes(), "{\n  \"off\": true,\n  \"v\": 2\n}\n");
}

// ---- sealed as the person's, and trusted only so ----

class PinSettingsSealed : public PinSettingsFile {
 protected:
  void SetUp() override {
    PinSettingsFile::SetUp();
    // Setup gives the tests a real sealed store to save into. It comes after the base's SetUp,
    // which prepares the folder.
    setup(engine(), {.person = "Ana", .agent = "Bo"});
  }
  Settings typed() { return check_settings(engine(), "https://w.example", "pw --x", key(), KEY_ID); }
  // With no row for the file this gives a null value, so a check on its "by" or "note" fails as a
  // plain mismatch.
  nlohmann::json newest_row() {
    const LedgerRows rows = sealed_rows(engine());
    const LedgerRow* row = newest_row_on(*rows, "pinning.json");
    return row ? row->json() : nlohmann::json();
  }
};

TEST_F(PinSettingsSealed, SavingSealsTheExactBytesAsThePersonsAndTheyAreTrusted) {
  // Setup alone writes no pinning.json. The answer is a reason not to act on the file, and
  // std::nullopt means there is none.
  EXPECT_EQ(settings_trusted(engine()), std::string(SETTINGS_UNREADABLE));
  save_settings(engine(), typed());
  EXPECT_EQ(read_at(root / "pinning.json"), settings_bytes(typed()));
  EXPECT_EQ(read_settings(engine()), typed());
  EXPECT_EQ(newest_row()["by"], "person");
  EXPECT_EQ(newest_row()["note"], "the witness settings");
  EXPECT_EQ(settings_trusted(engine()), std::nullopt);

  save_off(engine());
  EXPECT_EQ(read_at(root / "pinning.json"), off_bytes());
  EXPECT_FALSE(read_settings(engine()));
  EXPECT_EQ(newest_row()["note"], "pin to our witness turned off");
  // Turning pinning off is the person's own choice as well, so the file is trusted just as the
  // full settings were. Trust depends on who sealed the bytes, not on what they say.
  EXPECT_EQ(settings_trusted(engine()), std::nullopt);
}

TEST_F(PinSettingsSealed, OnlyThePersonsOwnSealOfTheseBytesIsActedOn) {
  save_settings(engine(), typed());
  // The same bytes sealed again by the watcher, then by an agent: byte for byte its sealed
  // copy, but not the person's.
  for (const std::string by : {"watcher", "agent"}) {
    // The bytes never change in this loop, so the name given as the sealer is the only thing that
    // can cost the file its trust.
    seal_now(engine(), "pinning.json", settings_bytes(typed()), by);
    EXPECT_EQ(settings_trusted(engine()), std::string(SETTINGS_NOT_YOURS)) << by;
  }
  // The person's approval of the file as it stands.
  seal_now(engine(), "pinning.json", std::nullopt, "person");
  EXPECT_EQ(settings_trusted(engine()), std::nullopt);
  // A hand edit, or the file taken away.
  put("pinning.json", settings_bytes(typed()) + " ");
  // One added blank leaves the JSON's meaning as it was, but the bytes no longer match the sealed
  // copy, and bytes are what is compared.
  EXPECT_EQ(settings_trusted(engine()), std::string(SETTINGS_CHANGED));
  fs::remove(root / "pinning.json");
  EXPECT_EQ(settings_trusted(engine()), std::string(SETTINGS_UNREADABLE));
}

TEST_F(PinSettingsSealed, ASaveTheStoreRefusesLeavesTheFileAsItWas) {
  save_settings(engine(), typed());
  // A line that is JSON but not a ledger row makes the store refuse further writes.
  std::ofstream(root / "sealed" / "ledger.jsonl", std::ios::app) << "{\"not\": \"a row\"}\n";
  EXPECT_ANY_THROW(save_off(engine()));
  // The earlier settings must still stand. If the file were written before a seal that then
  // failed, the off bytes would be left there unsealed.
  EXPECT_EQ(read_at(root / "pinning.json"), settings_bytes(typed()));
}

// ---- the record's name ----

TEST_F(PinSettingsSealed, ASetUpStorePinsUnderTheNameItSealed) {
  const std::optional<std::string> sealed = sealed_namespace(engine());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->rfind("pelorin-", 0), 0u);
  EXPECT_FALSE(named_by_folder(engine()));
  // For a store that setup made, the name to pin under is the one in the ledger, not a newly drawn
  // one.
  EXPECT_EQ(pin_namespace(engine()), *sealed);
}

// No setup is run here, so each test lays down its own ledger and engine.json and decides which
// names exist.
class PinRecordName : public EngineFolderTest {};

TEST_F(PinRecordName, AStoreNamedByItsFolderPinsUnderEngineJsonsName) {
  {
    // The store is given no name, so it takes that of its folder, "sealed". The block closes it
    // before the ledger is read.
    seal::Store store(root / "sealed");
    store.write("a.md", "x");
  }
  EXPECT_EQ(sealed_namespace(engine()), "sealed");
  EXPECT_TRUE(named_by_folder(engine()));
  // No engine.json: a fresh name each time.
  const std::string drawn = pin_namespace(engine());
  // The 24 characters are the 8 of "pelorin-" and 16 hex digits, which is why the search below
  // starts at index 8.
  EXPECT_EQ(drawn.size(), 24u);
  EXPECT_EQ(drawn.rfind("pelorin-", 0), 0u);
  EXPECT_EQ(drawn.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  EXPECT_NE(pin_namespace(engine()), drawn);
  put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "-bad"})");
  // A name starting with a dash is passed over and a fresh one drawn; "-bad" itself would have
  // only 4 characters.
  EXPECT_EQ(pin_namespace(engine()).size(), 24u);
  put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
  EXPECT_EQ(pin_namespace(engine()), "pelorin-0123456789abcdef");
}

TEST_F(PinRecordName, ALedgerThatNamesTwoNamesSealsNone) {
  // The two rows disagree, a against b, so neither name is taken and pin_namespace falls back to
  // engine.json.
  put("sealed/ledger.jsonl", "{\"namespace\": \"a\", \"namespace_by\": \"given\"}\n{\"namespace\": \"b\"}\n");
  EXPECT_EQ(sealed_namespace(engine()), std::nullopt);
  put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
  EXPECT_EQ(pin_namespace(engine()), "pelorin-0123456789abcdef");
  put("sealed/ledger.jsonl", "{\"namespace\": \"a\", \"namespace_by\": \"given\"}\n");
  // With one name given in the ledger, that name wins although engine.json still holds another.
  EXPECT_EQ(pin_namespace(engine()), "a");
  fs::remove_all(root / "sealed");
  EXPECT_EQ(sealed_namespace(engine()), std::nullopt);
  EXPECT_FALSE(named_by_folder(engine()));
}

TEST(PinNamespaceProblem, ANameTheClientCouldReadAsAnOptionIsRefused) {
  EXPECT_EQ(namespace_problem(""), "your record has no name to pin under");
  EXPECT_EQ(namespace_problem("-rf"),
            "your record's name '-rf' starts with a dash, which the witness program could read as an option, so "
            "nothing was sent");
  // An empty answer means no problem. Only a dash at the start matters, so the one inside this
  // name is fine.
  EXPECT_EQ(namespace_problem("pelorin-0123456789abcdef"), "");
}

// ---- the built-in witness and the error kinds ----

TEST(PinBuiltInWitness, OursOnlyForItsOwnAddressAndKnownKeyId) {
  // The tests pass in a witness of their own, so these checks do not depend on the built-in
  // constants.
  const BuiltInWitness ours{"https://witness.example", KEY_ID};
  Settings same;
  same.url = ours.url;
  same.client = {"pw"};
  same.key = "/k";
  same.witness_key_id = KEY_ID;
  EXPECT_TRUE(known(ours));
  EXPECT_TRUE(is_ours(same, ours));
  EXPECT_FALSE(is_ours(std::nullopt, ours));
  Settings other_id = same;
  other_id.witness_key_id = std::string(64, 'b');
  Settings other_url = same;
  // A closing slash is enough to make it another address, because the comparison is exact.
  other_url.url = "https://witness.example/";
  Settings service;
  service.service = "/run/k.sock";
  service.witness_key_id = KEY_ID;
  for (const Settings& s : {other_id, other_url, service}) EXPECT_FALSE(is_ours(s, ours)) << s.as_json().dump();
  for (const std::string& id : {std::string(), std::string(64, 'A'), std::string(63, 'a')}) {
    EXPECT_FALSE(known({ours.url, id})) << id;
    // Settings and witness carry the same id here, yet they do not count as ours: the witness's
    // own id must first be 64 lowercase hex digits.
    EXPECT_FALSE(is_ours(Settings{ours.url, {"pw"}, "/k", id, ""}, {ours.url, id})) << id;
  }
  // Called without an argument, known() judges the built-in values. The check is tied to the
  // constant's length, so it holds whether or not a full id is filled in.
  EXPECT_EQ(known(), WITNESS_KEY_ID.size() == 64);
  EXPECT_EQ(WITNESS_URL.rfind("https://", 0), 0u);
}

TEST(PinErrors, EachKindCarriesItsStepAndIsOneOfTheLibrarysErrors) {
  const PinError check(STEP_CHECK, "Nothing was pinned.", "said");
  EXPECT_EQ(check.step(), "check");
  EXPECT_EQ(check.detail(), "said");
  EXPECT_EQ(check.kind(), ErrorKind::refused);
  // A step outside the known ones is a mistake in the calling code, so it is a logic_error and not
  // one of the library's refusals.
  EXPECT_THROW(PinError("later", "x"), std::logic_error);
  const TooOld old("too old", true);
  EXPECT_EQ(old.step(), "send");
  EXPECT_TRUE(old.confirmed());
  const PinTimedOut late("the witness client did not finish within 15 seconds");
  EXPECT_EQ(late.step(), "send");
  // The kind differs from the refused of an ordinary PinError, so a caller can tell a timeout
  // apart without knowing this type.
  EXPECT_EQ(late.kind(), ErrorKind::timed_out);
  EXPECT_EQ(KeyChanged("k").step(), "send");
  try {
    throw KeyChanged("k");
  } catch (const Error& e) {
    // Caught by reference, the error keeps its full type, so a handler that names only Error can
    // still get at the PinError and its step. Catching by value would cut that part off.
    EXPECT_NE(dynamic_cast<const PinError*>(&e), nullptr);
  }
}

}  // namespace
}  // namespace desktop::pins
