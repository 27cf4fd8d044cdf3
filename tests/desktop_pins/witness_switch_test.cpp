// The Pin to our witness switch: the build's witness and the runtime setting, the shipped
// program, the key's folder and the key made once by the built client's keygen, the person's
// sealed notes of the key and its copy, and the witness list's check.
#include <sys/stat.h>

#include <functional>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/platform/folder_window.h"
#include "desktop/pelorin_desktop/witness_switch/key_folder.h"
#include "desktop/pelorin_desktop/witness_switch/key_notes.h"
#include "desktop/pelorin_desktop/witness_switch/switch_build.h"
#include "desktop/pelorin_desktop/witness_switch/switch_words.h"
#include "desktop/pelorin_desktop/witness_switch/witness_list.h"
#include "tests/desktop_pins/pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::pins;
using desktop::System;

// Written as 64 lowercase hex digits, the one form check_build accepts. It stands in for the
// build's key id wherever no running service is needed; the fixture tests below use witness_id
// instead.
const std::string OUR_ID = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";
// did:key of the RFC 8032 test key whose SHA-256 is OUR_ID, worked out with python3.
const std::string OUR_DID = "did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw";
// did:key of the bytes 0 to 31, whose SHA-256 is OTHER_ID.
const std::string OTHER_DID = "did:key:z6MkeTGwHmLmuCmgg4ABYhzWVh6ZX7hTwWt8gguAretUfc9c";
const std::string OTHER_ID = "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd";

// lstat reads the entry itself, so a link would show its own mode and not its target's. The mask
// drops the file type but keeps the setuid, setgid and sticky bits, so comparing with 0700 also
// fails if one of those is set. If lstat fails, the check fails and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WitnessSwitchSetting, OnOnlyForExactlyTheOnRecordWithinItsSize) {
  TopFolder top;
  const fs::path file = setting_path(top.path());
  EXPECT_EQ(file, top.path() / "one_witness.json");
  const std::string on = R"({"pin_to_our_witness": true, "v": 1})";
  // The on record is 36 bytes, so 964 spaces bring it to 1000 and 965 to 1001. Trailing spaces
  // mean nothing in JSON, so size alone separates those two cases. Most of the others change one
  // thing each: a value, a type, an added, missing or repeated name. The last is not UTF-8.
  const struct {
    std::string bytes;
    bool on;
  } cases[] = {
      {on, true},
      {on + std::string(1000 - on.size(), ' '), true},  // 1000 bytes
      {on + std::string(1001 - on.size(), ' '), false},
      {R"({"pin_to_our_witness": false, "v": 1})", false},
      {R"({"pin_to_our_witness": true, "v": 1, "x": 0})", false},
      {R"({"pin_to_our_witness": true, "v": 2})", false},
      {R"({"pin_to_our_witness": true, "v": true})", false},
      {R"({"pin_to_our_witness": 1, "v": 1})", false},
      {R"({"pin_to_our_witness": true})", false},
      {R"([true, 1])", false},
      {"{\"pin_to_our_witness\": true, \"v\": 1, \"v\": 1}", false},
      {"\xff", false},
  };
  // Each record goes through both read_setting and switch_build, so the two cannot come to
  // disagree about the same file.
  for (const auto& c : cases) {
    write_file(file, c.bytes);
    EXPECT_EQ(read_setting(file), c.on) << c.bytes.size() << " " << c.bytes;
    EXPECT_EQ(switch_build(top.path()).pinning_on, c.on);
  }
  // A missing file reads as off, and so does having no folder to look in. The removal also frees
  // the name for the link made below.
  fs::remove(file);
  EXPECT_FALSE(read_setting(file));
  EXPECT_FALSE(switch_build(std::nullopt).pinning_on);
  // A link at the name is not followed.
  write_file(top.path() / "real.json", on);
  // The link's target holds the exact on record, so only the link itself can make this read as
  // off.
  fs::create_symlink(top.path() / "real.json", file);
  EXPECT_FALSE(read_setting(file));
}

