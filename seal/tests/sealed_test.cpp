// The notes folder adapter: every guard's refusal, what each operation writes, and that a
// batch lands whole or not at all.
#include "seal/notes/sealed.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "seal/core/sha256.h"
#include "seal/notes/notes_folder.h"
#include "seal/verify/verify.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

// Drives SealedNotes over the notes folder of a test store and checks what it refuses, which rows
// it writes and what is left on disk. The usual path is adopted(), which seals two notes as rows 0
// and 1, then a change made on disk with no row, then a call on the adapter. Refusals are caught
// by why() and compared as sentences, and the ledger text or the row count shows that nothing was
// added. The adapter is built on first use and kept in sealed_, so a test that replaces the store
// folder resets it and store_ first.
class SealedTest : public StoreTest {
 public:
  fs::path notes() const { return store_root() / "notes"; }
  // Builds the adapter on the first call and returns the same one until sealed_ is reset. The
  // notes folder is made only when the adapter is built, so a test can delete the folder
  // afterwards and a later call does not bring it back. The clock reads now_ at the time of each
  // call through this, so moving the test's time moves the adapter's too.
  SealedNotes& sealed() {
    if (!sealed_) {
      fs::create_directories(notes());
      sealed_.emplace(store_root(), notes(), [this] { return now_; });
    }
    return *sealed_;
  }
  // Writes straight to disk and adds no row, which is how these tests play an edit made outside
  // the store.
  void put(const std::string& rel, const std::string& text) {
    fs::create_directories((notes() / rel).parent_path());
    write_text(notes() / rel, text);
  }
  // A store with notes a.md ("one") and sub/b.md ("two"), adopted.
  void adopted() {
    put("a.md", "one");
    put("sub/b.md", "two");
    // The name is given because a store that has sealed no namespace refuses to adopt without one.
    // No reason is needed here, since the ledger has no note rows yet.
    sealed().adopt({.namespace_name = "team"});
  }
  // Gives the text of the refusal that f ends in, or "(no refusal)" when it ends without one, so a
  // guard that wrongly lets a call through shows up as a differing sentence.
  std::string why(const std::function<void()>& f) { return refusal(f); }
  using StoreTest::store;

  std::optional<SealedNotes> sealed_;
};

// One row of the guard table: setup changes the adopted store through the test, act makes the
// single call that must be refused, and sentence is the whole text expected, not a part of it.
struct GuardCase {
  std::string name;
  std::function<void(SealedTest&)> setup;
  std::function<void(SealedNotes&)> act;
  std::string sentence;
};

