/*
 * Drives a store through writes, pauses, heartbeats, corrections and refusals on a clock the tests
 * move by hand, and compares the returned rows with what lies on disk. A write touches three
 * places: the note under notes/, the replaced bytes under versions/, and one more row in
 * ledger.jsonl whose prev is the chain of the row before. Refusals are compared by their whole
 * text, and many are followed by a check that ledger or notes are as they were. Tests that damage
 * the store do so directly on its files, between calls.
 */
#include <unistd.h>

#include "seal/core/sha256.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/ledger/text_form.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(StoreTest, FirstWriteMakesTheStoreAndSealsTheFolderNamespace) {
  Row row = store().write("a/note.md", "hello");
  struct stat st;
  ASSERT_EQ(::stat(store_root().c_str(), &st), 0);
  // The mask keeps only the permission bits: the new store folder is open to its owner and nobody
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_text(store_root() / "notes/a/note.md"), "hello");
  EXPECT_EQ(row["seq"], 0);
  EXPECT_EQ(row["prev"], GENESIS);
  EXPECT_EQ(row["namespace"], "store");
  EXPECT_EQ(row["namespace_by"], "folder");
  EXPECT_EQ(row["sha256"], sha256_hex("hello"));
  EXPECT_EQ(row["size"], 5);
  EXPECT_EQ(row["ts"], "2026-10-17T09:00:00.000000Z");
  EXPECT_FALSE(row.contains("kind"));
  // The ledger is exactly the canonical text of the returned row and one line ending, so the
  // caller gets what was sealed.
  EXPECT_EQ(ledger_text(), canonical(row) + "\n");
  // The second row seals no namespace again.
  Row second = store().write("b.md", "x");
  EXPECT_FALSE(second.contains("namespace"));
  EXPECT_EQ(second["prev"], row["chain"]);
  // A fresh object over the same store finds the namespace in the ledger.
  StoreCore again(store_root(), [this] { return now_; });
  EXPECT_FALSE(again.write("c.md", "y").contains("namespace"));
  expect_intact_chain();
}

// Writing the same bytes again adds a row but keeps no version, since nothing is lost. Only the
// third write replaces something, and "one" is then kept under its own sha256. That makes three
// rows and one version.
TEST_F(StoreTest, KeepsTheBytesAWriteReplaces) {
  store().write("n.md", "one");
  store().write("n.md", "one");
  EXPECT_FALSE(std::filesystem::exists(store_root() / "versions"));
  store().write("n.md", "two");
  EXPECT_EQ(read_text(store_root() / "versions" / sha256_hex("one")), "one");
  EXPECT_EQ(read_text(store_root() / "notes/n.md"), "two");
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(StoreTest, PauseResumeAndUnsealedWrites) {
  store().write("n.md", "one");
  EXPECT_EQ(refusal([&] { store().resume(); }), "not paused");
  // A reason made only of spaces and tabs counts as none.
  EXPECT_EQ(refusal([&] { store().pause(" \t"); }), "a pause needs a reason");
  Row pause = store().pause("moving house");
  EXPECT_FALSE(pause.contains("unsealed"));
  EXPECT_EQ(refusal([&] { store().pause("again"); }), "already paused");
  // A write during a pause still goes through and gets a row, marked unsealed; the mark is gone
  // again after the resume.
  EXPECT_EQ(store().write("n.md", "two")["unsealed"], true);
  EXPECT_TRUE(store().paused());
  // An empty reason is accepted for a resume, unlike for a pause, and the field is then left out
  // of the row.
  Row resume = store().resume(std::string(""));
  EXPECT_FALSE(resume.contains("reason"));
  EXPECT_FALSE(store().write("n.md", "three").contains("unsealed"));
  expect_intact_chain();
}

// The namespace goes into row 0 whatever its kind, here a pause, and the resume that follows does
// not repeat it.
TEST_F(StoreTest, FirstRowOfAnyKindSealsTheNamespace) {
  Row pause = store().pause("first");
  EXPECT_EQ(pause["namespace"], "store");
  EXPECT_FALSE(store().resume(std::string("done")).contains("namespace"));
}

TEST_F(StoreTest, GivenNamespaceAndPinsThatContradictIt) {
  store().set_namespace_given("ops");
  EXPECT_EQ(store().write("n.md", "x")["namespace_by"], "given");

  StoreCore other(scratch_.path() / "other", [this] { return now_; });
  std::filesystem::create_directories(scratch_.path() / "other/pins");
  // A pin that names dev is the evidence that the store was witnessed under that name, though its
  // ledger is still empty. The given name ops contradicts it, so the write is refused before the
  // note is made.
  write_text(scratch_.path() / "other/pins/pin-1.json", R"({"namespace":"dev"})");
  other.set_namespace_given("ops");
  EXPECT_EQ(refusal([&] { other.write("n.md", "x"); }),
            "the store has been witnessed under dev, not ops; seal namespace ops --move moves it and records the move");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "other/notes/n.md"));
  // The capital letter breaks the naming rule, and this is reported ahead of the conflict with the
  // pin.
  other.set_namespace_given("Bad");
  EXPECT_EQ(refusal([&] { other.write("n.md", "x"); }),
            "the namespace 'Bad' must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, "
            "starting with a letter or digit");
  // Without a given name, pins of another namespace prove nothing for an empty ledger.
  other.set_namespace_given(std::nullopt);
  EXPECT_EQ(other.write("n.md", "x")["namespace_by"], "folder");
}

