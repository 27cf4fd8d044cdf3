// Setting a store's one unheaded first row aside with the note copy it sealed, and moving a
// cut-off seal's leftover temporary file aside: into one new quarantine folder named for the
// store clock's second, or not at all.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "scratch_folder.h"
#include "seal/public/seal.h"
#include "seal/store/lock_folders.h"

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string aside_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, so a test can name a path in a folder that is not there yet.
// With the default mode the old content is replaced; with std::ios::app the bytes go after it,
// which is how the tests make a ledger grow.
void aside_write(const fs::path& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the next step reads it.
  std::ofstream(path, std::ios::binary | mode) << bytes;
}

// A store folder named "sealed" holding one whole row and the note copy it names, on a clock
// at 2026-10-17 09:00:00 UTC.
class StoreSetAside : public ::testing::Test {
 protected:
  StoreSetAside() : locks_(scratch_.path()) {
    aside_write(folder() / "ledger.jsonl", row);
    aside_write(folder() / "notes/dir/notes.txt", "hello\n");
  }
  fs::path folder() const { return scratch_.path() / "sealed"; }
  // The store is built on first use and then kept, so a test can change the folder beforehand and
  // later calls go through the same object.
  Store& store() {
    // The clock stands half a second past 09:00:00, so the expected folder name 2026-10-17T090000Z
    // also shows that the fraction is dropped.
    if (!store_)
      store_.emplace(folder(), StoreOptions{.clock = [] { return parse_ts("2026-10-17T09:00:00.500000Z"); }});
    return *store_;
  }
  // Takes the store's lock for the length of one call, because set_aside_first_row wants the hold
  // as proof of it.
  std::string set_aside(FirstRowCut cut) {
    const Store::Hold hold = store().locked();
    return store().set_aside_first_row(hold, cut);
  }
  // Gives the text of the refusal, or a marker that matches no expected message when the cut went
  // through. Exceptions of other types are not caught and fail the test.
  std::string refusal(const FirstRowCut& cut) {
    try {
      set_aside(cut);
    } catch (const Refused& e) {
      return e.what();
    }
    return "(no refusal)";
  }
  // The text in then closes the refusals about the ledger, so the tests can see that the caller's
  // own advice is passed on.
  static FirstRowCut cut_of(std::string path) {
    return FirstRowCut{.path = std::move(path), .then = "; then this", .then_put_back = "; then that"};
  }

  // Members are built in this order, and locks_ takes its path from scratch_, so scratch_ has to
  // stay first.
  ScratchFolder scratch_;
  LocksKeptIn locks_;
  std::optional<Store> store_;
  const std::string row = R"({"path":"dir/notes.txt","seq":0})"
                          "\n";
};

TEST_F(StoreSetAside, TheRowAndTheCopyGoTogetherIntoOneNewFolder) {
  EXPECT_EQ(set_aside(cut_of("dir/notes.txt")), "2026-10-17T090000Z");
  const fs::path moved = folder() / "quarantine/2026-10-17T090000Z";
  EXPECT_EQ(aside_read(moved / "ledger.jsonl.unheaded-first-row"), row);
  EXPECT_EQ(aside_read(moved / "notes/dir/notes.txt"), "hello\n");
  // The ledger is emptied, not removed: the file stays in place with no bytes.
  EXPECT_EQ(fs::file_size(folder() / "ledger.jsonl"), 0u);
  EXPECT_FALSE(fs::exists(folder() / "notes/dir/notes.txt"));
  EXPECT_EQ(store().head().size(), 0);

  // In the same second a folder of its own; a copy that is not there, or kept, stays out.
  aside_write(folder() / "ledger.jsonl", row);
  // The first call already moved the note copy, so this one finds none and still succeeds. The
  // name for this second is taken, hence the suffix .1, and .2 for the third call.
  EXPECT_EQ(set_aside(cut_of("dir/notes.txt")), "2026-10-17T090000Z.1");
  aside_write(folder() / "ledger.jsonl", row);
  aside_write(folder() / "notes/dir/notes.txt", "again\n");
  FirstRowCut kept = cut_of("dir/notes.txt");
  kept.keep_copy = true;
  EXPECT_EQ(set_aside(kept), "2026-10-17T090000Z.2");
  EXPECT_EQ(aside_read(folder() / "notes/dir/notes.txt"), "again\n");
  EXPECT_FALSE(fs::exists(folder() / "quarantine/2026-10-17T090000Z.2/notes"));
}

