// The built seal program tried from outside as a hostile user would try it: something other
// than what the store expects at each file the store opens, a standard input that cannot be
// read, text that is not UTF-8, values that do not read and numbers past 64 bits. Every run
// must end on its own (nothing waits on a pipe planted in the store) and answer in the
// store's own words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ledger_builder.h"
#include "noncanonical_forms.h"
#include "scratch_folder.h"
#include "seal/cli/seal_main.h"
#include "seal/core/sha256.h"
#include "seal/evidence/checkpoint_file.h"
#include "seal/evidence/store_head.h"
#include "seal/platform/file_io.h"
#include "seal/store/store.h"
#include "test_signer.h"

extern char** environ;

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

const std::string LEDGER_LINK =
    "ledger.jsonl is a link or a junction, so the record may be kept outside the store, and nothing is written "
    "through it; restore the folder from your backup, or ask for help";
const std::string LEDGER_NOT_PLAIN =
    "ledger.jsonl is not a plain file, so the record cannot be read from it and nothing is written to it; restore "
    "the folder from your backup, or ask for help";

// What is planted at a store path instead of what the store expects there.
enum class Kind { pipe, socket, folder, link, dangling_link };
const std::vector<Kind> ALL_KINDS = {Kind::pipe, Kind::socket, Kind::folder, Kind::link, Kind::dangling_link};

std::string name_of(Kind kind) {
  switch (kind) {
    case Kind::pipe:
      return "a pipe";
    case Kind::socket:
      return "a socket";
    case Kind::folder:
      return "a folder";
    case Kind::link:
      return "a link to a file";
    case Kind::dangling_link:
      return "a link to nothing";
  }
  return "?";
}

bool is_link(Kind kind) { return kind == Kind::link || kind == Kind::dangling_link; }

// How the program's standard input is given.
struct Input {
  enum { text, folder, closed } how = text;
  std::string bytes;
};

struct FaultRun {
  int code = -1;
  std::string out, err;
  bool hung = false;
  long peak_kb = 0;  // the run's largest resident memory
};

class OutsideFaults : public ::testing::Test {
 protected:
  fs::path root() const { return scratch_.path() / "st"; }

  // Runs the built program over the store with the words; a run still going after 20
  // seconds is killed and reported as hung.
  FaultRun seal(const std::vector<std::string>& words, const Input& input = {},
                const std::vector<std::string>& env = {}) {
    return run(SEAL_PROGRAM, words, input, env);
  }

  // The same for another program of the store's (the runner), given the store the same way,
  // with a longer wait before a run counts as hung where the run reads a large file.
  FaultRun run(const char* program, const std::vector<std::string>& words, const Input& input = {},
               const std::vector<std::string>& env = {}, std::chrono::seconds hung_after = std::chrono::seconds(20)) {
    const fs::path in = scratch_ / "in", out = scratch_ / "out", err = scratch_ / "err";
    write_text(in, input.bytes);
    std::vector<std::string> argv_text = {program, "--root", root().string()};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& w : argv_text) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.how == Input::closed)
      posix_spawn_file_actions_addclose(&actions, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, input.how == Input::folder ? scratch_.path().c_str() : in.c_str(),
                                       O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {-1, "", "cannot start", false};
    FaultRun ran;
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + hung_after;
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ran.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ran.code = !ran.hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.peak_kb = usage.ru_maxrss;
    ran.out = read_text(out);
    ran.err = read_text(err);
    return ran;
  }

  // Puts the kind at the path, after taking away whatever is there.
  void plant(const fs::path& at, Kind kind) {
    fs::remove_all(at);
    fs::create_directories(at.parent_path());
    switch (kind) {
      case Kind::pipe:
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
        break;
      case Kind::socket: {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        // A socket's name is short: made at a short name in the same folder, reached through
        // the folder held open, then renamed into place (a rename never crosses file systems).
        const int folder = ::open(at.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const std::string name = ".socket-" + std::to_string(::getpid());
        const std::string made = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(made.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, made.c_str());
        const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(s);
        ::close(folder);
        ASSERT_EQ(bound, 0);
        fs::rename(at.parent_path() / name, at);
        break;
      }
      case Kind::folder:
        fs::create_directory(at);
        break;
      case Kind::link:
        write_text(scratch_ / "elsewhere", "outside the store\n");
        fs::create_symlink(scratch_ / "elsewhere", at);
        break;
      case Kind::dangling_link:
        fs::create_symlink(scratch_ / "nowhere", at);
        break;
    }
  }

  // Every file under the store with its bytes (other entries by their kind), to show a
  // refused run changed nothing.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root())) {
      const auto st = e.symlink_status();
      files[e.path().string()] = fs::is_regular_file(st) ? read_text(e.path()) : std::to_string(int(st.type()));
    }
    return files;
  }

  ScratchFolder scratch_;
};