TEST(WitnessSwitchBuild, TheBuildKeyIdDecidesWhetherTheSwitchExists) {
  // An empty id is a valid build that has no switch, so it gives false. A malformed id is a
  // mistake in the build and throws.
  EXPECT_FALSE(check_build(""));
  EXPECT_TRUE(check_build(OUR_ID));
  // One digit short, one digit over, upper-case hex, and a letter that is not hex. The last two
  // have the right length, so the characters alone refuse them.
  for (const std::string& bad : {OUR_ID.substr(0, 63), OUR_ID + "0", std::string(64, 'A'), std::string(64, 'g')})
    EXPECT_EQ(refusal_of([&] { check_build(bad); }), BAD_BUILD_KEY_ID) << bad;

  SwitchBuild build;
  build.pinning_on = true;
  build.ours = {"https://witness.example", OUR_ID};
  EXPECT_TRUE(ready(build));
  build.pinning_on = false;
  EXPECT_FALSE(ready(build));
  // Turned on again so that in the loop only the key id can make ready false.
  build.pinning_on = true;
  for (const std::string& id : {std::string(), OUR_ID.substr(0, 63)}) {
    build.ours.key_id = id;
    EXPECT_FALSE(ready(build)) << id;
    EXPECT_FALSE(known(build.ours)) << id;
  }
  // With no built-in key id no settings are ours, even settings naming an empty key id.
  Settings settings;
  settings.url = "https://witness.example";
  settings.key = "/k/owner.key";
  settings.client = {"pelorin-witness"};
  // On the first pass the address and the empty key id match on both sides, so a plain comparison
  // would call these settings ours. Only the rule about an empty built-in id refuses them.
  for (const std::string& id : {std::string(), OUR_ID}) {
    settings.witness_key_id = id;
    EXPECT_FALSE(is_ours(settings, {"https://witness.example", ""}));
  }
}

TEST(WitnessSwitchBuild, SendingRefusedOnlyForOurSettingsWhileTheInstallTurnedItOff) {
  SwitchBuild build;
  build.ours = {"https://witness.example", OUR_ID};
  Settings ours;
  ours.url = "https://witness.example";
  ours.client = {"/opt/pelorin/pelorin-witness/pelorin-witness"};
  ours.key = "/home/a/.local/share/pelorin-key/owner.key";
  ours.witness_key_id = OUR_ID;
  // Differs from ours in the address alone, which is enough for the install's setting not to reach
  // it.
  Settings theirs = ours;
  theirs.url = "https://other.example";
  build.pinning_on = false;
  EXPECT_EQ(sending_refused(build, ours), std::string(TURNED_OFF));
  EXPECT_EQ(sending_refused(build, theirs), std::nullopt);
  // With no settings saved there is nothing to refuse, even while the switch is off.
  EXPECT_EQ(sending_refused(build, std::nullopt), std::nullopt);
  build.pinning_on = true;
  EXPECT_EQ(sending_refused(build, ours), std::nullopt);
}

TEST(WitnessSwitchBuild, OnlyTheProgramInItsOwnFolderBesideTheProgramCounts) {
  // The build places the client as an install does: bin/pelorin-witness/pelorin-witness.
  const fs::path built(WITNESS_PROGRAM);
  SwitchBuild build;
  // Two steps up from bin/pelorin-witness/pelorin-witness gives bin, the folder the app's own
  // program would sit in.
  build.program_folder = built.parent_path().parent_path();
  EXPECT_EQ(program(build), built);
  build.system = System::windows;
  EXPECT_EQ(program(build), std::nullopt);  // pelorin-witness.exe is not there

  TopFolder top;
  build.system = System::other;
  build.program_folder = top.path();
  write_file(top.path() / "pelorin-witness", "#!/bin/sh\n");  // directly beside: never run
  EXPECT_EQ(program(build), std::nullopt);
  fs::remove(top.path() / "pelorin-witness");
  // The plain file had to be removed first, since a folder cannot be made where a file has the
  // same name. Here the path has the right shape, but its last part is a folder.
  fs::create_directories(top.path() / "pelorin-witness" / "pelorin-witness");  // a folder, not a program
  EXPECT_EQ(program(build), std::nullopt);
  build.program_folder = std::nullopt;
  EXPECT_EQ(program(build), std::nullopt);
}