// Each case starts from an adopted store (a.md "one", sub/b.md "two").
TEST_F(SealedTest, EveryGuardRefusesWithItsSentenceAndWritesNothing) {
  // Lies beside the store and not in it, so a link to it leads out of the notes folder.
  const fs::path outside = scratch_.path() / "outside";
  const std::vector<GuardCase> cases = {
      {"link on the way",
       [&](SealedTest& t) {
         fs::create_directories(outside);
         fs::create_directory_symlink(outside, t.notes() / "elsewhere");
       },
       [](SealedNotes& s) { s.write("elsewhere/x.md", "x"); },
       "elsewhere/x.md: notes/elsewhere is a link; replace it with the file or folder itself, since a link would "
       "seal whatever it points at"},
      {"link at the note itself, for remove",
       [&](SealedTest& t) {
         // The note has to go first, since a link cannot be made where a file already is. The path
         // still has its row 0, so remove gets a known note and must refuse it for the link.
         fs::remove(t.notes() / "a.md");
         write_text(outside, "x");
         fs::create_symlink(outside, t.notes() / "a.md");
       },
       [](SealedNotes& s) { s.remove("a.md", "gone"); },
       "a.md: notes/a.md is a link; replace it with the file or folder itself, since a link would seal whatever it "
       "points at"},
      {"link found by the scan",
       [&](SealedTest& t) {
         // The link points at a real file, so reading through it would work; the scan must refuse
         // it for being a link, not for failing to open.
         write_text(outside, "x");
         fs::create_symlink(outside, t.notes() / "l.md");
       },
       [](SealedNotes& s) { s.sync("found later"); },
       "l.md: is a link; replace it with the file itself, since a link would seal whatever it points at"},
      {"hard link on a sealed note", [&](SealedTest& t) { fs::create_hard_link(t.notes() / "a.md", outside); },
       [](SealedNotes& s) { s.write("a.md", "new"); },
       "a.md: the file has 2 names (a hard link), so an edit through another name would change the note with no "
       "row; replace it with a copy of its own; nothing was written"},
      {"hard link on a found file",
       [&](SealedTest& t) {
         // This file has no row yet, unlike the a.md of the case before, so the count of names
         // must be checked for files found by the scan too.
         t.put("c.md", "three");
         fs::create_hard_link(t.notes() / "c.md", outside);
       },
       [](SealedNotes& s) { s.adopt({.reason = "found later"}); },
       "c.md: the file has 2 names (a hard link), so an edit through another name would change the note with no "
       "row; replace it with a copy of its own; nothing was written"},
      {"case twin of a note with a row", [](SealedTest&) {}, [](SealedNotes& s) { s.write("A.md", "x"); },
       "A.md: differs from the note a.md only in letter case, or in how its accented letters are spelled, and on many "
       "systems the two name one file; rename one of them by hand"},
      {"case twin of a folder with a row", [](SealedTest&) {}, [](SealedNotes& s) { s.write("SUB/c.md", "x"); },
       "SUB/c.md: differs from the note sub/b.md only in letter case, or in how its accented letters are spelled, and "
       "on many systems the two name one file; rename one of them by hand"},
      {"case twin of a file on disk with no row", [](SealedTest& t) { t.put("Draft.md", "d"); },
       [](SealedNotes& s) { s.write("draft.md", "x"); },
       "draft.md: differs from the note Draft.md only in letter case, or in how its accented letters are spelled, and "
       "on many systems the two name one file; rename one of them by hand"},
      {"accent spelled another way", [](SealedTest& t) { t.put("caf\u00e9.md", "c"); },
       [](SealedNotes& s) { s.write("cafe\u0301.md", "x"); },
       "cafe\u0301.md: differs from the note caf\u00e9.md only in letter case, or in how its accented letters are "
       "spelled, and on many systems the two name one file; rename one of them by hand"},
      {"case twins among found files",
       [](SealedTest& t) {
         // The two files exist side by side only on a file system that tells case apart; on one
         // that ignores case the second put would write over the first.
         t.put("N.md", "1");
         t.put("n.md", "2");
       },
       [](SealedNotes& s) { s.adopt({.reason = "found later"}); },
       "N.md: differs from the note n.md only in letter case, or in how its accented letters are spelled, and on many "
       "systems the two name one file; rename one of them by hand"},
      {"found file twin of a sealed note", [](SealedTest& t) { t.put("Sub/c.md", "1"); },
       [](SealedNotes& s) { s.sync("found later"); },
       "Sub/c.md: differs from the note sub/b.md only in letter case, or in how its accented letters are spelled, and "
       "on many systems the two name one file; rename one of them by hand"},
      {"device name written", [](SealedTest&) {}, [](SealedNotes& s) { s.write("aux.md", "x"); },
       "aux.md: not a note path every system can hold: the part 'aux.md' is a name some systems keep for a device"},
      {"device name found", [](SealedTest& t) { t.put("com1.txt", "x"); },
       [](SealedNotes& s) { s.adopt({.reason = "found later"}); },
       "com1.txt: not a note path every system can hold: the part 'com1.txt' is a name some systems keep for a device; "
       "rename it by hand"},
      {"a name holding a NUL, cut at it naming a note", [](SealedTest&) {},
       [](SealedNotes& s) { s.write(std::string("a.md\0x", 6), "x", true); },
       std::string("a.md\0x", 6) +
           ": not a note path every system can hold: the part 'a.md\\x00x' holds '\\x00', a character some systems "
           "never allow in a name"},
      {"part ending in a dot", [](SealedTest&) {}, [](SealedNotes& s) { s.write("drafts./x.md", "x"); },
       "drafts./x.md: the part 'drafts.' ends in a dot or a space, which some systems drop, so a row for it could name "
       "another file; nothing was written"},
      {"temporary file found", [](SealedTest& t) { t.put("a.md.sealtmp", "x"); },
       [](SealedNotes& s) { s.adopt({.reason = "found later"}); },
       "a.md.sealtmp: a temporary file left by an interrupted write; move it aside by hand"},
      {"changed behind the store: write", [](SealedTest& t) { write_text(t.notes() / "a.md", "edited"); },
       [](SealedNotes& s) { s.write("a.md", "new"); },
       "a.md: the file was changed outside the store, run sync to seal that change with a reason first"},
      {"changed behind the store: correct", [](SealedTest& t) { write_text(t.notes() / "a.md", "edited"); },
       [](SealedNotes& s) { s.correct("a.md", "new", "fix"); },
       "a.md: the file was changed outside the store, run sync to seal that change with a reason first"},
      {"changed behind the store: remove", [](SealedTest& t) { write_text(t.notes() / "a.md", "edited"); },
       [](SealedNotes& s) { s.remove("a.md", "gone"); },
       "a.md: the file was changed outside the store, run sync to seal that change with a reason before it is "
       "removed"},
      {"deleted behind the store", [](SealedTest& t) { fs::remove(t.notes() / "a.md"); },
       [](SealedNotes& s) { s.write("a.md", "new"); },
       "a.md: the file was removed outside the store, restore it, correct it with a reason, or seal the removal with "
       "remove and a reason"},
      {"deleted behind the store, no put back", [](SealedTest& t) { fs::remove(t.notes() / "a.md"); },
       [](SealedNotes& s) { s.correct("a.md", "new", "fix", false); },
       "a.md: the file was removed outside the store, and this correction does not put it back; restore it, or seal "
       "the removal with remove and a reason"},
      {"file with no row", [](SealedTest& t) { t.put("c.md", "x"); }, [](SealedNotes& s) { s.write("c.md", "new"); },
       "c.md: a file is there with no row, run sync with a reason first so what was there is sealed before it "
       "changes"},
      {"new only over a note", [](SealedTest&) {}, [](SealedNotes& s) { s.write("a.md", "x", true); },
       "a.md: the note already has a row (row 0), and this write makes only a new note; nothing was written, correct "
       "it with a reason"},
      {"correct without a row", [](SealedTest&) {}, [](SealedNotes& s) { s.correct("c.md", "x", "fix"); },
       "c.md: nothing to correct, the note has no row"},
      {"remove without a row", [](SealedTest&) {}, [](SealedNotes& s) { s.remove("c.md", "gone"); },
       "c.md: nothing to remove, the note has no row"},
      {"remove a folder",
       [](SealedTest& t) {
         // The folder takes the place of a note that has a row, so the call gets past the check
         // for a row and meets something it cannot remove as a file.
         fs::remove(t.notes() / "a.md");
         fs::create_directory(t.notes() / "a.md");
       },
       [](SealedNotes& s) { s.remove("a.md", "gone"); },
       "a.md: something that is not a file, such as a folder, is at the note's path; move it out first; nothing was "
       "written"},
      {"adopt with no reason after rows", [](SealedTest& t) { t.put("c.md", "x"); }, [](SealedNotes& s) { s.adopt(); },
       "the ledger already has note rows, so adopt is no longer the first time step: a file found now is an outside "
       "change, seal it with a reason, by adopt --reason TEXT or sync --reason TEXT"},
      {"adopt under another namespace", [](SealedTest&) {},
       [](SealedNotes& s) { s.adopt({.reason = "r", .namespace_name = "other"}); },
       "the store sealed its namespace as team, not other; seal namespace other --move moves it and records the move"},
      {"sync naming an unchanged note", [](SealedTest&) {}, [](SealedNotes& s) { s.sync("r", {{"a.md"}}); },
       "a.md: has not changed outside the store, so there is nothing to seal"},
      {"sync of missing files",
       [](SealedTest& t) {
         // Both notes go missing so that the sentence has to name the first and count the rest:
         // a.md, and 1 other file.
         fs::remove(t.notes() / "a.md");
         fs::remove(t.notes() / "sub/b.md");
       },
       [](SealedNotes& s) { s.sync("r"); },
       "a.md: was removed, restore it, or seal the removal with remove and a reason, and 1 other file too; nothing "
       "was sealed"},
      {"missing reasons", [](SealedTest&) {}, [](SealedNotes& s) { s.sync(" "); }, "a sync needs a reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SealedTest* self = this;
    // Each case gets a store folder of its own.
    sealed_.reset();
    // Both objects are dropped before their folder is deleted, so that the next case does not go
    // on with what they read from the old ledger.
    store_.reset();
    fs::remove_all(store_root());
    // Removing the store does not clear this path. One case makes it a folder, others a file or a
    // second name of a note, and the next case must find nothing there.
    fs::remove_all(outside);
    adopted();
    c.setup(*self);
    // Read after the setup, so that the comparison covers the refused call alone and not what the
    // setup did.
    const std::string before = ledger_text();
    EXPECT_EQ(why([&] { c.act(sealed()); }), c.sentence);
    EXPECT_EQ(ledger_text(), before);
  }
}

// Follows one note through removal, a file coming back at its path, and a new start. A removed
// note keeps its rows, so its path is not treated as a new one: the removal is row 2, after the
// two adopted rows, and later refusals refer to it.
TEST_F(SealedTest, RemovedNotesAndThingsInTheWay) {
  adopted();
  Row removed = sealed().remove("a.md", "no longer needed");
  EXPECT_FALSE(fs::exists(notes() / "a.md"));
  EXPECT_TRUE(fs::exists(store_root() / "versions" / sha256_hex("one")));  // the last bytes are kept
  EXPECT_EQ(removed["kind"], "removed");
  EXPECT_EQ(why([&] { sealed().remove("a.md", "again"); }), "a.md: already removed at row 2");
  // With a file at the path again, its last row says removed and the disk says otherwise, so
  // write, correct and remove must all refuse until sync has sealed that file.
  put("a.md", "back");
  const std::string back = "a.md: the note was removed, but a file is there again, run sync";
  EXPECT_EQ(why([&] { sealed().write("a.md", "x"); }), back + " with a reason first so it is sealed before it changes");
  EXPECT_EQ(why([&] { sealed().correct("a.md", "x", "r"); }), back + " to seal it with a reason first");
  EXPECT_EQ(why([&] { sealed().remove("a.md", "r"); }), back + " to seal it with a reason first");
  fs::remove(notes() / "a.md");
  // A plain write starts a removed note again; new_only never does.
  EXPECT_EQ(why([&] { sealed().write("a.md", "x", true); }).substr(0, 35), "a.md: the note already has a row (r");
  // The path is clear again and the last row is a removal, so a plain write is accepted and gives
  // the row it wrote.
  auto again = sealed().write("a.md", "again");
  ASSERT_TRUE(again);
  EXPECT_EQ(read_text(notes() / "a.md"), "again");
  expect_intact_chain();
}

TEST_F(SealedTest, SameTextWritesNothingUnlessItClearsAPause) {
  adopted();
  const std::size_t before = rows().size();
  // An empty result means that no row was written. The correction in the next line has a reason,
  // but a reason alone does not make a row when the text and the file agree.
  EXPECT_FALSE(sealed().write("a.md", "one"));
  EXPECT_FALSE(sealed().correct("a.md", "one", "same"));
  EXPECT_EQ(rows().size(), before);

  store().pause("moving");
  // A write inside a pause is accepted, but its row carries unsealed as true, and that mark
  // decides what the same text does after the resume.
  auto inside = sealed().write("a.md", "paused edit");
  ASSERT_TRUE(inside);
  EXPECT_EQ((*inside)["unsealed"], true);
  store().resume();
  // The same text would normally write nothing, but the last row is an unsealed one. Answering
  // "unchanged" would hide that, so the write refuses and asks for a correction.
  EXPECT_EQ(why([&] { sealed().write("a.md", "paused edit"); }),
            "a.md: the note was written while the store was paused (row " +
                std::to_string((*inside)["seq"].get<int>()) +
                "), and a plain write cannot seal that; correct it with a reason");
  // The text is still the same, yet a row is written, because it replaces an unsealed last row
  // with one made while sealing is on. Once that is done, the same correction again writes
  // nothing.
  auto settled = sealed().correct("a.md", "paused edit", "checked after the move");
  ASSERT_TRUE(settled);
  EXPECT_EQ((*settled)["kind"], "correction");
  EXPECT_FALSE(sealed().correct("a.md", "paused edit", "again"));

  // A missing file is put back by a correction with the same text.
  fs::remove(notes() / "sub/b.md");
  // The sealed text and the new text agree, but the file is gone, so this is no repeat: the file
  // is written again and a row records why.
  EXPECT_TRUE(sealed().correct("sub/b.md", "two", "restored"));
  EXPECT_EQ(read_text(notes() / "sub/b.md"), "two");
  expect_intact_chain();
}

// Paths are ordered part by part and not as plain text. In plain text a-c comes before a/b, since
// the hyphen sorts before the slash; by parts, a is compared with a-c, the shorter one comes
// first, and a/b leads. The order matters because the first row is the one that carries the
// namespace.
TEST_F(SealedTest, AdoptSealsFilesInPartOrderWithTheNamespaceOnTheFirstRow) {
  put("a-c", "2");
  put("a/b", "1");
  put("z.md", "3");
  auto adopted_rows = sealed().adopt({.namespace_name = "team"});
  ASSERT_EQ(adopted_rows.size(), 3u);
  EXPECT_EQ(adopted_rows[0]["path"], "a/b");
  EXPECT_EQ(adopted_rows[1]["path"], "a-c");
  // The name goes on the first row only, and namespace_by records that it was given by the caller.
  EXPECT_EQ(adopted_rows[0]["namespace"], "team");
  EXPECT_EQ(adopted_rows[0]["namespace_by"], "given");
  EXPECT_FALSE(adopted_rows[1].contains("namespace"));
  EXPECT_FALSE(adopted_rows[0].contains("reason"));
  EXPECT_EQ(rows().size(), 3u);
  // The ledger has rows now, so this adopt needs a reason, but no namespace, since the store has
  // already sealed one.
  put("late.md", "4");
  auto late = sealed().adopt({.reason = "found later"});
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0]["reason"], "found later");
  expect_intact_chain();
}