// The long tables below run once per kind, each kind a test of its own, so that they go side by
// side with the other tests instead of one after another.
class OutsideFaultsOfKind : public OutsideFaults, public ::testing::WithParamInterface<Kind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, OutsideFaultsOfKind, ::testing::ValuesIn(ALL_KINDS),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           switch (info.param) {
                             case Kind::pipe:
                               return std::string("Pipe");
                             case Kind::socket:
                               return std::string("Socket");
                             case Kind::folder:
                               return std::string("Folder");
                             case Kind::link:
                               return std::string("Link");
                             case Kind::dangling_link:
                               return std::string("DanglingLink");
                           }
                           return std::string("Unknown");
                         });

TEST_P(OutsideFaultsOfKind, ALedgerThatIsNotAPlainFileIsRefusedByEveryCommandWithoutWaiting) {
  const std::vector<std::vector<std::string>> commands = {
      {"write", "b.md", "y"},
      {"correct", "a.md", "r", "w"},
      {"remove", "a.md", "--reason", "r"},
      {"sync", "--reason", "r"},
      {"pause", "r"},
      {"verify"},
      {"head"},
      {"root"},
      {"history", "a.md"},
      {"sync"},
      {"check", "a.md"},
      {"prove", "0"},
  };
  const Kind kind = GetParam();
  fs::remove_all(root());
  ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
  plant(root() / "ledger.jsonl", kind);
  const auto before = snapshot();
  const std::string sentence = is_link(kind) ? LEDGER_LINK : LEDGER_NOT_PLAIN;
  for (const auto& words : commands) {
    const std::string label = name_of(kind) + ": " + words[0] + " " + (words.size() > 1 ? words[1] : "");
    FaultRun r = seal(words);
    EXPECT_FALSE(r.hung) << label;
    EXPECT_EQ(r.code, 2) << label;
    EXPECT_EQ(r.err, "refused: " + sentence + "\n") << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(snapshot(), before) << label;
  }
}

TEST_P(OutsideFaultsOfKind, EveryOtherStoreFileOfAnotherKindIsRefusedOrReportedWithoutWaiting) {
  const std::string y = sha256_hex("y");
  struct Row {
    std::string at;  // where the kind is planted, under the store
    std::vector<std::string> words;
    int code;            // for every kind but links
    std::string says;    // in standard error, else standard output
    int link_code = -1;  // for the two links, when they answer otherwise
    std::string link_says{};
  };
  const std::vector<Row> rows = {
      {"notes/a.md",
       {"write", "a.md", "z"},
       2,
       "refused: a.md: the file was removed outside the store",
       2,
       "refused: a.md: notes/a.md is a link; replace it with the file or folder itself"},
      {"notes/a.md",
       {"verify"},
       1,
       "FILE_MISSING: a.md: file is missing, last sealed at row 1",
       1,
       "BAD_PATH: a.md: notes/a.md is a link, so its file is not the note's own; verify did not open it"},
      {"notes/a.md.sealtmp",
       {"write", "a.md", "z"},
       2,
       "refused: a.md: a.md.sealtmp is in the way in notes/, run verify and move it aside by hand"},
      {"versions/" + y,
       {"write", "a.md", "z"},
       2,
       "refused: a.md: versions/" + y + " is there but is not a plain file, so the old version could not be kept"},
      {"versions/" + y + ".versiontmp",
       {"write", "a.md", "z"},
       2,
       "refused: a.md: its old version could not be kept in versions/: " + y + ".versiontmp is in the way"},
      {"folds.jsonl", {"verify"}, 1, "FOLD_UNREADABLE: fold 0: not a readable fold"},
      {"pins/pin-1.json", {"verify", "--against-pins"}, 1, "PIN_UNREADABLE: pin pin-1.json: not a readable pin"},
      // A pipe is refused in the lock's words, the others fail the open with the system's.
      {"ledger.lock", {"write", "a.md", "z"}, 2, (root() / "ledger.lock").string()},
  };
  const Kind kind = GetParam();
  for (const Row& row : rows) {
    const std::string label = row.at + " as " + name_of(kind) + ": " + row.words[0];
    fs::remove_all(root());
    ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
    ASSERT_EQ(seal({"write", "a.md", "y"}).code, 0);  // keeps x in versions/
    plant(root() / row.at, kind);
    FaultRun r = seal(row.words);
    EXPECT_FALSE(r.hung) << label;
    const bool as_link = is_link(kind) && row.link_code >= 0;
    EXPECT_EQ(r.code, as_link ? row.link_code : row.code) << label << "\n" << r.out << r.err;
    EXPECT_NE((r.err + r.out).find(as_link ? row.link_says : row.says), std::string::npos) << label << "\n"
                                                                                           << r.out << r.err;
  }
}