// Letters are made small, a space becomes a hyphen, and hyphens or underscores at the front are
// dropped. If nothing is left the name is "store", and 70 letters are cut to 64. The two UTF-8
// bytes of the accented letter give one hyphen, which stays at the end, and a closing slash is not
// part of the name.
TEST(FolderNamespace, MadeFromTheFolderName) {
  EXPECT_EQ(folder_namespace("/x/My Store"), "my-store");
  EXPECT_EQ(folder_namespace("/x/--Ab"), "ab");
  EXPECT_EQ(folder_namespace("/x/___"), "store");
  EXPECT_EQ(folder_namespace("/x/" + std::string(70, 'Q')), std::string(64, 'q'));
  EXPECT_EQ(folder_namespace("/x/caf\u00e9/"), "caf-");
}

// With a cadence of 60 the first beat comes at 1 s. At 60 s only 59 have passed, so there is none;
// at 61 s the next is due.
TEST_F(StoreTest, HeartbeatOnlyWhenDue) {
  EXPECT_EQ(store().heartbeat(60), std::nullopt);  // no ledger yet
  store().write("n.md", "x");
  advance(1s);
  auto beat = store().heartbeat(60);
  ASSERT_TRUE(beat);  // no beat or resume yet: at once
  EXPECT_EQ(beat->size(), 6u);
  EXPECT_EQ((*beat)["silence"], "heartbeats");
  advance(59s);
  EXPECT_EQ(store().heartbeat(60), std::nullopt);
  advance(1s);
  EXPECT_TRUE(store().heartbeat(60));
  store().pause("away");
  advance(1h);
  // No beat is written while the store is paused, even an hour later.
  EXPECT_EQ(store().heartbeat(60), std::nullopt);
  store().resume();
  advance(30s);
  EXPECT_EQ(store().heartbeat(60), std::nullopt);  // one cadence after the resume
  advance(30s);
  // The count starts again at the resume: 30 s after it is too early, 60 s is due.
  EXPECT_TRUE(store().heartbeat(60));
  expect_intact_chain();
}

// A row never gets an earlier ts than the row before it. With the clock back at 08:00, ts stays at
// 09:00 and the clock's own time goes into claimed_ts.
TEST_F(StoreTest, ClockSetBackKeepsTimeGoingForward) {
  store().write("n.md", "x");
  advance(-1h);
  Row row = store().write("n.md", "y");
  EXPECT_EQ(row["ts"], "2026-10-17T09:00:00.000000Z");
  EXPECT_EQ(row["claimed_ts"], "2026-10-17T08:00:00.000000Z");
  EXPECT_EQ(row["backdated"], true);
  advance(2h);
  store().write("n.md", "z");
  advance(-2h);
  // The clock went to 10:00 for the write of "z" and is at 08:00 again. The beat takes 10:00 from
  // the tip, but unlike a write it does not record the clock's time.
  auto beat = store().heartbeat(60);
  ASSERT_TRUE(beat);
  EXPECT_EQ((*beat)["ts"], "2026-10-17T10:00:00.000000Z");
  EXPECT_FALSE(beat->contains("claimed_ts"));
  expect_intact_chain();
}