// With no file there is no adopted row to carry the name, so it goes on a pause row, and a resume
// row follows at once to leave the store unpaused. The result is empty because it lists adopted
// files, while the ledger still grew by two rows.
TEST_F(SealedTest, AdoptOfAnEmptyFolderSealsTheNamespaceAsAPauseAndResume) {
  EXPECT_TRUE(sealed().adopt({.namespace_name = "team"}).empty());
  auto all = rows();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["kind"], "pause");
  EXPECT_EQ(all[0]["namespace"], "team");
  EXPECT_EQ(all[0]["reason"], "namespace sealed as team; no pin or receipt named one");
  EXPECT_EQ(all[1]["kind"], "resume");
  EXPECT_EQ(all[1]["reason"], all[0]["reason"]);
  EXPECT_FALSE(all[1].contains("namespace"));
}

TEST_F(SealedTest, AdoptRefusals) {
  struct Case {
    std::function<void(SealedTest&)> setup;
    AdoptOptions options;
    std::string sentence;
  };
  // A reason may be left out on a first adopt, but an empty one is refused. The last case gives no
  // namespace either and still gets the sentence about the reason, so the reason is checked before
  // the namespace.
  const std::vector<Case> cases = {
      {[](SealedTest& t) { fs::remove(t.notes()); },
       {.namespace_name = "team"},
       "there is no notes folder at " + notes().string()},
      {[](SealedTest&) {},
       {},
       "--namespace: the store has sealed no namespace, so adopt needs the name it is to be "
       "witnessed under, --namespace NAME, or --namespace-from-folder to take the store "
       "folder's name on purpose"},
      {[](SealedTest&) {},
       {.namespace_name = "Team"},
       "the namespace 'Team' must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting "
       "with a letter or digit"},
      {[](SealedTest& t) { t.store().pause("away"); },
       {.namespace_name = "team"},
       "the store is paused; resume first, since a file adopted inside a pause would be sealed as if sealing were on"},
      {[](SealedTest&) {}, {.reason = ""}, "an adoption needs a reason"},
  };
  for (const auto& c : cases) {
    sealed_.reset();
    store_.reset();
    fs::remove_all(store_root());
    // Called before the setup so that the notes folder exists and the adapter is built. When the
    // first case then deletes the folder, the call below gets this same adapter, which does not
    // make the folder again.
    sealed();
    c.setup(*this);
    EXPECT_EQ(why([&] { sealed().adopt(c.options); }), c.sentence);
  }
  // This folder exists and differs from the store's notes folder only in place, and the
  // constructor alone must refuse it, before an operation is called.
  const fs::path elsewhere = scratch_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  EXPECT_EQ(why([&] { SealedNotes(store_root(), elsewhere); }),
            "the notes folder must be " + notes().string() + ", not " + elsewhere.string() +
                "; move the folder there once, since the seal never records a folder anywhere else");
  // Now ROOT/notes is a link to the folder passed in, so both paths lead to one place and the
  // refusal about the wrong folder no longer fits. The link itself has to be refused.
  fs::remove_all(notes());
  fs::create_directory_symlink(elsewhere, notes());
  EXPECT_EQ(why([&] { SealedNotes(store_root(), elsewhere).adopt({.namespace_name = "team"}); }),
            notes().string() +
                " is a link; make ROOT/notes a real folder, since a link would send the seal to wherever it points");
}