TEST(WitnessSwitchKeyFolder, NamedPerSystemBesideTheEngineFolder) {
  const fs::path engine = "/home/a/.local/share/pelorin";
  const struct {
    System system;
    const char* folder;
  } cases[] = {{System::other, "/home/a/.local/share/pelorin-key"},
               {System::macos, "/home/a/.local/share/Pelorin Key"},
               {System::windows, "/home/a/.local/share/Pelorin Key"}};
  // On every system the key's folder is a sibling of the engine folder, never inside it, while the
  // file name stays the same.
  for (const auto& c : cases) {
    EXPECT_EQ(key_folder(engine, c.system), fs::path(c.folder));
    EXPECT_EQ(key_file(engine, c.system), fs::path(c.folder) / "owner.key");
  }
  EXPECT_EQ(where_line(engine, System::other),
            "Your key will be kept at /home/a/.local/share/pelorin-key/owner.key, outside your engine folder. Your "
            "key is kept in your own profile: any program running as you, including the agent this app watches, can "
            "read it, and so can this computer's administrators.");
}

TEST(WitnessSwitchKeyFolder, MadePrivateAndNeverThroughALink) {
  TopFolder top;
  const fs::path folder = top.path() / "share" / "pelorin-key";
  // The parent "share" does not exist yet, so make_folder has to make the missing parents too.
  make_folder(folder, System::other);
  EXPECT_EQ(mode_of(folder), 0700u);
  // Loosened by hand to show that a folder already there is tightened back to 0700, not just
  // accepted as found.
  fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
  make_folder(folder, System::other);
  EXPECT_EQ(mode_of(folder), 0700u);

  const std::string no_folder_here = no_folder_line((top.path() / "linked" / "pelorin-key").string());
  fs::create_directories(top.path() / "elsewhere");
  // Here the link is a parent of the key folder, not the folder itself, so checking only the last
  // part of the path would miss it.
  fs::create_directory_symlink(top.path() / "elsewhere", top.path() / "linked");
  EXPECT_EQ(refusal_of([&] { make_folder(top.path() / "linked" / "pelorin-key", System::other); }), no_folder_here);
  // Still empty, so the refusal came before anything was made through the link.
  EXPECT_TRUE(fs::is_empty(top.path() / "elsewhere"));

  fs::create_directory_symlink(top.path() / "elsewhere", top.path() / "share" / "link-key");
  EXPECT_EQ(refusal_of([&] { make_folder(top.path() / "share" / "link-key", System::other); }),
            no_folder_line((top.path() / "share" / "link-key").string()));
  write_file(top.path() / "share" / "file-key", "x");
  EXPECT_EQ(refusal_of([&] { make_folder(top.path() / "share" / "file-key", System::other); }),
            no_folder_line((top.path() / "share" / "file-key").string()));
}

TEST(WitnessSwitchKeyFolder, KeygenFailuresAreTheCardsSentencesNeverTheProgramsWords) {
  TopFolder top;
  const fs::path engine = top.path() / "share" / "pelorin";
  const fs::path folder = top.path() / "share" / "pelorin-key";
  const Words words = {"/opt/pelorin/pelorin-witness/pelorin-witness"};
  const auto answering = [](int code, std::string out, bool make) {
    return [=](const Words&, const Arguments& arguments, double) {
      if (make) write_file(arguments.at(1).substr(std::string("--key=").size()), "key");
      return ClientRun{{}, code, out, "the program's own words"};
    };
  };
  const std::string good_line = "key_id " + OUR_ID + "\n";
  // The last four cases each spoil one part of a good run, which needs exit code 0, a key file and
  // a full key id line. "exit 1" has the other two in order, so the code alone fails it. Sentences
  // are compared whole, so none of the program's own words can slip in.
  const struct {
    const char* what;
    ClientRunner run;
    std::string sentence;
  } cases[] = {
      {"out of time", [](const Words&, const Arguments&, double) -> ClientRun { throw PinTimedOut("did not finish"); },
       std::string(TOO_LONG)},
      {"cannot start",
       [](const Words&, const Arguments&, double) -> ClientRun { throw PinError(STEP_SEND, "could not start it"); },
       std::string(NO_PROGRAM)},
      {"exit 1", answering(1, good_line, true), no_key_line(folder.string())},
      {"no key file", answering(0, good_line, false), no_key_line(folder.string())},
      {"no key id line", answering(0, "made it\n", true), no_key_line(folder.string())},
      {"a short key id", answering(0, "key_id " + OUR_ID.substr(1) + "\n", true), no_key_line(folder.string())},
  };
  for (const auto& c : cases) {
    // A key left by an earlier case would make ensure_key keep it and run nothing, so each case
    // starts with no folder.
    fs::remove_all(folder);
    EXPECT_EQ(refusal_of([&] { ensure_key(engine, words, c.run, System::other); }), c.sentence) << c.what;
  }
  // The real runner on a program that is not there.
  fs::remove_all(folder);
  EXPECT_EQ(refusal_of([&] {
              ensure_key(engine, {(top.path() / "missing").string()}, client_runner(tester_search()), System::other);
            }),
            NO_PROGRAM);
  // A link at owner.key: nothing is run.
  bool ran = false;
  // Only notes that it was called, so the checks on ran can tell a refusal before the run from one
  // after it.
  const ClientRunner watch = [&](const Words&, const Arguments&, double) {
    ran = true;
    return ClientRun{};
  };
  fs::remove_all(folder);
  make_folder(folder, System::other);
  // The link's target does not exist. A check that follows links would see no key here and go on
  // to run the keygen, which could then write through the link.
  fs::create_symlink(top.path() / "elsewhere.key", folder / "owner.key");
  EXPECT_EQ(refusal_of([&] { ensure_key(engine, words, watch, System::other); }), no_folder_line(folder.string()));
  EXPECT_FALSE(ran);
  // A link at the key folder: nothing is made and nothing is run.
  fs::remove_all(folder);
  fs::create_directories(top.path() / "elsewhere");
  // The earlier remove_all deleted the folder, so the link can take its name. Its target is a
  // real, empty folder, where anything made through the link would show.
  fs::create_directory_symlink(top.path() / "elsewhere", folder);
  EXPECT_EQ(refusal_of([&] { ensure_key(engine, words, watch, System::other); }), no_folder_line(folder.string()));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(fs::is_empty(top.path() / "elsewhere"));
}

