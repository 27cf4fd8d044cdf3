// keygen, first-run and key-id, run as the desktop program runs them and in-process:
// their lines, exit codes and refusals, and that no output ever holds the key's seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "client_test_folder.h"
#include "program_child.h"
#include "witness/client/command_line.h"
#include "witness/client/identity.h"
#include "witness/client/owner_key.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"
#include "witness/client/runner.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;

// Runs the key commands and compares their exit codes, whole output text and the files they leave.
// KeyCommands can run an argument list as a child process, with its streams caught in files, or
// in-process through run_client, with callbacks that rebuild the same text. Both ways return a
// KeyRun, so a test can mix them and use one set of expected strings. FirstRun adds a profile
// folder and a default command line. Runs within one test share the temporary folder, so the order
// of steps matters: a later run meets the keys and records an earlier one left.
struct KeyRun {
  int code = -1;
  std::string out;
  std::string err;
  // Each line is taken without its newline, and the loop ends once from reaches the size: "a\nb\n"
  // gives {"a", "b"} with no empty item after the last newline, and empty output gives an empty
  // list.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::size_t from = 0;
    while (from < out.size()) {
      auto nl = out.find('\n', from);
      v.push_back(out.substr(from, nl - from));
      from = nl + 1;
    }
    return v;
  }
};