TEST_F(SealedTest, SyncListsEveryKindOfChangeThenSealsThemWithTheReason) {
  adopted();
  put("c.md", "new");
  write_text(notes() / "a.md", "edited");
  // Removed through the adapter and then put back on disk, so the last row of sub/b.md is a
  // removal while a file is there. Its number is taken from the returned row for the expected
  // line.
  Row gone = sealed().remove("sub/b.md", "dropped");
  put("sub/b.md", "back");
  // Without a reason, sync only lists and writes no rows. Notes with rows come first, a.md and
  // then sub/b.md, and the file with no row comes last, although c.md sorts before sub/b.md.
  auto listed = sealed().sync();
  ASSERT_EQ(listed.changes.size(), 3u);
  EXPECT_TRUE(listed.rows.empty());
  EXPECT_EQ(listed.changes[0].line(), "FILE_CHANGED: a.md: file does not match its last row (0)");
  EXPECT_EQ(listed.changes[1].line(), "FILE_NOT_REMOVED: sub/b.md: file is there, but its last row (" +
                                          std::to_string(gone["seq"].get<int>()) + ") removed it");
  EXPECT_EQ(listed.changes[2].line(), "NO_ROW: c.md: file has no row in the ledger, sync it with a reason");
  // There is no row for the change to point at, so its index is empty.
  EXPECT_FALSE(listed.changes[2].index);
  // The list of paths narrows the listing: one change out of the three.
  EXPECT_EQ(sealed().sync(std::nullopt, {{"c.md"}}).changes.size(), 1u);

  // The same three changes, now sealed in the order they were listed. A note that has a row gets a
  // correction, even after a removal, and a file with none is adopted.
  auto sealed_rows = sealed().sync("edited by the agent").rows;
  ASSERT_EQ(sealed_rows.size(), 3u);
  EXPECT_EQ(sealed_rows[0]["kind"], "correction");
  EXPECT_EQ(sealed_rows[0]["sha256"], sha256_hex("edited"));
  EXPECT_EQ(sealed_rows[1]["kind"], "correction");
  // The correction names the chain value of the removal row, the last row of that note, and not
  // that of the row that first adopted it.
  EXPECT_EQ(sealed_rows[1]["corrects"], gone["chain"]);
  EXPECT_EQ(sealed_rows[2]["kind"], "adopted");
  EXPECT_EQ(sealed_rows[2]["reason"], "edited by the agent");
  EXPECT_TRUE(sealed().sync().changes.empty());
  expect_intact_chain();
}