// Goes through four ledgers in turn: two rows, a line cut off before its end, no file, and a
// folder. Each must be refused, and the note copy must still be there at the end.
TEST_F(StoreSetAside, ALedgerThatIsNotOneWholeRowIsLeftAsItWas) {
  aside_write(folder() / "ledger.jsonl", "{}\n", std::ios::app);
  EXPECT_EQ(refusal(cut_of("dir/notes.txt")),
            "sealed/ledger.jsonl is not one whole row, so it was not set aside; then this");
  // This replaces both rows with a piece that has no line ending, so it is not a whole row.
  aside_write(folder() / "ledger.jsonl", R"({"cut":)");
  EXPECT_EQ(refusal(cut_of("dir/notes.txt")),
            "sealed/ledger.jsonl is not one whole row, so it was not set aside; then this");
  fs::remove(folder() / "ledger.jsonl");
  EXPECT_EQ(refusal(cut_of("dir/notes.txt")),
            "sealed/ledger.jsonl is not a plain file, so its first row cannot be set aside; then this");
  fs::create_directory(folder() / "ledger.jsonl");
  EXPECT_EQ(refusal(cut_of("dir/notes.txt")),
            "sealed/ledger.jsonl is not a plain file, so its first row cannot be set aside; then this");
  EXPECT_TRUE(fs::exists(folder() / "notes/dir/notes.txt"));
}

TEST_F(StoreSetAside, ALedgerThatGrowsMeanwhileIsNotCut) {
  FirstRowCut cut = cut_of("dir/notes.txt");
  // The hook runs once the row is copied into quarantine but before the ledger is cut. Appending
  // here plays a writer that ignores the lock; cutting anyway would lose its row.
  cut.after_copy = [&] { aside_write(folder() / "ledger.jsonl", "{}\n", std::ios::app); };
  EXPECT_EQ(refusal(cut),
            "sealed/ledger.jsonl grew while its first row was being set aside, so nothing was cut; the copy in "
            "sealed/quarantine/2026-10-17T090000Z/ is only a copy; then this");
  EXPECT_EQ(aside_read(folder() / "ledger.jsonl"), row + "{}\n");
  EXPECT_EQ(aside_read(folder() / "quarantine/2026-10-17T090000Z/ledger.jsonl.unheaded-first-row"), row);
  EXPECT_TRUE(fs::exists(folder() / "notes/dir/notes.txt"));
}

// The refusal comes before the row is touched, and it carries its own advice in place of the
// caller's text.
TEST_F(StoreSetAside, AQuarantineThatIsNoFolderTakesNothing) {
  aside_write(folder() / "quarantine", "a file\n");
  EXPECT_EQ(refusal(cut_of("dir/notes.txt")),
            "sealed/quarantine/ is not a plain folder, so nothing can be set aside into it; move it aside by hand");
  EXPECT_EQ(aside_read(folder() / "ledger.jsonl"), row);
}

// A plain file left at a note's temporary name goes into quarantine; a link there, or nothing,
// is left as it is.
TEST_F(StoreSetAside, ALeftoverTemporaryFileIsMovedAside) {
  aside_write(folder() / "notes/dir/notes.txt.sealtmp", "half\n");
  {
    // The inner block ends the hold before the checks and before the second block asks for the
    // lock again.
    const Store::Hold hold = store().locked();
    store().set_aside_leftover(hold, "dir/notes.txt");
    store().set_aside_leftover(hold, "never.txt");
  }
  EXPECT_FALSE(fs::exists(folder() / "notes/dir/notes.txt.sealtmp"));
  EXPECT_EQ(aside_read(folder() / "quarantine/2026-10-17T090000Z/notes/dir/notes.txt.sealtmp"), "half\n");
  EXPECT_EQ(aside_read(folder() / "notes/dir/notes.txt"), "hello\n");

  // The link points at the real note beside it, so a check that followed links would see a plain
  // file and move it. The missing .1 folder below shows that no quarantine folder was made for it
  // either.
  fs::create_symlink("notes.txt", folder() / "notes/dir/link.txt.sealtmp");
  {
    const Store::Hold hold = store().locked();
    store().set_aside_leftover(hold, "dir/link.txt");
  }
  EXPECT_TRUE(fs::is_symlink(folder() / "notes/dir/link.txt.sealtmp"));
  EXPECT_FALSE(fs::exists(folder() / "quarantine/2026-10-17T090000Z.1"));
}

}  // namespace
}  // namespace seal::testing