TEST(WitnessSwitchKeyFolder, OpensTheFolderThroughTheOpenerHandedIn) {
  fs::path opened;
  open_folder("/home/a/.local/share/pelorin-key", [&](const fs::path& folder) { opened = folder; });
  EXPECT_EQ(opened, "/home/a/.local/share/pelorin-key");
  // The second argument chooses the macOS command, open, over xdg-open. The folder is passed as a
  // word of its own, not as part of a shell line.
  EXPECT_EQ(desktop::folder_window_words("/k", false), (Words{"xdg-open", "/k"}));
  EXPECT_EQ(desktop::folder_window_words("/k", true), (Words{"open", "/k"}));
}

TEST(WitnessSwitchList, DidKeyIdAndTheShippedListsOneEntry) {
  // The id is the SHA-256 of the 32 key bytes alone, without the two-byte prefix that marks the
  // key's type in the did.
  EXPECT_EQ(did_key_id(OUR_DID), OUR_ID);
  EXPECT_EQ(did_key_id(OTHER_DID), OTHER_ID);
  // NOT_DID_KEY is for text of the wrong form, NOT_SIGNING_KEY for text that decodes to something
  // other than a signing key. OUR_DID has 56 characters, so 64 - 56 + 1 = 9 ones make 65; since 1
  // is a base58 digit, the length alone refuses it. "did:key:z" has the right form but decodes to
  // no bytes.
  const struct {
    std::string did;
    std::string_view why;
  } refused[] = {
      {"did:web:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw", NOT_DID_KEY},
      {"did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMs0", NOT_DID_KEY},       // 0 is not base58
      {OUR_DID + std::string(64 - OUR_DID.size() + 1, '1'), NOT_DID_KEY},              // 65 characters
      {"did:key:z6LSrApwZptxFR4jy6U8Z8exYPwTqSXniWLqihApE1oK9WsK", NOT_SIGNING_KEY},   // 0xEC 0x01
      {"did:key:zQeckHN9FGhBanGv7VfdNCgoaDjXjrsXJPT8AdyxjuP1as9oM", NOT_SIGNING_KEY},  // 35 bytes
      {"did:key:z", NOT_SIGNING_KEY},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal_of([&] { did_key_id(c.did); }), c.why) << c.did;

  const auto entry = [](const std::string& did) { return Json{{"id", did}, {"url", "https://w.example"}}; };
  const auto list = [](Json entries) { return Json{{"witnesses", entries}}.dump(); };
  // The one list that passes: an empty string means nothing was thrown.
  EXPECT_EQ(refusal_of([&] { check_witness_list(list(Json::array({entry(OUR_DID)})), OUR_ID); }), "");
  // The sentence gives the total and then how many are ours, and both must be 1. Our entry twice
  // gives 2 and 2, so repeats are not merged. An entry whose id is a number counts in the total
  // but not as ours, giving 3 and 1.
  const struct {
    std::string bytes;
    std::string sentence;
  } cases[] = {
      {list(Json::array({entry(OUR_DID), entry(OUR_DID)})),
       "the witness list must hold exactly one entry, ours, under key id " + OUR_ID + "; it holds 2, 2 of them ours"},
      {list(Json::array({entry(OTHER_DID)})),
       "the witness list must hold exactly one entry, ours, under key id " + OUR_ID + "; it holds 1, 0 of them ours"},
      {list(Json::array({entry(OUR_DID), entry(OTHER_DID), Json{{"id", 5}}})),
       "the witness list must hold exactly one entry, ours, under key id " + OUR_ID + "; it holds 3, 1 of them ours"},
      {list(Json::array()),
       "the witness list must hold exactly one entry, ours, under key id " + OUR_ID + "; it holds 0, 0 of them ours"},
      {R"({"witnesses": {}})", "the witness list holds no list of witnesses"},
      {R"([])", "the witness list holds no list of witnesses"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of([&] { check_witness_list(c.bytes, OUR_ID); }), c.sentence);
  // rfind with position 0 tests only how the sentence starts, as the rest depends on the parser's
  // wording.
  EXPECT_EQ(refusal_of([&] { check_witness_list("{", OUR_ID); }).rfind("the witness list cannot be read: ", 0), 0u);
}

// The switch over an engine folder setup made, with the built client placed as an install
// places it.
class WitnessSwitch : public PinsFixture {
 protected:
  // The fixture's SetUp must run first, because the service address and witness_id used here come
  // from it.
  void SetUp() override {
    PinsFixture::SetUp();
    build.ours = {service->base(), witness_id};
    build.pinning_on = true;
    build.program_folder = fs::path(WITNESS_PROGRAM).parent_path().parent_path();
  }
  // Needs the built client in its place: program gives nullopt otherwise, and that must not be
  // dereferenced.
  fs::path shipped() { return *program(build); }
  // Gives "by/note" from the newest ledger row for the file, or an empty string when it has no
  // row, so one comparison checks both who sealed it and why.
  std::string sealed_by(const std::string& rel) {
    // Keeps hold of the rows while the pointer found among them is read.
    const desktop::LedgerRows all = rows();
    const desktop::LedgerRow* row = desktop::newest_row_on(*all, rel);
    return row == nullptr ? ""
                          : Json::parse(row->line()).value("by", "") + "/" + Json::parse(row->line()).value("note", "");
  }

  SwitchBuild build;
};

TEST_F(WitnessSwitch, TurningOnMakesTheKeyOnceWithTheShippedKeygen) {
  Arguments asked;
  // Passes the call on to the real client after noting its arguments, so the test sees both what
  // was asked and a key really made.
  const ClientRunner recording = [&](const Words& words, const Arguments& arguments, double limit) {
    asked = arguments;
    EXPECT_EQ(limit, KEYGEN_SECONDS);
    return run_client(words, arguments, limit, search);
  };
  const fs::path folder = top.path() / "home" / ".local" / "share" / "pelorin-key";
  fs::create_directories(folder);
  // Left open to others on purpose: the 0700 check after ensure_key shows that a folder already
  // there is made private.
  fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
  EXPECT_FALSE(key_made_before(engine));
  const std::optional<std::string> made = ensure_key(engine.root(), {shipped().string()}, recording);
  ASSERT_TRUE(made);
  EXPECT_TRUE(lower_hex64(*made));
  EXPECT_EQ(asked, (Arguments{"keygen", "--key=" + (folder / "owner.key").string()}));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_TRUE(fs::is_regular_file(folder / "owner.key"));
  const std::string key_bytes = read_file(folder / "owner.key");

  // ensure_key makes the key file and returns its id; sealing the note of that id is this separate
  // step, which the later questions about the key rely on.
  save_key_id(engine, *made);
  EXPECT_EQ(sealed_by("witness_key.json"), "person/the witness key made for you, by its id");
  EXPECT_EQ(read_file(engine.root() / "witness_key.json"),
            "{\"key\": \"" + (folder / "owner.key").string() + "\", \"key_id\": \"" + *made + "\", \"v\": 1}\n");
  EXPECT_EQ(key_id_kept(engine), made);
  EXPECT_TRUE(key_made_before(engine));
  EXPECT_FALSE(another_key_made(engine));

  // Turned on again: the key there is kept as it is, nothing is run.
  bool ran = false;
  // nullopt means no new key was made, so there is no new id to save and the note sealed before
  // still stands.
  EXPECT_EQ(ensure_key(engine.root(), {shipped().string()},
                       [&](const Words&, const Arguments&, double) {
                         ran = true;
                         return ClientRun{};
                       }),
            std::nullopt);
  EXPECT_FALSE(ran);
  EXPECT_EQ(read_file(folder / "owner.key"), key_bytes);

  // The settings the switch fills in, as the card checks them.
  const Settings settings = settings_for(engine, build, shipped());
  EXPECT_EQ(settings.url, service->base());
  EXPECT_EQ(settings.client, (Words{shipped().string()}));
  EXPECT_EQ(settings.key, (folder / "owner.key").string());
  // This is the witness's key id from the build, not the id of the person's key made above.
  EXPECT_EQ(settings.witness_key_id, witness_id);
}

TEST_F(WitnessSwitch, NotesAreBelievedOnlyAsThePersonSealedThem) {
  // No keygen runs in this test, since the notes are judged by the ledger and the live file.
  save_key_id(engine, OUR_ID);
  EXPECT_EQ(key_id_kept(engine), OUR_ID);
  EXPECT_FALSE(copy_saved(engine));
  save_copy_said(engine);
  EXPECT_EQ(sealed_by("witness_key_copy.json"), "person/you saved a copy of your witness key");
  EXPECT_TRUE(copy_saved(engine));

  // A second key made: the kept id moves, the old one's note row remains, the copy no longer
  // counts.
  save_key_id(engine, OTHER_ID);
  EXPECT_EQ(key_id_kept(engine), OTHER_ID);
  EXPECT_TRUE(another_key_made(engine));
  // The saved copy was of the first key, so the person's word about it does not carry over to the
  // second.
  EXPECT_FALSE(copy_saved(engine));

  // Live bytes other than the sealed copy: nothing is believed.
  write_file(engine.root() / "witness_key.json", key_note_bytes(engine, OUR_ID));
  // The person did once seal a note with this id, but the newest sealed one names OTHER_ID, and
  // the live file has to match that one.
  EXPECT_EQ(key_id_kept(engine), std::nullopt);
  // Still true, because the rows for both ids remain in the ledger whatever the live file says.
  EXPECT_TRUE(another_key_made(engine));
  // Sealed by someone else: not believed either.
  desktop::seal_now(engine, "witness_key.json", key_note_bytes(engine, OUR_ID), "agent");
  EXPECT_EQ(key_id_kept(engine), std::nullopt);
  // A note naming another key file is not this switch's.
  desktop::seal_now(engine, "witness_key.json",
                    "{\"key\": \"/elsewhere/owner.key\", \"key_id\": \"" + OUR_ID + "\", \"v\": 1}\n",
                    std::string(desktop::BY_PERSON));
  // The person sealed this one and its shape is right, so the key path alone rules it out.
  EXPECT_EQ(key_id_kept(engine), std::nullopt);
}

TEST_F(WitnessSwitch, OnAgainAfterOffRestoresOnlyTheSameSettings) {
  const Settings settings = settings_for(engine, build, shipped());
  Settings other = settings;
  // Only the key path differs, which is enough to count as other settings.
  other.key = (top.path() / "other" / "owner.key").string();
  EXPECT_FALSE(same_as_before_off(engine, settings));
  save_settings(engine, settings);
  EXPECT_FALSE(same_as_before_off(engine, settings));  // not off
  save_off(engine);
  // The order matters: the settings are saved first and the off record after them, so there is
  // something from before the off to compare with.
  EXPECT_TRUE(same_as_before_off(engine, settings));
  EXPECT_FALSE(same_as_before_off(engine, other));
  // The off record changed by hand: its settings may not be acted on.
  write_file(engine.root() / "pinning.json", desktop::pins::off_bytes() + " ");
  // One added space leaves the JSON's meaning the same, so this shows the record must match byte
  // for byte.
  EXPECT_FALSE(same_as_before_off(engine, settings));
}

}  // namespace
}  // namespace pins_testing