TEST_F(SealedTest, SyncInsideAPauseSealsOnlyWithThePausesReason) {
  adopted();
  store().pause("migrating");
  write_text(notes() / "a.md", "edited");
  EXPECT_EQ(why([&] { sealed().sync("other"); }),
            "the store is paused with the reason 'migrating'; inside a pause, sync seals outside edits only with that "
            "same reason");
  // With the pause's own reason the edit is recorded, but as synced and unsealed, not as the
  // correction it would be with sealing on.
  auto synced = sealed().sync("migrating").rows;
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0]["kind"], "synced");
  EXPECT_EQ(synced[0]["unsealed"], true);
  // A file with no row is treated more strictly than an edit: the listing says to resume first,
  // and even the pause's own reason does not seal it.
  put("new.md", "x");
  EXPECT_EQ(sealed().sync().changes.at(0).message,
            "new.md: file has no row in the ledger, resume, then sync it with a reason");
  EXPECT_EQ(why([&] { sealed().sync("migrating"); }),
            "new.md: has no row, and a file found inside a pause is not sealed, resume and then sync it with a reason; "
            "nothing was sealed");
}

// A folder that ignores case, simulated: a second name of a file on disk is refused for a new note.
TEST_F(SealedTest, ASecondNameOfAFileOnDiskIsNoNewNote) {
  adopted();
  put("longname.md", "x");
  // Stands in for a system where one file answers to several names: short_names maps a second name
  // to the name on disk, so no such file system is needed to run the test.
  CaseIgnoringNames names;
  names.short_names = {{"LONGNA~1.MD", "longname.md"}};
  // The adapter is given a pointer and not a copy, so names has to outlive every later call on it
  // in this test.
  sealed().names = &names;
  EXPECT_EQ(why([&] { sealed().write("LONGNA~1.MD", "y"); }),
            "LONGNA~1.MD: names longname.md on this system, so a row for it would be a second row for one file; use "
            "the name on disk; nothing was written");
  // Another case of a folder on disk resolves to the folder's own spelling too.
  EXPECT_EQ(names.resolve(notes() / "SUB" / "b.md"), real_path(notes() / "sub" / "b.md"));
  // A name that leads to no file on disk still passes, so the guard does not block new notes under
  // these naming rules.
  EXPECT_TRUE(sealed().write("fresh.md", "y"));
}