// With no readable time in the tip there is nothing to hold the new row to. It keeps the clock's
// 08:00, and is not marked as backdated.
TEST_F(StoreTest, ATipWithoutAValidTimeLetsTheRowKeepItsOwn) {
  // The tip is rewritten by hand, its chain made again so that it still reads as a row.
  const std::vector<std::pair<const char*, std::optional<Json>>> cases = {
      {"no ts at all", std::nullopt},
      {"ts a number", Json(5)},
      {"ts text but no time", Json("yesterday")},
  };
  for (const auto& [what, ts] : cases) {
    std::filesystem::remove_all(store_root());
    // The object goes along with its folder, so that nothing it remembers reaches the next case.
    store_.reset();
    set_time("2026-10-17T09:00:00.000000Z");
    Row first = store().write("n.md", "x");
    if (ts)
      first["ts"] = *ts;
    else
      first.erase("ts");
    // The chain covers ts, so it has to be worked out again after the change; the next row must
    // then link to this new value.
    first["chain"] = chain_of(first);
    write_text(store_root() / "ledger.jsonl", row_texts(first).first + "\n");
    // A new object has to read the altered tip from the file.
    store_.reset();
    advance(-1h);
    Row next = store().write("n.md", "y");
    EXPECT_EQ(next["ts"], "2026-10-17T08:00:00.000000Z") << what;
    EXPECT_FALSE(next.contains("claimed_ts")) << what;
    EXPECT_FALSE(next.contains("backdated")) << what;
    EXPECT_EQ(next["seq"], 1) << what;
    EXPECT_EQ(next["prev"], first["chain"]) << what;
  }
}

TEST_F(StoreTest, Corrections) {
  EXPECT_EQ(refusal([&] { store().correct("n.md", "x", "typo"); }), "n.md: nothing to correct, the note has no row");
  // The note has no row here either, so this message shows that the reason is checked first.
  EXPECT_EQ(refusal([&] { store().correct("n.md", "x", ""); }), "a correction needs a reason");
  Row first = store().write("n.md", "x");
  // A correction may hold the same bytes as the note. It points through corrects at the chain of
  // the row it corrects.
  Row fix = store().correct("n.md", "x", "same bytes");
  EXPECT_EQ(fix["kind"], "correction");
  EXPECT_EQ(fix["corrects"], first["chain"]);
  EXPECT_EQ(fix["reason"], "same bytes");
  expect_intact_chain();
}

// The note is put in place first and seal adds the row for it, with the caller's fields merged in.
TEST_F(StoreTest, SealTakesBytesAlreadyInPlaceWithExtraFields) {
  std::filesystem::create_directories(store_root() / "notes");
  write_text(store_root() / "notes/found.md", "abc");
  Row row = store().seal("found.md", "abc", Json{{"kind", "adopted"}, {"by", "watcher"}});
  EXPECT_EQ(row["kind"], "adopted");
  EXPECT_EQ(row["by"], "watcher");
  // The kind "write" is left out of the row, just as an ordinary write row has no kind.
  EXPECT_FALSE(store().seal("found.md", "abc", Json{{"kind", "write"}}).contains("kind"));
}