TEST_F(OutsideFaults, QuarantineReceiptsAndTheUsersLockFileOfAnotherKindNeverHoldAWriteUp) {
  for (Kind kind : ALL_KINDS) {
    const std::string label = name_of(kind);
    // A write that must set a leftover aside finds quarantine/ is not a folder.
    if (kind != Kind::folder) {
      fs::remove_all(root());
      ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
      write_text(root() / "notes" / "a.md.sealtmp", "left by a write cut off");
      plant(root() / "quarantine", kind);
      FaultRun r = seal({"write", "a.md", "z"});
      EXPECT_FALSE(r.hung) << label;
      EXPECT_EQ(r.code, 2) << label;
      EXPECT_EQ(r.err,
                "refused: quarantine/ is not a plain folder, so what a cut off write left cannot be set aside; move it "
                "aside by hand\n")
          << label;
    }

    // A receipt file of another kind is read by the first write's namespace decision and
    // passed over.
    fs::remove_all(root());
    plant(scratch_ / "receipts" / "st.1.json", kind);
    FaultRun first = seal({"write", "a.md", "x"}, {}, {"SEAL_RECEIPTS=" + (scratch_ / "receipts").string()});
    EXPECT_FALSE(first.hung) << label;
    EXPECT_EQ(first.code, 0) << label << first.err;

    // The store's lock file in the user's lock folder: never waited on, never taken.
    const fs::path lock = StoreCore(root()).lockfile();
    plant(lock, kind);
    FaultRun locked = seal({"write", "a.md", "z"});
    fs::remove_all(lock);
    EXPECT_FALSE(locked.hung) << label;
    EXPECT_EQ(locked.code, 2) << label;
    if (kind == Kind::pipe)
      EXPECT_EQ(locked.err, "refused: " + lock.string() +
                                " is not a plain file, so the lock cannot be taken on it and nothing is done; move "
                                "it aside by hand\n");
    else
      EXPECT_EQ(locked.err.rfind("refused: cannot open " + lock.string() + ": ", 0), 0u) << label << locked.err;
  }
}

TEST_F(OutsideFaults, AStandardInputThatCannotBeReadOrTextThatIsNotUtf8IsRefusedAndNothingIsWritten) {
  ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
  const auto before = snapshot();
  struct Case {
    std::vector<std::string> words;
    Input input;
    std::string err;
  };
  const std::string folder = "refused: standard input could not be read (Is a directory), so nothing was written\n";
  const std::string closed =
      "refused: standard input could not be read (Bad file descriptor), so nothing was written\n";
  const std::string not_utf8 = "refused: the note's text is not UTF-8, so nothing was written\n";
  const std::vector<Case> cases = {
      {{"write", "d.md"}, {Input::folder, ""}, folder},
      {{"write", "e.md"}, {Input::closed, ""}, closed},
      {{"correct", "a.md", "why"}, {Input::folder, ""}, folder},
      {{"correct", "a.md", "why"}, {Input::closed, ""}, closed},
      {{"write", "t.md", "\xff\xfe\x80 x"}, {}, not_utf8},
      {{"write", "t.md"}, {Input::text, "caf\xe9"}, not_utf8},       // Latin-1, not UTF-8
      {{"write", "t.md"}, {Input::text, "\xed\xa0\x80"}, not_utf8},  // an encoded surrogate
      {{"correct", "a.md", "why", "\xc0\xaf"}, {}, not_utf8},        // an overlong form
  };
  for (const auto& c : cases) {
    FaultRun r = seal(c.words, c.input);
    EXPECT_EQ(r.code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(), before) << c.err;
  }
  // Text from standard input that reads is sealed as ever.
  FaultRun piped = seal({"write", "p.md"}, {Input::text, "caf\xc3\xa9"});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(read_text(root() / "notes" / "p.md"), "caf\xc3\xa9");
}

