// The notes folder commands run from outside, through the built seal program, the way a
// person runs them over a folder an agent writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "scratch_folder.h"
#include "seal_run.h"

// Starts the built seal program as a child process and checks its exit code, its output and the
// notes folder it leaves. Standard input, output and error go through three files in the scratch
// folder, and the output is read back once the child has ended. Between commands the tests change
// notes with agent_writes, which adds no row, to see the program list the change, refuse to write
// over it and seal it once a reason is given. Chain values are replaced by without_chains so that
// whole lines can be compared.
extern char** environ;

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

class SealedCli : public ::testing::Test {
 protected:
  // Runs the seal program with the words and standard input; its exit code and output.
  Ran seal(std::vector<std::string> words, const std::string& input = "") {
    // These files lie beside the store, so sync does not find them as notes. The next run
    // overwrites them, which is why the result holds their text and not their paths.
    const fs::path in = scratch_ / "in", out = scratch_ / "out", err = scratch_ / "err";
    write_text(in, input);
    std::vector<std::string> argv_text = {SEAL_PROGRAM, "--root", root().string()};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    // posix_spawn wants char pointers with a null one at the end. They point into the strings of
    // argv_text, so that vector must not change from here until the child is started.
    std::vector<char*> argv;
    for (auto& w : argv_text) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // O_TRUNC empties what the run before left; without it a shorter output would keep the tail of
    // a longer one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    // The result is the error number itself, 0 when the child was started. The program path is
    // used as given, with no search of PATH.
    int rc = posix_spawn(&pid, SEAL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {-1, "", "cannot start"};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, as a failed start does, so a crash
    // cannot pass for an expected 0, 1 or 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
  }
  fs::path root() const { return scratch_.path() / "store"; }
  fs::path notes() const { return root() / "notes"; }
  void agent_writes(const std::string& rel, const std::string& text) {
    fs::create_directories((notes() / rel).parent_path());
    write_text(notes() / rel, text);
  }
  // Every line of the output with the 32 hex characters after "chain " taken out.
  static std::string without_chains(std::string text) {
    // "chain " is 6 characters long, so the value starts at at + 6, and the next search goes on
    // from the C put in its place.
    for (std::size_t at = text.find("chain "); at != std::string::npos; at = text.find("chain ", at + 6))
      text.replace(at + 6, 32, "C");
    return text;
  }

  ScratchFolder scratch_;
};

TEST_F(SealedCli, AdoptAFolderAnAgentWritesThenSyncCorrectAndRemove) {
  agent_writes("a.md", "first");
  agent_writes("sub/b.md", "second");
  Ran adopted = seal({"adopt", "--notes", notes().string(), "--namespace", "team"});
  EXPECT_EQ(adopted.code, 0) << adopted.err;
  EXPECT_EQ(without_chains(adopted.out), "adopted a.md chain C\nadopted sub/b.md chain C\nOK 2 files adopted\n");

  agent_writes("a.md", "edited behind the store");
  Ran listed = seal({"sync"});
  EXPECT_EQ(listed.code, 1);
  EXPECT_EQ(listed.out,
            "FILE_CHANGED: a.md: file does not match its last row (0)\nFAIL 1 file changed outside the store\n");
  Ran refused = seal({"write", "a.md", "mine"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(
      refused.err,
      "refused: a.md: the file was changed outside the store, run sync to seal that change with a reason first\n");

  // Here --root comes a second time, after the command, while the helper already gave it before
  // the command; the option is taken in both places.
  Ran synced = seal({"sync", "--reason", "the agent rewrote it", "--root", root().string()});
  EXPECT_EQ(synced.code, 0) << synced.err;
  EXPECT_EQ(without_chains(synced.out), "corrected a.md chain C\nOK 1 file sealed with the reason given\n");

  Ran corrected = seal({"correct", "sub/b.md", "typo"}, "second, fixed");
  EXPECT_EQ(without_chains(corrected.out), "corrected sub/b.md chain C\n");
  EXPECT_EQ(read_text(notes() / "sub/b.md"), "second, fixed");
  Ran written = seal({"write", "c.md"}, "from standard input");
  EXPECT_EQ(without_chains(written.out), "sealed c.md chain C\n");
  // The text now comes as a word and not through standard input, and still counts as the same
  // text, so no row is added.
  EXPECT_EQ(seal({"write", "c.md", "from standard input"}).out, "unchanged c.md, nothing written\n");
  Ran removed = seal({"remove", "c.md", "--reason", "done with it"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(without_chains(removed.out), "removed c.md chain C\n");
  EXPECT_FALSE(fs::exists(notes() / "c.md"));

  Ran clean = seal({"sync"});
  EXPECT_EQ(clean.code, 0);
  EXPECT_EQ(clean.out, "OK nothing changed outside the store\n");
  Ran json = seal({"sync", "--json"});
  EXPECT_NE(json.out.find("\"verdict\": \"OK\""), std::string::npos) << json.out;

  // What the adapter sealed, and the edit sealed after the fact, verify as one clean record.
  Ran verified = seal({"verify"});
  EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
  EXPECT_EQ(verified.out, "OK 0 problems\n");
}

TEST_F(SealedCli, PausedWritesSayUnsealedAndAControlCharacterInAPathNeverReachesTheTerminal) {
  ASSERT_EQ(seal({"adopt", "--notes", notes().string(), "--namespace", "team"}).code, 2);  // no notes folder yet
  fs::create_directories(notes());
  ASSERT_EQ(seal({"adopt", "--notes", notes().string(), "--namespace", "team"}).out, "OK 0 files adopted\n");
  ASSERT_EQ(seal({"pause", "moving"}).code, 0);
  Ran paused = seal({"write", "p.md", "x"});
  EXPECT_EQ(without_chains(paused.out), "sealed p.md chain C (unsealed, store is paused)\n");
  ASSERT_EQ(seal({"resume"}).code, 0);

  // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
  // \x9b31 would be read as one escape.
  const std::string csi =
      "x\xc2\x9b"
      "31m.md";  // U+009B, the one-character escape of some terminals
  Ran odd = seal({"write", csi, "y"});
  EXPECT_EQ(odd.code, 0) << odd.err;
  EXPECT_EQ(odd.out.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(without_chains(odd.out), "sealed 'x\\x9b31m.md' chain C\n");
  agent_writes(csi, "changed");
  Ran listed = seal({"sync"});
  EXPECT_EQ(listed.out.find("\xc2\x9b"), std::string::npos);
  // The folder named is the parent of the store and not its notes folder, so adopt refuses it even
  // though it exists and a reason is given.
  Ran wrong_folder = seal({"adopt", "--notes", scratch_.path().string(), "--reason", "r"});
  EXPECT_EQ(wrong_folder.code, 2);
  EXPECT_EQ(wrong_folder.err,
            "refused: the notes folder must be " + notes().string() + ", not " + scratch_.path().string() +
                "; move the folder there once, since the seal never records a folder anywhere else\n");
}

}  // namespace
}  // namespace seal::testing