class KeyCommands : public testing::TempFolder {
 protected:
  // The built program, its two streams caught in files.
  KeyRun program(const std::vector<std::string>& args) {
    // Both files are removed once read, so the next run in the same test starts without them.
    fs::path out = path(".out"), err = path(".err");
    const int status = witness::testing::run_child(WITNESS_PROGRAM, args, {out, err});
    KeyRun r;
    r.code = witness::testing::exit_code(status);
    r.out = read(out);
    r.err = read(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // The same runner in this process.
  KeyRun run(const std::vector<std::string>& args) {
    KeyRun r;
    RunIo io;
    // The runner hands over a line without its newline; adding one here gives the text the shape
    // of the child's stream, so refusal() and lines() serve both kinds of run.
    io.results = [&](const std::string& l) { r.out += l + "\n"; };
    io.errors = [&](const std::string& l) { r.err += l + "\n"; };
    r.code = run_client(args, PROGRAM_NAME, io);
    return r;
  }

  // Takes the secret from the key file itself, so that a test can search the output for it. It
  // throws when the file is not JSON or holds no seed string, so call it while the file is still
  // whole.
  std::string seed_of(const fs::path& key) { return nlohmann::json::parse(read(key))["seed"].get<std::string>(); }

  // The whole text a refused command prints without --json, both lines. The second line follows
  // from the field alone, so two refusals at the same field differ only in the first. Tests
  // compare it with out, not err: a refusal is a result, with exit code 1.
  static std::string refusal(const std::string& field, const std::string& reason) {
    return "refused: field " + field + ": " + reason + "\nin plain words: " + plain_own(field) + "\n";
  }
};

// It has the right form, 64 lower case hex digits, but was not derived from a key. That is enough
// here, as first-run only copies it into the record.
const std::string MADE_UP_KEY_ID(64, 'c');

// The lines keygen prints become the expected values for key-id, so both commands must derive the
// same identity from one file.
TEST_F(KeyCommands, KeygenThenKeyIdShowOnlyThePublicIdentity) {
  const std::string key = path("owner.key").string();
  KeyRun made = program({"keygen", "--key", key});
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  auto lines = made.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "created a ledger owner key at " + key);
  EXPECT_TRUE(lines[1].starts_with("did:key:z6Mk"));
  ASSERT_TRUE(lines[2].starts_with("key_id "));
  // "key_id " is seven characters, so substr(7) leaves only the hex digits.
  EXPECT_TRUE(is_lower_hex(lines[2].substr(7), 64)) << lines[2];
  // The key_id is the SHA-256 of the public key the did:key names.
  EXPECT_EQ(lines[2], "key_id " + witness::key_id(witness::public_from_did(lines[1])));
  EXPECT_EQ(mode_of(key), 0600u);

  KeyRun shown = program({"key-id", "--key", key});
  EXPECT_EQ(shown.code, 0);
  EXPECT_EQ(shown.lines(), (std::vector<std::string>{lines[1], lines[2]}));

  // This run also covers the --key=value spelling. The JSON is compared as text, so the spaces
  // after the colons and the comma are part of what is fixed here.
  KeyRun json = program({"key-id", "--key=" + key, "--json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\"did\": \"" + lines[1] + "\", \"key_id\": \"" + lines[2].substr(7) + "\"}\n");

  const std::string seed = seed_of(key);
  for (const KeyRun* r : {&made, &shown, &json}) {
    EXPECT_EQ(r->out.find(seed), std::string::npos);
    EXPECT_EQ(r->err.find(seed), std::string::npos);
  }
}

// The old content is read back as well, since a refusal that came after the file had been opened
// for writing could already have emptied it.
TEST_F(KeyCommands, KeygenNeverReplacesAndSaysWhyItCannotCreate) {
  write(path("taken"), "mine");
  KeyRun taken = program({"keygen", "--key", path("taken").string()});
  EXPECT_EQ(taken.code, 1);
  EXPECT_EQ(taken.out, refusal("key", "something is already at this path; a key file is never replaced"));
  EXPECT_EQ(read(path("taken")), "mine");

  // keygen does not make missing folders; the end of the reason is the system's own error text.
  KeyRun missing = program({"keygen", "--key", path("no/such/k").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, refusal("key", "the key file cannot be created: No such file or directory"));
}

TEST_F(KeyCommands, KeyIdRefusals) {
  KeyRun none = program({"key-id", "--key", path("none").string()});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, refusal("key", "there is no key file at this path; make one with keygen"));

  ASSERT_EQ(run({"keygen", "--key", path("k").string()}).code, 0);
  // The seed is taken now because the file's text is damaged further down, and the original must
  // still be known for the search at the end.
  const std::string seed = seed_of(path("k"));
  ::chmod(path("k").c_str(), 0644);
  // With --json the refusal is one JSON object and the plain words line is absent, so refusal()
  // cannot be used for it.
  KeyRun open = program({"key-id", "--key", path("k").string(), "--json"});
  EXPECT_EQ(open.code, 1);
  EXPECT_EQ(open.out,
            "{\"refused\": {\"field\": \"mode\", \"reason\": \"the key file is readable or writable by group or other; "
            "it must be mode 600\"}}\n");

  // A damaged seed is refused at its field, and the damaged text is never shown.
  std::string text = read(path("k"));
  std::string damaged_seed = seed;
  // The damaged seed keeps its length and alphabet but is sure to differ. Its 43rd character
  // carries four bits of the key and two unused ones. Changing 'A' to 'B' sets only an unused bit,
  // which is bad form; changing any other to 'A' can give 32 good bytes that no longer match the
  // id. The field refused therefore depends on the random key, and only the start of the line is
  // checked.
  damaged_seed.back() = damaged_seed.back() == 'A' ? 'B' : 'A';
  text.replace(text.find(seed), seed.size(), damaged_seed);
  // Mode 0600 is asked for again, so that the mode refusal just tested does not answer in place of
  // the damaged seed.
  write(path("k"), text, 0600);
  KeyRun damaged = program({"key-id", "--key", path("k").string()});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_TRUE(damaged.out.starts_with("refused: field ")) << damaged.out;
  // The first 20 characters are searched for too, which catches a message that quotes the seed cut
  // short.
  for (const std::string& secret : {seed, damaged_seed, seed.substr(0, 20)}) {
    EXPECT_EQ(damaged.out.find(secret), std::string::npos);
    EXPECT_EQ(damaged.err.find(secret), std::string::npos);
  }
}

class FirstRun : public KeyCommands {
 protected:
  // GoogleTest calls only this override, so the base SetUp has to be called by hand, and before
  // path() is used. The chmod sets the profile's mode whatever the umask took away at creation.
  void SetUp() override {
    KeyCommands::SetUp();
    fs::create_directory(path("profile"));
    ::chmod(path("profile").c_str(), 0755);
  }
  // The default address ends in a slash on purpose: the record is expected to hold it without one.
  // The engine folder is only named; nothing in these tests makes it.
  std::vector<std::string> args(const std::string& to = "https://w.example/") {
    return {"first-run",
            "--key",
            key(),
            "--witness-key-id",
            MADE_UP_KEY_ID,
            "--engine",
            path("profile/engine").string(),
            "--to",
            to,
            "--record",
            path("profile/first_run.json").string()};
  }
  // SetUp leaves the pelorin-key folder out. first-run makes that one level itself, but expects
  // the folder above it to be there.
  std::string key() const { return path("profile/pelorin-key/owner.key").string(); }
};

TEST_F(FirstRun, MakesThenKeepsTheKeyAndTheSameRecord) {
  KeyRun first = program(args());
  ASSERT_EQ(first.code, 0) << first.out;
  auto lines = first.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "made a ledger owner key at " + key());
  EXPECT_EQ(mode_of(path("profile/pelorin-key")), 0700u);
  EXPECT_EQ(mode_of(key()), 0600u);

  // The identity is read back through key-id, so the record is checked against the key on disk and
  // not against its own text.
  KeyRun ids = run({"key-id", "--key", key()});
  auto id_lines = ids.lines();
  ASSERT_EQ(id_lines.size(), 2u);
  // The record is one line with its names in alphabetical order and no spaces. The printed line
  // and the file must both match it byte for byte, the file with one newline more.
  const std::string expected = "{\"key_file\":\"" + key() + "\",\"kind\":\"first_run\",\"owner_did\":\"" + id_lines[0] +
                               "\",\"owner_key_id\":\"" + id_lines[1].substr(7) + "\",\"v\":1,\"witness_key_id\":\"" +
                               MADE_UP_KEY_ID + "\",\"witness_url\":\"https://w.example\"}";
  EXPECT_EQ(lines[1], expected);
  EXPECT_EQ(read(path("profile/first_run.json")), expected + "\n");

  // A repeat with the same arguments succeeds: "made" turns to "kept" and the record line stays
  // identical.
  KeyRun again = program(args());
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(again.lines(), (std::vector<std::string>{"kept the ledger owner key already at " + key(), expected}));

  // Read before the refused run, so the comparison after it shows that the key was kept as well as
  // the record.
  const std::string seed = seed_of(key());
  KeyRun other = program(args("https://other.example"));
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.out, refusal("record", "a different first run record is already at this path; it is never replaced"));
  EXPECT_EQ(seed_of(key()), seed);
  EXPECT_EQ(read(path("profile/first_run.json")), expected + "\n");
  for (const KeyRun* r : {&first, &again, &other}) EXPECT_EQ(r->out.find(seed), std::string::npos);
}