// The alias guard of a write takes the paths the path guard resolved; with them it answers
// every path as it does resolving them itself, on a folder that tells case apart and on one
// that ignores it.
TEST_F(SealedTest, TheAliasGuardAnswersAlikeWithThePathGuardsResolution) {
  adopted();
  put("longname.md", "x");
  put("Sub/c.md", "y");
  CaseIgnoringNames ignoring;
  ignoring.short_names = {{"LONGNA~1.MD", "longname.md"}};
  // The cast gives both entries of the braced list the same pointer type, which the loop needs to
  // deduce the list's type.
  for (const FolderNames* names : {&system_folder_names(), static_cast<const FolderNames*>(&ignoring)}) {
    const NotesFolder folder(notes(), *names);
    for (const std::string rel : {"fresh.md", "LONGNA~1.MD", "LongName.md", "sub/c.md", "Sub/new.md", "dot./a.md"}) {
      // The guard works the path out by itself here, and its answer, a refusal or none, is the
      // standard for the second call.
      const std::string alone = why([&] { folder.alias_guard(rel); });
      ResolvedNote resolved;
      // Fills resolved for the call below. It is not wrapped in why(), so a refusal from the path
      // guard would fail the test: these paths must pass it, dot./a.md too, and be judged by the
      // alias guard alone.
      folder.path_guard(rel, &resolved);
      EXPECT_EQ(why([&] { folder.alias_guard(rel, &resolved); }), alone) << rel;
    }
  }
  // The table holds refusals of both kinds and a path that passes.
  EXPECT_EQ(why([&] { NotesFolder(notes(), ignoring).alias_guard("LONGNA~1.MD"); }).rfind("LONGNA~1.MD: names ", 0),
            0u);
  // rfind with position 0 can match only at the very start, so a result of 0 means that the
  // sentence begins with this text.
  EXPECT_EQ(why([&] { NotesFolder(notes(), ignoring).alias_guard("LongName.md"); }).rfind("LongName.md: names ", 0),
            0u);
  EXPECT_EQ(why([&] {
              NotesFolder(notes(), system_folder_names()).alias_guard("dot./a.md");
            }).rfind("dot./a.md: the part", 0),
            0u);
  // A path that passes shows that the two answers are not alike merely because everything is
  // refused.
  EXPECT_EQ(why([&] { NotesFolder(notes(), system_folder_names()).alias_guard("fresh.md"); }), "(no refusal)");
}