TEST_F(StoreTest, NamesAndCaseAreCheckedBeforeAnythingIsWritten) {
  store().write("Notes.md", "x");
  const std::string before = ledger_text();
  EXPECT_EQ(refusal([&] { store().write("notes.md", "y"); }),
            "notes.md: matches Notes.md in the notes folder when case is ignored, and a system that ignores case "
            "would hold the two as one file");
  // The same spelling is no clash, so rewriting a note stays possible.
  store().write("Notes.md", "again");
  store().write("dir/Sub/a.md", "x");
  EXPECT_EQ(refusal([&] { store().write("DIR/x.md", "y"); }),
            "DIR/x.md: matches dir in the notes folder when case is ignored, and a system that ignores case would "
            "hold the two as one file");
  // The clash may sit in any folder of the path; the message names the path only down to the part
  // that clashes.
  EXPECT_EQ(refusal([&] { store().write("dir/sub/b.md", "y"); }),
            "dir/sub/b.md: matches dir/Sub in the notes folder when case is ignored, and a system that ignores case "
            "would hold the two as one file");
  EXPECT_EQ(refusal([&] { store().write("aux.md", "y"); }),
            "aux.md: not a note path every system can hold: the part 'aux.md' is a name some systems keep for a "
            "device");
  EXPECT_EQ(refusal([&] { store().write("../x", "y"); }), "note path must be relative and stay inside notes/: '../x'");
  // Three rows are the two writes of Notes.md and the one of dir/Sub/a.md; the refused names left
  // none.
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_NE(ledger_text().find(before), std::string::npos);
}

// A version file is not taken at its name: its content is checked before the note is replaced.
// Otherwise the write would destroy the only good copy of "old".
TEST_F(StoreTest, VersionsThatDoNotHoldTheirBytesRefuseTheWrite) {
  store().write("n.md", "old");
  std::filesystem::create_directories(store_root() / "versions");
  write_text(store_root() / "versions" / sha256_hex("old"), "tampered");
  const std::string before = ledger_text();
  EXPECT_EQ(refusal([&] { store().write("n.md", "new"); }),
            "n.md: versions/" + sha256_hex("old") +
                " is there but does not hold the bytes it is named for, so the old version could not be kept; "
                "nothing was written");
  EXPECT_EQ(read_text(store_root() / "notes/n.md"), "old");
  EXPECT_EQ(ledger_text(), before);
  std::filesystem::remove(store_root() / "versions" / sha256_hex("old"));
  // Now a folder sits at the version's name, which gets a message of its own.
  std::filesystem::create_directory(store_root() / "versions" / sha256_hex("old"));
  EXPECT_EQ(refusal([&] { store().write("n.md", "new"); }),
            "n.md: versions/" + sha256_hex("old") +
                " is there but is not a plain file, so the old version could not be kept; nothing was written");
  EXPECT_EQ(ledger_text(), before);
}

TEST_F(StoreTest, LeftoverVersionTemporaryFiles) {
  store().write("n.md", "old");
  std::filesystem::create_directories(store_root() / "versions");
  const auto temporary = store_root() / "versions" / (sha256_hex("old") + ".versiontmp");
  write_text(temporary, "ol");  // a keep cut off partway
  store().write("n.md", "new");
  // The cut-off "ol" did not end up as the version: the whole old bytes are there, and the
  // temporary name is gone.
  EXPECT_EQ(read_text(store_root() / "versions" / sha256_hex("old")), "old");
  EXPECT_FALSE(std::filesystem::exists(temporary));
  const auto next = store_root() / "versions" / (sha256_hex("new") + ".versiontmp");
  // A folder at the temporary name is not cleared away like a leftover file; the write is refused
  // and the note keeps "new".
  std::filesystem::create_directory(next);
  const std::string before = ledger_text();
  EXPECT_EQ(refusal([&] { store().write("n.md", "newer"); }),
            "n.md: its old version could not be kept in versions/: " + sha256_hex("new") +
                ".versiontmp is in the way; nothing was written");
  EXPECT_EQ(read_text(store_root() / "notes/n.md"), "new");
  EXPECT_EQ(ledger_text(), before);
}