TEST_F(OutsideFaults, ValuesThatDoNotReadAreUsageErrorsAndNumbersPast64BitsAreAnswered) {
  ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
  FaultRun head = seal({"root"});
  ASSERT_EQ(head.code, 0);
  const std::string root_hex = head.out.substr(head.out.find("\"root\": \"") + 9, 64);
  const std::string zeros(64, '0');
  const std::string verify_usage =
      "usage: seal verify [-h] [--against-pins] [--pins DIR] [--max-pin-age SECONDS] [--cadence SECONDS] [--since "
      "CHECKPOINT] "
      "[--receipts DIR] [--statement FILE] [--witness-key-id KEY_ID] [--witness-export DIR] [--namespace NS] "
      "[--complete] [--complete-to DIR]\n";
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"verify", "--max-pin-age", "soon"},
       2,
       "",
       verify_usage + "seal verify: error: argument --max-pin-age: invalid float value: 'soon'\n"},
      {{"verify", "--cadence", "x"},
       2,
       "",
       verify_usage + "seal verify: error: argument --cadence: invalid int value: 'x'\n"},
      {{"prove", "99999999999999999999"},
       2,
       "",
       "refused: there is no row 99999999999999999999, the ledger has 1 row\n"},
      {{"prove", "-99999999999999999999"},
       2,
       "",
       "refused: there is no row -99999999999999999999, rows count from 0\n"},
      {{"consistent", "99999999999999999999", zeros},
       1,
       "{\"old\": {\"size\": 99999999999999999999, \"root\": \"" + zeros + "\"}, \"new\": {\"size\": 1, \"root\": \"" +
           root_hex +
           "\"}, \"proof\": null}\n"
           "FAIL rewritten after the fact: the earlier head has 99999999999999999999 rows, but the ledger has only 1 "
           "row\n",
       ""},
      {{"consistent", "-99999999999999999999", zeros}, 2, "", "refused: a head's size is 0 or more\n"},
  };
  for (const auto& c : cases) {
    FaultRun r = seal(c.words);
    EXPECT_EQ(r.code, c.code) << c.words[0] << " " << c.words[1];
    EXPECT_EQ(r.out, c.out) << c.words[0] << " " << c.words[1];
    EXPECT_EQ(r.err, c.err) << c.words[0] << " " << c.words[1];
  }
}

TEST_F(OutsideFaults, ANamespaceIsFoundOnlyThroughReceiptsAndStatementsInTheirCanonicalBytes) {
  const TestSigner witness(7);
  const fs::path receipts = scratch_ / "receipts";
  for (Form form : ALL_FORMS) {
    for (bool statement_in_form : {false, true}) {
      const std::string label = form_name(form) + (statement_in_form ? " statement" : " receipt");
      // A ledger from before namespaces were sealed, and the witness's receipt for its head
      // under "ops": believed, it says the store has been witnessed under ops.
      fs::remove_all(root());
      LedgerBuilder ledger(root());
      ledger.note("a.md", "x");
      ledger.save();
      StoreCore store(root());
      const Json receipt = witness.receipt(store_head(store), "ops", 1);
      fs::remove_all(receipts);
      fs::create_directories(receipts);
      write_text(receipts / "ops.1.json", written(receipt, statement_in_form ? Form::canonical : form));
      write_text(receipts / "witness_statement.json",
                 written(witness.statement(), statement_in_form ? form : Form::canonical));

      FaultRun r = seal({"namespace", "dev", "--receipts", receipts.string(), "--witness-key-id", witness.key_id()});
      if (form == Form::canonical) {
        EXPECT_EQ(r.code, 2) << label;
        EXPECT_EQ(r.err,
                  "refused: the store has been witnessed under ops, and 1 pins and receipts are kept under it; sealing "
                  "dev would leave them behind, so give --move to move the store to dev and record the move\n");
      } else {  // nothing believed: the name given is sealed
        EXPECT_EQ(r.code, 0) << label << r.err;
        EXPECT_EQ(r.out.rfind("namespace sealed as dev at chain ", 0), 0u) << label << r.out;
      }
    }
  }
}

}  // namespace
}  // namespace seal::testing