// What stands at the record's path when it is not a file is named for what it is, at once:
// nothing there is waited on, and it is left as it was.
TEST_F(FirstRun, SomethingThatIsNotAFileAtTheRecordIsNamedForWhatItIs) {
  // This run makes the key and a good record, so the runs below get past the key and are stopped
  // by the record's path alone.
  ASSERT_EQ(run(args()).code, 0);
  const fs::path record = path("profile/first_run.json");
  const std::string kept = read(record);
  // The link case leads to this exact copy, so it can be refused only for being a link, not for
  // its content.
  write(path("profile/copy.json"), kept);
  const struct {
    // Serves as the trace label and as the opening words of the expected reason, so it must match
    // the program's wording.
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(record); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0); }},
      {"a link", [&] { fs::create_symlink(path("profile/copy.json"), record); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the real record in the first round and the planted thing in later ones. A link is
    // removed itself, never its target.
    fs::remove_all(record);
    c.plant();
    // Opening a pipe to read normally waits for a writer, and none comes here. The program has to
    // learn the kind before such an open, or this run would hang.
    KeyRun r = program(args());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, refusal("record", std::string(c.what) +
                                           " is already at this path, not a first run record; it is never replaced"));
    // symlink_status looks at the link itself; a plain exists() would answer for the file it leads
    // to.
    EXPECT_TRUE(fs::exists(fs::symlink_status(record)));
  }
}

