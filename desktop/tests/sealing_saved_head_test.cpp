/*
 * Runs save_head, read_head and ledger_link_problem against real files, links, pipes and a second
 * process in the fixture's engine folder. A read ends in one of three ways: a head, nullopt for no
 * head, or an Error whose text is compared. ledger_link_problem returns its sentence instead of
 * throwing it. The tests put each odd thing in place by hand and take it away before the next, so
 * the order of steps within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;

// Sixteen hex digits four times over: 64 lowercase characters, the only form in which a root is
// accepted.
const std::string ROOT_HEX = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class SavedHeadTest : public EngineFolderTest {
 protected:
  // Turns the throw into text that can be compared. A read that returns, with a head or with none,
  // gives "(no refusal)", which matches no expected refusal, so a refusal that fails to come shows
  // up as a failed comparison.
  std::string refusal_of_read() {
    try {
      read_head(engine());
    } catch (const Error& e) {
      return e.what();
    }
    return "(no refusal)";
  }
};

TEST_F(SavedHeadTest, TheFilesBytesAreExact) {
  // python3: json.dumps({"v": 1, "size": 12, "root": r}) + "\n"
  EXPECT_EQ(
      head_file_text(seal::Head(12, ROOT_HEX)),
      "{\"v\": 1, \"size\": 12, \"root\": \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"}\n");
  save_head(engine(), seal::Head(12, ROOT_HEX));
  // The literal above pins head_file_text, so comparing the file with that function pins the bytes
  // on disk as well.
  EXPECT_EQ(read_at(root / "seal_head.json"), head_file_text(seal::Head(12, ROOT_HEX)));
  EXPECT_EQ(read_head(engine()), seal::Head(12, ROOT_HEX));
  // The mask keeps only the read, write and execute bits, which must be exactly 0644.
  EXPECT_EQ(fs::status(root / "seal_head.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(fs::exists(root / "seal_head.json.tmp"));
}

TEST_F(SavedHeadTest, WhatReadsAsAHeadAndWhatIsRefused) {
  // An empty refusal means the read must return head, where nullopt stands for no head. With a
  // refusal set, the read must throw and head is not looked at.
  struct Case {
    const char* name;
    std::string text;
    std::optional<seal::Head> head;
    std::string refusal;
  };
  // JSON true does not pass for the number 1, neither as v nor as size. An array has no field v at
  // all, so it gets the same refusal as a wrong version.
  const std::vector<Case> cases = {
      {"a head", "{\"v\": 1, \"size\": 3, \"root\": \"" + ROOT_HEX + "\"}\n", seal::Head(3, ROOT_HEX), ""},
      {"other keys ignored", "{\"root\": \"" + ROOT_HEX + "\", \"size\": 3, \"v\": 1, \"x\": [1]}",
       seal::Head(3, ROOT_HEX), ""},
      {"size 0 is no head", "{\"v\": 1, \"size\": 0, \"root\": \"" + ROOT_HEX + "\"}\n", std::nullopt, ""},
      {"v 2", "{\"v\": 2, \"size\": 3, \"root\": \"" + ROOT_HEX + "\"}\n", std::nullopt,
       "seal_head.json: field v is not 1"},
      {"v true", "{\"v\": true, \"size\": 3, \"root\": \"" + ROOT_HEX + "\"}\n", std::nullopt,
       "seal_head.json: field v is not 1"},
      {"not an object", "[1, 3]", std::nullopt, "seal_head.json: field v is not 1"},
      {"size true", "{\"v\": 1, \"size\": true, \"root\": \"" + ROOT_HEX + "\"}\n", std::nullopt,
       "seal_head.json: a head's size is a whole number, 0 or more: true"},
      {"negative size", "{\"v\": 1, \"size\": -1, \"root\": \"" + ROOT_HEX + "\"}\n", std::nullopt,
       "seal_head.json: a head's size is a whole number, 0 or more: -1"},
      {"upper-case root", "{\"v\": 1, \"size\": 1, \"root\": \"" + std::string(64, 'A') + "\"}\n", std::nullopt,
       "seal_head.json: a head's root is 64 lowercase hex characters: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("seal_head.json", c.text);
    if (c.refusal.empty()) {
      EXPECT_EQ(read_head(engine()), c.head);
    } else {
      // Only the start is compared, because the expected text of the upper-case case stops at its
      // colon.
      EXPECT_THAT(refusal_of_read(), ::testing::StartsWith(c.refusal));
    }
  }
  // Cut off in the middle of a key, as a half-written file would be.
  put("seal_head.json", "{\"v\": 1, \"size\": 3, \"ro");
  EXPECT_THAT(refusal_of_read(), ::testing::StartsWith("seal_head.json is not readable JSON: "));
  // The byte 0xff never occurs in valid UTF-8, so the text is refused as unreadable although its
  // braces and quotes are complete.
  put("seal_head.json", "{\"v\": 1, \"size\": 3, \"root\": \"\xff\"}");
  EXPECT_THAT(refusal_of_read(), ::testing::StartsWith("seal_head.json is not readable JSON: "));
}

TEST_F(SavedHeadTest, NoFileOrADanglingLinkIsNoHead) {
  EXPECT_EQ(read_head(engine()), std::nullopt);
  // The link itself exists but its target does not, and that must read the same as no file.
  fs::create_symlink(root / "nowhere.json", root / "seal_head.json");
  EXPECT_EQ(read_head(engine()), std::nullopt);
}

TEST_F(SavedHeadTest, ALinkToARealHeadOrASecondNameIsRefused) {
  put("real.json", head_file_text(seal::Head(3, ROOT_HEX)));
  // The target holds a good head, so following the link would return size 3 instead of a refusal.
  fs::create_symlink(root / "real.json", root / "seal_head.json");
  EXPECT_EQ(refusal_of_read(), HEAD_IS_REDIRECT);
  fs::remove(root / "seal_head.json");
  // Both names are now equal entries for one regular file; its type looks ordinary and only its
  // link count of 2 gives it away.
  fs::create_hard_link(root / "real.json", root / "seal_head.json");
  EXPECT_EQ(refusal_of_read(),
            "seal_head.json has another name somewhere else (a hard link), so it may not be this record's own head; "
            "remove the other name that shares this file, or copy the file to a new name and then rename the copy "
            "over the original, then check again");
  fs::remove(root / "seal_head.json");
  fs::create_directory(root / "seal_head.json");
  EXPECT_EQ(refusal_of_read(), HEAD_NOT_PLAIN);
  fs::remove(root / "seal_head.json");
  // An ordinary blocking open of a pipe with no writer would wait forever, so this also shows that
  // the read comes back.
  pipe_at("seal_head.json");
  EXPECT_EQ(refusal_of_read(), HEAD_NOT_PLAIN);
}

TEST_F(SavedHeadTest, SavingOverWhatStandsAtTheTemporaryName) {
  save_head(engine(), seal::Head(1, ROOT_HEX));
  const std::string before = read_at(root / "seal_head.json");
  for (const char* what : {"folder", "link", "dangling link", "pipe"}) {
    SCOPED_TRACE(what);
    const fs::path tmp = root / "seal_head.json.tmp";
    if (std::string(what) == "folder") fs::create_directory(tmp);
    // This link leads to the saved head itself: a save that wrote through it would change the very
    // bytes compared with before.
    if (std::string(what) == "link") fs::create_symlink(root / "seal_head.json", tmp);
    if (std::string(what) == "dangling link") fs::create_symlink(root / "nowhere", tmp);
    if (std::string(what) == "pipe") pipe_at("seal_head.json.tmp");
    try {
      // Size 2 differs from the saved size 1, so a save that went through would show in the bytes.
      save_head(engine(), seal::Head(2, ROOT_HEX));
      ADD_FAILURE() << "saved";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), HEAD_TMP_IN_THE_WAY);
    }
    EXPECT_EQ(read_at(root / "seal_head.json"), before);
    // Removes the link and not its target, so the saved head outlasts the round.
    fs::remove(tmp);
  }
  // A plain leftover, even one with a second name, is removed and the head saved; the other
  // name keeps its bytes.
  put("seal_head.json.tmp", "left over");
  fs::create_hard_link(root / "seal_head.json.tmp", root / "other-name");
  save_head(engine(), seal::Head(2, ROOT_HEX));
  EXPECT_EQ(read_head(engine()), seal::Head(2, ROOT_HEX));
  // Writing into the leftover in place would have changed these bytes too, since both names share
  // one file.
  EXPECT_EQ(read_at(root / "other-name"), "left over");
  EXPECT_FALSE(fs::exists(root / "seal_head.json.tmp"));
}

TEST_F(SavedHeadTest, AReaderRacingAWriterProcessNeverSeesATornHead) {
  // Saved before the fork, so even the first read must find a head.
  save_head(engine(), seal::Head(1, ROOT_HEX));
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  // The child leaves through _exit, so the fixture's cleanup does not run a second time on the
  // shared folder.
  if (writer == 0) {
    // Sizes go round from 1 to 7: i = 6 gives 7 and i = 7 gives 1 again. The reader's bounds below
    // rest on this.
    for (int i = 0; i < 600; ++i) save_head(engine(), seal::Head(1 + i % 7, ROOT_HEX));
    ::_exit(0);
  }
  int heads = 0;
  for (int i = 0; i < 3000; ++i) {
    try {
      std::optional<seal::Head> head = read_head(engine());
      // No head here would mean that the name was missing for a moment during a replace.
      ASSERT_TRUE(head);
      EXPECT_GE(head->size(), 1);
      EXPECT_LE(head->size(), 7);
      ++heads;
    } catch (const Error& e) {
      // The only refusal a replace may cause.
      EXPECT_EQ(std::string(e.what()), HEAD_KEPT_CHANGING);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Without this, a run in which every read was refused would pass.
  EXPECT_GT(heads, 0);
}

TEST_F(SavedHeadTest, LedgerLinkProblems) {
  EXPECT_EQ(ledger_link_problem(engine()), std::nullopt);  // no sealed/ at all
  put("sealed", "a file where the store belongs");
  // A plain file in the folder's place is not a link, and links are what this check answers for.
  EXPECT_EQ(ledger_link_problem(engine()), std::nullopt);
  fs::remove(root / "sealed");
  put("elsewhere/ledger.jsonl", "");
  fs::create_directory_symlink(root / "elsewhere", root / "sealed");
  EXPECT_EQ(ledger_link_problem(engine()),
            "sealed/ is a link or a junction, so the record may be kept outside the sealed store, and nothing is read "
            "or sealed through it; restore the sealed folder from your backup, or ask for help from the Help page");
  fs::remove(root / "sealed");
  fs::create_directory(root / "sealed");
  EXPECT_EQ(ledger_link_problem(engine()), std::nullopt);
  fs::create_symlink(root / "elsewhere/ledger.jsonl", root / "sealed/ledger.jsonl");
  EXPECT_EQ(ledger_link_problem(engine()),
            "sealed/ledger.jsonl is a link or a junction, so the record may be kept outside the sealed store, and "
            "nothing is read or sealed through it; restore the sealed folder from your backup, or ask for help from "
            "the Help page");
  // Only the link goes; the file in elsewhere stays, and the hard link below needs it.
  fs::remove(root / "sealed/ledger.jsonl");
  fs::create_hard_link(root / "elsewhere/ledger.jsonl", root / "sealed/ledger.jsonl");
  // No problem becomes an empty string, which fails the match instead of reading an empty
  // optional.
  EXPECT_THAT(ledger_link_problem(engine()).value_or(""),
              ::testing::StartsWith("sealed/ledger.jsonl has another name somewhere else (a hard link), so the record "
                                    "may be kept outside the sealed store, and nothing is read or sealed through it; "
                                    "remove the other name"));
  fs::remove(root / "sealed/ledger.jsonl");
  fs::create_directory(root / "sealed/ledger.jsonl");
  // A folder is no second name, though its link count is commonly above one.
  EXPECT_EQ(ledger_link_problem(engine()), std::nullopt);
}

}  // namespace
}  // namespace desktop