namespace seal::testing {
namespace {

// Text nested depth lists deep, as a hostile file would hold it.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The same object text with its first member given once more in front, with the same value:
// a reader that lets the last value win takes it as the object it was.
std::string repeating_first_key(const std::string& object_text) {
  const Json object = Json::parse(object_text);
  const auto first = object.begin();
  return "{" + Json(first.key()).dump() + ": " + first.value().dump() + ", " + object_text.substr(1);
}

TEST_F(OutsideFaults, JsonNestedDeeplyOrGivingAKeyTwiceIsUnreadableNeverACrash) {
  ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
  const fs::path checkpoint = scratch_ / "cp.json", proof = scratch_ / "proof.json";
  const fs::path pin = root() / "pins" / "pin-1.json";

  // Each file first as a good one that reads, so the refusal below is the repeat's alone.
  FaultRun made = seal({"verify", "--since", checkpoint.string()});
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  const std::string good_checkpoint = read_text(checkpoint);
  FaultRun proved = seal({"prove", "0"});
  ASSERT_EQ(proved.code, 0) << proved.err;
  const std::string good_proof = proved.out.substr(0, proved.out.find('\n') + 1);  // the proof, not the verdict
  write_text(proof, good_proof);
  ASSERT_EQ(seal({"verify-proof", proof.string()}).code, 0);
  const std::string at = Json::parse(read_text(root() / "ledger.jsonl"))["ts"].get<std::string>();
  StoreCore store(root());
  const std::string good_pin = Json{{"at", at},      {"head", store_head(store)}, {"issued_at", at.substr(0, 19) + "Z"},
                                    {"kind", "pin"}, {"namespace", "ops"},        {"v", 1}}
                                   .dump();
  fs::create_directories(pin.parent_path());
  write_text(pin, good_pin);
  FaultRun pinned = seal({"verify", "--against-pins"});
  ASSERT_EQ(pinned.code, 0) << pinned.out << pinned.err;
  fs::remove(pin);

  const std::string unreadable_checkpoint = "unreadable checkpoint";
  struct Case {
    fs::path at;
    std::string bytes;
    std::vector<std::string> words;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {pin, nested(100000), {"verify", "--against-pins"}, 1, "PIN_UNREADABLE: pin pin-1.json: not a readable pin"},
      {pin,
       repeating_first_key(good_pin),
       {"verify", "--against-pins"},
       1,
       "PIN_UNREADABLE: pin pin-1.json: not a readable pin"},
      {checkpoint, nested(100000), {"verify", "--since", checkpoint.string()}, 1, unreadable_checkpoint},
      {checkpoint,
       repeating_first_key(good_checkpoint),
       {"verify", "--since", checkpoint.string()},
       1,
       unreadable_checkpoint},
      {proof, nested(100000), {"verify-proof", proof.string()}, 2, "is not a proof: it is not JSON"},
      {proof, repeating_first_key(good_proof), {"verify-proof", proof.string()}, 2, "is not a proof: it is not JSON"},
  };
  for (const Case& c : cases) {
    const std::string label = c.at.filename().string() + " " + c.bytes.substr(0, 20);
    write_text(c.at, c.bytes);
    const auto before = snapshot();
    FaultRun r = seal(c.words);
    EXPECT_FALSE(r.hung) << label;
    EXPECT_EQ(r.code, c.code) << label << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << label << "\n" << r.out << r.err;
    EXPECT_EQ(snapshot(), before) << label;
    if (c.at == pin) fs::remove(pin);
    if (c.at == checkpoint) write_text(checkpoint, good_checkpoint);
  }
}

// Kills the process it runs in as a note's temporary file is about to take the note's name:
// a write cut off between making the temporary file and the rename.
class KilledAtRename : public FileWatch {
 public:
  void changing(int) override {}
  void synced(int) override {}
  void folder_synced(const std::filesystem::path&) override {}
  void renaming(const std::filesystem::path& from, const std::filesystem::path&) override {
    if (from.string().ends_with(".sealtmp")) ::kill(::getpid(), SIGKILL);
  }
};

TEST_F(OutsideFaults, AWriteKilledBeforeItsRenameLeavesATemporaryFileWhoseListingLeadsToAPassingVerify) {
  const std::string hint =
      "NO_ROW: a.md.sealtmp: file has no row in the ledger, but it is a.md's temporary file, left by a write that was "
      "cut off: the next write of a.md moves it into quarantine/, or move it aside by hand";
  for (const bool by_hand : {false, true}) {
    fs::remove_all(root());
    ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KilledAtRename killed;
      watch_files(&killed);
      std::istringstream in;
      std::ostringstream out, err;
      cli::run_seal({"--root", root().string(), "write", "a.md", "y"}, in, out, err);
      ::_exit(0);  // not reached when the write came to its rename
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(read_text(root() / "notes" / "a.md.sealtmp"), "y");

    // verify names the leftover as any other file with no row; sync's listing says what to do.
    FaultRun verify = seal({"verify"});
    EXPECT_EQ(verify.code, 1);
    EXPECT_NE(verify.out.find("NO_ROW: a.md.sealtmp: "), std::string::npos) << verify.out;
    FaultRun listing = seal({"sync"});
    EXPECT_NE(listing.out.find(hint + "\n"), std::string::npos) << listing.out << listing.err;
    FaultRun synced = seal({"sync", "--reason", "r"});
    EXPECT_EQ(synced.code, 2) << synced.out << synced.err;

    // Followed either way, the store verifies.
    if (by_hand) {
      fs::rename(root() / "notes" / "a.md.sealtmp", scratch_ / "aside");
    } else {
      FaultRun again = seal({"write", "a.md", "y"});
      ASSERT_EQ(again.code, 0) << again.err;
      EXPECT_FALSE(fs::exists(root() / "notes" / "a.md.sealtmp"));
    }
    FaultRun after = seal({"verify"});
    EXPECT_EQ(after.code, 0) << after.out << after.err;
  }
}

TEST_F(OutsideFaults, AStoreFileOfOneEndlessLineIsPassedOverWithoutBeingKept) {
  ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
  const fs::path decisions = scratch_ / "decisions", checkpoint = scratch_ / "cp.json";
  fs::create_directories(decisions);
  // 24 MiB with no line feed, far past the longest line any of these files holds (1 MiB); a
  // reader that kept the line would take that much memory more than a run over a short file.
  const std::string endless(24u << 20, 'x');
  constexpr long MORE_AT_MOST_KB = 12 * 1024;
  const fs::path ledger = root() / "ledger.jsonl";
  const std::string rows = read_text(ledger);
  struct Case {
    fs::path at;
    std::vector<std::string> words;
    int code;
    std::string says;
    std::string before = "", after = "";  // the file's bytes around the endless line
  };
  const std::vector<Case> cases = {
      {ledger,
       {"write", "b.md", "y"},
       2,
       "refused: the ledger's last line has no line ending and is longer than any row the store writes, run verify",
       rows},
      {ledger, {"verify"}, 1, "ROW_UNREADABLE: row 1: not a readable row", rows, "\n"},
      {root() / "folds.jsonl", {"verify"}, 1, "FOLD_UNREADABLE: fold 0: not a readable fold"},
      {decisions / "decisions.jsonl",
       {"decisions", "verify", "--decisions", decisions.string()},
       1,
       "decision row 1: not a row: 'xxxxxxxx"},
      {root() / "pins" / "pin-1.json",
       {"verify", "--against-pins"},
       1,
       "PIN_UNREADABLE: pin pin-1.json: not a readable pin"},
  };
  for (const Case& c : cases) {
    const std::string label = c.at.filename().string();
    fs::create_directories(c.at.parent_path());
    write_text(c.at, c.before + endless + c.after);
    const auto before = snapshot();
    // A run over a short line in its place, from a test process of the same size: a started
    // process's peak counts the memory of the one that started it.
    // The store is put back as it was after that run, which may have written.
    fs::rename(c.at, scratch_ / "endless");
    write_text(c.at, c.before + "x" + c.after);
    fs::copy(root(), scratch_ / "kept", fs::copy_options::recursive);
    const FaultRun short_file = seal(c.words);
    fs::remove_all(root());
    fs::copy(scratch_ / "kept", root(), fs::copy_options::recursive);
    fs::remove_all(scratch_ / "kept");
    fs::rename(scratch_ / "endless", c.at);
    const FaultRun r = seal(c.words);
    EXPECT_FALSE(r.hung) << label;
    EXPECT_EQ(r.code, c.code) << label << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << label << "\n" << r.out << r.err;
    EXPECT_LT(r.peak_kb - short_file.peak_kb, MORE_AT_MOST_KB) << label;
    EXPECT_TRUE(snapshot() == before) << label;  // not printed: the endless line
    if (c.at == ledger)
      write_text(ledger, rows);
    else
      fs::remove(c.at);
  }

  // A checkpoint is refused at its cap, read no further.
  write_text(checkpoint, std::string(MAX_CHECKPOINT_BYTES + 1, 'x'));
  const FaultRun r = seal({"verify", "--since", checkpoint.string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("it is longer than 33554432 bytes, more than any checkpoint"), std::string::npos) << r.out;
}

// A ledger whose last line, ended by a line feed, is far longer than any row: every command
// that reads the ledger answers as it does over a short unreadable line in its place, and
// holds no copy of the long line, so it takes no more memory than that run.
struct LongLastLineCase {
  const char* name;
  bool runner;  // run by seal-runner instead of seal
  std::vector<std::string> words;
  int code;
  std::string says;
  bool decisions = false;  // a gate's decision log made before the line is added
};

const std::string LAST_LINE_TOO_LONG =
    "refused: the ledger's last line is longer than 1048576 bytes, so it is not a row the store wrote, run verify";

void PrintTo(const LongLastLineCase& c, std::ostream* out) { *out << c.name; }

class OutsideFaultsLongLastLine : public OutsideFaults, public ::testing::WithParamInterface<LongLastLineCase> {};

// Folders the words name, inside the test's scratch folder.
const std::string PINS = "@pins", DECISIONS = "@decisions", OUT = "@out";

INSTANTIATE_TEST_SUITE_P(
    Commands, OutsideFaultsLongLastLine,
    ::testing::Values(
        LongLastLineCase{"Write", false, {"write", "b.md", "y"}, 2, LAST_LINE_TOO_LONG},
        LongLastLineCase{"Correct", false, {"correct", "a.md", "r", "w"}, 2, LAST_LINE_TOO_LONG},
        LongLastLineCase{
            "Witnesses", false, {"witnesses", "--key", std::string(64, '0'), "--k", "1"}, 2, LAST_LINE_TOO_LONG},
        LongLastLineCase{"Pause", false, {"pause", "r"}, 2, LAST_LINE_TOO_LONG},
        LongLastLineCase{"Namespace", false, {"namespace", "demo"}, 2, "refused: the store sealed its namespace as st"},
        LongLastLineCase{"Remove", false, {"remove", "a.md", "--reason", "r"}, 2, LAST_LINE_TOO_LONG},
        LongLastLineCase{"Sync", false, {"sync", "--reason", "r"}, 0, "OK nothing changed outside the store"},
        LongLastLineCase{"Verify", false, {"verify"}, 1, "ROW_UNREADABLE: row 1: not a readable row"},
        LongLastLineCase{"Check", false, {"check", "a.md"}, 1, "ROW_UNREADABLE: row 1: not a readable row"},
        LongLastLineCase{"History", false, {"history", "a.md"}, 0, "row 0, "},
        LongLastLineCase{"Head", false, {"head"}, 2, LAST_LINE_TOO_LONG},
        LongLastLineCase{"Root", false, {"root"}, 0, "\"size\": 2"},
        LongLastLineCase{"Prove", false, {"prove", "0"}, 0, "\"index\": 0"},
        LongLastLineCase{"Export", false, {"export", "--out", OUT}, 2, "the ledger's last row gives no head"},
        LongLastLineCase{"Stamp", false, {"stamp", "a.md"}, 2, "verify found 1 problem"},
        LongLastLineCase{"Moment", false, {"moment", "--out", OUT, "words"}, 2, LAST_LINE_TOO_LONG},
        LongLastLineCase{"Packet", false, {"packet", "--out", OUT, "a.md"}, 2, "verify found 1 problem"},
        LongLastLineCase{
            "Gate", false, {"gate", "--pins", PINS, "--decisions", DECISIONS, "--allow-empty"}, 2, "REFUSE"},
        LongLastLineCase{"DecisionsVerify",
                         false,
                         {"decisions", "verify", "--decisions", DECISIONS, "--against-ledger"},
                         1,
                         "decisions: 1 row",
                         true},
        LongLastLineCase{"RunnerFold", true, {"fold"}, 0, "folded "},
        LongLastLineCase{"RunnerRound", true, {"--pins", PINS, "run", "--once"}, 2, LAST_LINE_TOO_LONG}),
    [](const ::testing::TestParamInfo<LongLastLineCase>& info) { return std::string(info.param.name); });

TEST_P(OutsideFaultsLongLastLine, IsAnsweredWithoutHoldingTheLine) {
  const LongLastLineCase& c = GetParam();
  ASSERT_EQ(seal({"write", "a.md", "x"}).code, 0);
  fs::create_directories(scratch_ / "decisions");
  if (c.decisions) {
    ASSERT_EQ(seal({"gate", "--pins", (scratch_ / "pins").string(), "--decisions", (scratch_ / "decisions").string(),
                    "--allow-empty"})
                  .code,
              2);
  }
  std::vector<std::string> words;
  for (const std::string& w : c.words)
    words.push_back(w == PINS        ? (scratch_ / "pins").string()
                    : w == DECISIONS ? (scratch_ / "decisions").string()
                    : w == OUT       ? (scratch_ / "out.zip").string()
                                     : w);
  // The sanitizer's quarantine keeps freed memory from use again for a while; kept small, a
  // run's peak is what it holds at once, as in a build without it.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> env = {"ASAN_OPTIONS=" + std::string(options ? options : "") +
                                        ":quarantine_size_mb=4"};
  // A run reads the whole file at least once, which an unoptimised, sanitized build under a
  // loaded machine does slowly; only a run that never ends counts as hung.
  const auto go = [&] {
    return run(c.runner ? SEAL_RUNNER_PROGRAM : SEAL_PROGRAM, words, {}, env, std::chrono::seconds(240));
  };

  // First over a short line that is no row either, from a test process of the same size (a
  // started process's peak counts the memory of the one that started it); then everything the
  // run made or changed is put back.
  const fs::path ledger = root() / "ledger.jsonl";
  const std::string rows = read_text(ledger);
  fs::copy(root(), scratch_ / "kept", fs::copy_options::recursive);
  fs::copy(scratch_ / "decisions", scratch_ / "kept-decisions", fs::copy_options::recursive);
  write_text(ledger, rows + "{x}\n");
  const FaultRun short_line = go();
  fs::remove_all(root());
  fs::rename(scratch_ / "kept", root());
  fs::remove_all(scratch_ / "decisions");
  fs::remove_all(scratch_ / "pins");
  fs::remove_all(scratch_ / "out.zip");
  fs::rename(scratch_ / "kept-decisions", scratch_ / "decisions");

  // 96 MiB of nothing between the braces, kept as a hole in the file: no disk is used.
  constexpr std::uintmax_t LONG = 96u << 20;
  write_text(ledger, rows + "{");
  fs::resize_file(ledger, fs::file_size(ledger) + LONG);
  std::ofstream(ledger, std::ios::app | std::ios::binary) << "}\n";
  const FaultRun long_line = go();
  EXPECT_FALSE(long_line.hung);
  EXPECT_EQ(short_line.code, c.code) << short_line.out << short_line.err;
  EXPECT_EQ(long_line.code, c.code) << long_line.out << long_line.err;
  EXPECT_NE((long_line.out + long_line.err).find(c.says), std::string::npos) << long_line.out << long_line.err;
  // The pieces a read of a large file takes, and none of them the line's size.
  constexpr long MORE_AT_MOST_KB = 40 * 1024;
  EXPECT_LT(long_line.peak_kb - short_line.peak_kb, MORE_AT_MOST_KB)
      << "over a short line: " << short_line.peak_kb << " kB, over the long one: " << long_line.peak_kb << " kB";
}

}  // namespace
}  // namespace seal::testing