// The batch of an adopt lands whole or not at all: a file-size limit that cuts the write
// part-way leaves the ledger exactly as it was.
TEST_F(SealedTest, ABatchCutOffPartWayIsTakenBack) {
  adopted();
  for (int i = 0; i < 20; ++i) put("more/" + std::to_string(i) + ".md", std::string(100, 'x'));
  const std::string before = ledger_text();
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
  // the write fails with an error instead, and that is the failure the store has to handle.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the old value can be set again without
  // special rights. Counting from the present size lets the write begin before it is cut.
  small.rlim_cur = before.size() + 1500;  // room for a few rows of the twenty
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The sentence is kept and checked later, because the limit holds for the whole process and
  // should be lifted before other files are written.
  const std::string sentence = why([&] { sealed().adopt({.reason = "found later"}); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  // Only the beginning is compared, since what follows gives the cause of the failed write.
  EXPECT_EQ(sentence.rfind("the ledger could not take the 20 rows: ", 0), 0u) << sentence;
  EXPECT_EQ(ledger_text(), before);
  // The same adapter then seals all 20 files, so the failed batch left no rows behind and no stale
  // state that blocks another try.
  EXPECT_EQ(sealed().adopt({.reason = "found later"}).size(), 20u);
  expect_intact_chain();
}

// These calls go to the store without the adapter. An empty result again means that no row was
// written, and the reason, when given, turns the write into a correction.
TEST_F(SealedTest, WriteUnlessSameIsTheCommandLinesWriteAndCorrect) {
  EXPECT_TRUE(write_unless_same(store(), "n.md", "1"));
  EXPECT_FALSE(write_unless_same(store(), "n.md", "1"));
  write_text(notes() / "n.md", "edited");
  // Unlike the adapter's correct, the command's correction puts the sealed text back over
  // an outside edit, with its reason.
  auto back = write_unless_same(store(), "n.md", "1", std::string("undo the outside edit"));
  ASSERT_TRUE(back);
  EXPECT_EQ(read_text(notes() / "n.md"), "1");
  // The file holds the sealed text again, so even with a reason there is nothing to put back and
  // no row is added.
  EXPECT_FALSE(write_unless_same(store(), "n.md", "1", std::string("again")));
  EXPECT_EQ(why([&] { write_unless_same(store(), "m.md", "1", std::string("r")); }),
            "m.md: nothing to correct, the note has no row");
  EXPECT_EQ(why([&] { write_unless_same(store(), "N.md", "1"); }),
            "N.md: differs from the note n.md only in letter case, or in how its accented letters are spelled, and on "
            "many systems the two name one file; rename one of them by hand");
}

// The adapter reads the ledger through the verifier its store keeps, so each operation
// parses only the rows added since the one before, whatever cadence that verifier has.
TEST_F(SealedTest, EachOperationParsesOnlyTheRowsAddedSince) {
  adopted();  // the namespace's rows aside, two adopted rows
  // This is the store object inside the adapter, not the one that the fixture's store() gives, so
  // the counts below belong to the verifier that the adapter's calls go through.
  StoreCore& kept = *sealed().store;
  for (int i = 0; i < 5; ++i) {
    sealed().write("a.md", "version " + std::to_string(i));
    advance(std::chrono::seconds(1));
  }
  kept.heartbeat(60);
  // A cadence that cannot be read as a number, set after the heartbeat so that the ledger already
  // holds a row whose judgement depends on it.
  kept.settings = StoreSettings{.cadence = "not a number"};
  const auto rebuilds = kept.verify_stats().rebuilds;
  sealed().write("sub/b.md", "three");  // a setting that does not read never stops a write
  kept.settings.reset();
  // The kept verifier could not judge the heartbeat under that setting, so it was built once
  // more for the fixed cadence.
  EXPECT_EQ(kept.verify_stats().rebuilds, rebuilds + 1);
  // A copy of the counts, taken once the rebuild is over. The write that follows reads the row of
  // "three", and the correction reads the row of "last", which makes two; the correction's own row
  // is left for the next operation.
  const auto before = kept.verify_stats();
  sealed().write("a.md", "last");
  sealed().correct("a.md", "last, corrected", "a typo");
  EXPECT_EQ(kept.verify_stats().rebuilds, before.rebuilds);
  EXPECT_EQ(kept.verify_stats().rows - before.rows, 2);  // the row each of the two wrote before it
  // Reading in small steps must not cost correctness: a verify of the same store, heartbeat
  // included, finds no problems.
  EXPECT_EQ(verify(kept), Problems{});
}

}  // namespace
}  // namespace seal::testing