TEST_F(FirstRun, DefaultAddressAndNormalisedKeyPath) {
  // The folder x does not exist, so "x/.." has to be folded away as text. "./" and the double
  // slash must go too, leaving exactly key() in the record.
  KeyRun r = run({"first-run", "--key", path("profile/./x/../pelorin-key//owner.key").string(), "--witness-key-id",
                  MADE_UP_KEY_ID, "--engine", path("profile/engine").string()});
  ASSERT_EQ(r.code, 0) << r.out;
  // Without --record the record is still printed, as the second line after the one about the key.
  auto record = nlohmann::json::parse(r.lines()[1]);
  EXPECT_EQ(record["key_file"], key());
  std::string url = DEFAULT_WITNESS_URL;
  while (url.ends_with("/")) url.pop_back();
  EXPECT_EQ(record["witness_url"], url);
}

TEST_F(FirstRun, RefusalsInOrderBeforeAnythingIsMade) {
  const std::string engine = path("profile/engine").string();
  struct Case {
    std::vector<std::string> args;
    std::string field;
    std::string reason;
  };
  // Rows with two faults fix the order of the checks: the first has both an upper case id and a
  // relative key path, and the id is the one named. The last row is used again after the loop
  // through back(), so a new row belongs above it.
  std::vector<Case> cases = {
      // The witness key id comes first, even before a relative key path.
      {{"--key", "rel.key", "--witness-key-id", std::string(64, 'C'), "--engine", engine},
       "witness_key_id",
       "must be 64 lower case hex, the witness key id built into this program's installer"},
      {{"--key", key(), "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine, "--to", "ftp://w"},
       "to",
       "only http and https URLs are used"},
      {{"--key", "rel.key", "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine},
       "key",
       "the key file must be named by its full path"},
      {{"--key", key(), "--witness-key-id", MADE_UP_KEY_ID, "--engine", "engine"},
       "engine",
       "the engine folder must be named by its full path"},
      {{"--key", engine + "/keys/owner.key", "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine},
       "key",
       "the key file must not be inside the engine folder: a key never sits beside the data"},
      {{"--key", key(), "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine, "--record", "r.json"},
       "record",
       "the record file must be named by its full path"},
      {{"--key", key(), "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine, "--record", engine + "/r.json"},
       "record",
       "the record is the desktop's to keep, not inside the engine folder or the key's folder"},
      {{"--key", key(), "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine, "--record",
        path("profile/pelorin-key/r.json").string()},
       "record",
       "the record is the desktop's to keep, not inside the engine folder or the key's folder"},
      {{"--key", path("gone/pelorin-key/owner.key").string(), "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine},
       "key",
       "the folder that holds the key's folder is not there: " + path("gone").string()},
      // The record names the key file in its text: a path that is not UTF-8 is refused before
      // its folder or the key is made.
      {{"--key", path("profile/key-\xff/owner.key").string(), "--witness-key-id", MADE_UP_KEY_ID, "--engine", engine},
       "key",
       "the key file must be named by a path that is UTF-8 text, as the record names it"},
  };
  // The rows run in one shared folder without cleaning up between them, so the three checks at the
  // end of the test cover what any of them might have left behind.
  for (const auto& c : cases) {
    std::vector<std::string> words = {"first-run"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    KeyRun r = run(words);
    EXPECT_EQ(r.code, 1) << c.reason;
    EXPECT_EQ(r.out, refusal(c.field, c.reason));
  }
  // The built program, too, refuses the path that is not UTF-8 before anything is made.
  std::vector<std::string> words = {"first-run"};
  // The byte 0xff never occurs in UTF-8, so this path passes as a file name on Linux but cannot
  // stand in the record's text.
  words.insert(words.end(), cases.back().args.begin(), cases.back().args.end());
  KeyRun built = program(words);
  EXPECT_EQ(built.code, 1);
  EXPECT_EQ(built.out, refusal(cases.back().field, cases.back().reason));
  EXPECT_FALSE(fs::exists(path("profile/key-\xff")));
  EXPECT_FALSE(fs::exists(path("profile/pelorin-key")));
  EXPECT_FALSE(fs::exists(path("profile/engine")));
}

TEST_F(FirstRun, KeyFolderMustBeAPlainFolderOfModeSevenHundred) {
  fs::create_directory(path("profile/pelorin-key"));
  ::chmod(path("profile/pelorin-key").c_str(), 0750);
  // Mode 0750 gives the group read access only, and that is already refused. The folder is not
  // tightened for the user, and no key is put in it.
  KeyRun loose = run(args());
  EXPECT_EQ(loose.code, 1);
  EXPECT_EQ(loose.out, refusal("key", "the key's folder " + path("profile/pelorin-key").string() +
                                          " can be read or written by group or other; it must be mode 700"));
  EXPECT_FALSE(fs::exists(key()));

  fs::remove(path("profile/pelorin-key"));
  fs::create_directory(path("real"));
  ::chmod(path("real").c_str(), 0700);
  // The target is a real folder of mode 0700, so the link itself is the only ground for refusal.
  fs::create_directory_symlink(path("real"), path("profile/pelorin-key"));
  KeyRun linked = run(args());
  EXPECT_EQ(linked.out, refusal("key", path("profile/pelorin-key").string() + " is there but is not a folder"));

  fs::remove(path("profile/pelorin-key"));
  write(path("profile/pelorin-key"), "");
  EXPECT_EQ(run(args()).out, refusal("key", path("profile/pelorin-key").string() + " is there but is not a folder"));
}

TEST_F(FirstRun, AKeyAlreadyThereIsLoadedWithItsOwnChecks) {
  // keygen needs its folder to be there, and mode 0700 lets first-run pass the folder check and
  // reach the key file.
  fs::create_directory(path("profile/pelorin-key"));
  ::chmod(path("profile/pelorin-key").c_str(), 0700);
  ASSERT_EQ(run({"keygen", "--key", key()}).code, 0);
  ::chmod(key().c_str(), 0640);
  KeyRun r = run(args());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, refusal("mode", "the key file is readable or writable by group or other; it must be mode 600"));
  // The key is loaded before the record is written, so a refused key leaves no record.
  EXPECT_FALSE(fs::exists(path("profile/first_run.json")));
}

TEST_F(KeyCommands, KeyFolderCheckRefusesFoldersOthersCanWrite) {
  fs::create_directory(path("keys"));
  ::chmod(path("keys").c_str(), 0755);
  // This check asks only whether others can write, so 0755 passes here although first-run wants
  // 0700 for the key's folder. Mode 0775 adds the group's write bit and fails.
  EXPECT_NO_THROW(check_key_folder(path("keys")));
  ::chmod(path("keys").c_str(), 0775);
  try {
    check_key_folder(path("keys"));
    ADD_FAILURE();
  } catch (const Refused& e) {
    EXPECT_EQ(e.field(), "key");
    EXPECT_EQ(e.reason(), "group or other can write in the key's folder " + path("keys").string() +
                              ", so the key could be swapped; it must be writable by you alone");
  }
  try {
    check_key_folder(path("absent"));
    ADD_FAILURE();
  } catch (const Refused& e) {
    EXPECT_EQ(e.reason(), "the key's folder cannot be read: No such file or directory");
  }
  EXPECT_TRUE(full_path("/a/b"));
  EXPECT_FALSE(full_path("a/b"));
  EXPECT_FALSE(full_path(""));
}

}  // namespace
}  // namespace witness::client