TEST_F(StoreTest, FoldersInTheWay) {
  store().write("n.md", "x");
  std::filesystem::create_directories(store_root() / "notes/dir.md");
  EXPECT_EQ(refusal([&] { store().write("dir.md", "y"); }),
            "dir.md: a folder is in the way in notes/, run verify and move it aside by hand");
  write_text(store_root() / "notes/file", "x");
  EXPECT_EQ(refusal([&] { store().write("file/x.md", "y"); }),
            "file/x.md: notes/file is in the way and is not a folder, run verify and move it aside by hand");
  // The link leads out of the store to the scratch folder, so a write that followed it would make
  // x.md there.
  std::filesystem::create_directory_symlink(scratch_.path(), store_root() / "notes/linked");
  EXPECT_EQ(refusal([&] { store().write("linked/x.md", "y"); }),
            "linked/x.md: notes/linked is a link, run verify and move it aside by hand");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "x.md"));
  EXPECT_EQ(rows().size(), 1u);
}

// The new note takes the link's place as a plain file. Opening the link for writing would have
// overwritten the file outside the store.
TEST_F(StoreTest, ALinkAtTheNoteNameIsReplacedNeverWrittenThrough) {
  store().write("n.md", "x");
  write_text(scratch_.path() / "outside", "outside");
  std::filesystem::create_symlink(scratch_.path() / "outside", store_root() / "notes/l.md");
  store().write("l.md", "inside");
  EXPECT_EQ(read_text(scratch_.path() / "outside"), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(store_root() / "notes/l.md"));
}

TEST_F(StoreTest, LedgerLinksAndHardLinksAreRefused) {
  store().write("n.md", "x");
  const std::string before = ledger_text();
  std::filesystem::create_hard_link(store_root() / "ledger.jsonl", scratch_.path() / "twin");
  EXPECT_EQ(refusal([&] { store().write("m.md", "y"); }),
            "ledger.jsonl has another name somewhere else (a hard link), so a row written to it may land in a file "
            "outside the store, and nothing is written to it; remove the other name that shares this file, or copy "
            "the file to a new name and then rename the copy over the original, then check again");
  EXPECT_FALSE(std::filesystem::exists(store_root() / "notes/m.md"));
  // Removing the second name gives the ledger a single name again, so the next refusal can only be
  // about the link.
  std::filesystem::remove(scratch_.path() / "twin");
  std::filesystem::rename(store_root() / "ledger.jsonl", scratch_.path() / "real");
  // The link points at nothing. Opening it to append would create the target, so its absence below
  // shows that the link was not followed.
  std::filesystem::create_symlink(scratch_.path() / "nowhere", store_root() / "ledger.jsonl");
  EXPECT_EQ(refusal([&] { store().write("m.md", "y"); }),
            "ledger.jsonl is a link or a junction, so the record may be kept outside the store, and nothing is written "
            "through it; restore the folder from your backup, or ask for help");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "nowhere"));
  EXPECT_FALSE(std::filesystem::exists(store_root() / "notes/m.md"));

  // The object is made before the link exists, so the refusal must come from pause, which looks at
  // the folder again.
  StoreCore linked(scratch_.path() / "via-link", [this] { return now_; });
  std::filesystem::create_directory_symlink(store_root(), scratch_.path() / "via-link");
  EXPECT_EQ(refusal([&] { linked.pause("x"); }),
            "the store folder is a link or a junction, so the record may be kept outside the store, and nothing is "
            "written through it; restore the folder from your backup, or ask for help");
}

TEST_F(StoreTest, RowsThatCouldOutgrowTheLimitAreRefusedFirst) {
  // The reason alone is as long as the limit, so the other fields must push the row over it. The
  // refusal comes before the ledger file is made.
  EXPECT_EQ(refusal([&] { store().pause(std::string(MAX_ROW_BYTES, 'x')); }),
            "the row would be longer than 1048576 bytes, the most the store writes");
  EXPECT_FALSE(std::filesystem::exists(store_root() / "ledger.jsonl"));
}

TEST_F(StoreTest, EmptyRootIsRefused) {
  // The constructor itself refuses, so no store object ever exists for an empty path.
  EXPECT_EQ(refusal([] { StoreCore s(""); }),
            "the store root is an empty path; give a folder, or \".\" for the current one");
}

}  // namespace
}  // namespace seal::testing
