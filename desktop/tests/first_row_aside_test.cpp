// Setting the unheaded first row aside with its sealed copy, into one new quarantine folder.
#include "desktop/pelorin_desktop/sealing/first_row_aside.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// A missing file reads as empty, so a match with text that is not empty also proves that the file
// is there.
std::string aside_read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The engine store under a hold of its lock, its clock at the moment the quarantine folder is
// named for; only what a set-aside asks of it.
class AsideLedger : public LedgerAccess {
 public:
  explicit AsideLedger(fs::path root) : root_(std::move(root)) {}
  int forgotten = 0;
  void forget_kept() override { ++forgotten; }
  std::string set_aside_first_row(const seal::FirstRowCut& cut) override {
    // The clock always gives this moment, which becomes the folder name 2026-10-17T090000Z: the
    // colons and the fraction of a second are dropped.
    seal::Store store(root_ / "sealed", {.clock = [] { return seal::parse_ts("2026-10-17T09:00:00.000000Z"); }});
    // The store asks for the hold as an argument, and it lives until the set-aside has returned,
    // so the lock covers the whole of it.
    const seal::Store::Hold hold = store.locked();
    return store.set_aside_first_row(hold, cut);
  }
  seal::Head head() override { unasked(); }
  void mend_tail() override { unasked(); }
  std::optional<nlohmann::json> tip() override { unasked(); }
  std::vector<nlohmann::json> rows() override { unasked(); }
  void put(const std::string&, std::string_view) override { unasked(); }
  void keep_version_of(const std::string&) override { unasked(); }
  nlohmann::json note_row(const std::string&, std::string_view, const nlohmann::json&) override { unasked(); }
  nlohmann::json append(const nlohmann::json&) override { unasked(); }
  std::string now_ts() override { unasked(); }
  void set_aside_leftover(const std::string&) override { unasked(); }

 private:
  // Throws when anything but the two answered calls is asked for. Being noreturn, it lets the
  // overrides that have a result type stand without a return statement.
  [[noreturn]] static void unasked() { throw std::logic_error("a set-aside asks nothing else of the ledger"); }
  fs::path root_;
};

// A store with one row, the sealed copy that row names, and no seal_head.json: the state in which
// a first row may be set aside.
struct AsideFolder {
  TempFolder folder;
  const std::string row = R"({"path":"notes.txt","seq":0})"
                          "\n";
  AsideFolder() {
    fs::create_directories(root() / "sealed/notes");
    std::ofstream(root() / "sealed/ledger.jsonl", std::ios::binary) << row;
    std::ofstream(root() / "sealed/notes/notes.txt", std::ios::binary) << "hello\n";
  }
  const fs::path& root() const { return folder.path(); }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  // Built from root(), so it must stay declared after folder; members are made in the order of
  // their declaration.
  AsideLedger ledger{root()};
  int forgotten() const { return ledger.forgotten; }
  // The steps let a test act in the middle of a set-aside, such as right after the copy is made.
  std::string set_aside(const AsideSteps& steps = {}) {
    return set_aside_first_row(engine(), ledger, "notes.txt", steps);
  }
  void save_head(const std::string& text) { std::ofstream(root() / "seal_head.json", std::ios::binary) << text; }
};

TEST(FirstRowAside, RowAndCopyGoTogetherIntoOneFolder) {
  AsideFolder f;
  EXPECT_EQ(f.set_aside(), "2026-10-17T090000Z");
  const fs::path folder = f.root() / "sealed/quarantine/2026-10-17T090000Z";
  EXPECT_EQ(aside_read_all(folder / "ledger.jsonl.unheaded-first-row"), f.row);
  EXPECT_EQ(aside_read_all(folder / "notes/notes.txt"), "hello\n");
  // The ledger is emptied and not removed: file_size would throw if the file were gone.
  EXPECT_EQ(fs::file_size(f.root() / "sealed/ledger.jsonl"), 0u);
  EXPECT_FALSE(fs::exists(f.root() / "sealed/notes/notes.txt"));
  EXPECT_GE(f.forgotten(), 1);
  // A second set-aside in the same second gets a folder of its own.
  std::ofstream(f.root() / "sealed/ledger.jsonl", std::ios::binary) << f.row;
  // The clock has not moved, so the plain name is taken and ".1" is added. Only the row was put
  // back, so this also shows that a missing sealed copy does not stop a set-aside.
  EXPECT_EQ(f.set_aside(), "2026-10-17T090000Z.1");
}

TEST(FirstRowAside, ALedgerThatGrowsIsNotCut) {
  AsideFolder f;
  try {
    // Adds a second row after the copy into quarantine and before the cut, the moment at which
    // cutting would lose a row that was never copied.
    f.set_aside({.after_copy = [&] { std::ofstream(f.root() / "sealed/ledger.jsonl", std::ios::app) << "{}\n"; }});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "sealed/ledger.jsonl grew while its first row was being set aside, so nothing was cut; the copy in "
              "sealed/quarantine/2026-10-17T090000Z/ is only a copy; move sealed/ledger.jsonl aside by hand, then run "
              "setup again");
  }
  EXPECT_EQ(aside_read_all(f.root() / "sealed/ledger.jsonl"), f.row + "{}\n");
  EXPECT_TRUE(fs::exists(f.root() / "sealed/notes/notes.txt"));
  // What the ledger keeps in memory is dropped on the failing path too, not just after a
  // successful cut.
  EXPECT_GE(f.forgotten(), 1);
}

TEST(FirstRowAside, RefusedBeforeAnythingIsTouched) {
  AsideFolder f;
  // A readable head that already covers one row: the row is then not unheaded, and the set-aside
  // must refuse.
  f.save_head(R"({"v": 1, "size": 1, "root": ")" + std::string(64, 'a') + "\"}\n");
  EXPECT_THROW(f.set_aside(), Error);
  fs::remove(f.root() / "seal_head.json");
  std::ofstream(f.root() / "sealed/ledger.jsonl", std::ios::app) << "{}\n";
  try {
    f.set_aside();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "sealed/ledger.jsonl is not one whole row, so it was not set aside; move sealed/ledger.jsonl aside by "
              "hand, then run setup again");
  }
  // The ledger still holds two rows here, yet the error speaks of the head, so the head is checked
  // before the shape of the ledger.
  f.save_head(R"({"v": 2, "size": 1, "root": ")" + std::string(64, 'a') + "\"}\n");
  try {
    f.set_aside();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "seal_head.json: field v is not 1; so the first row of sealed/ledger.jsonl was not set aside");
  }
  // Holds for all three refusals together: each came before the quarantine folder was made.
  EXPECT_FALSE(fs::exists(f.root() / "sealed/quarantine"));
}

}  // namespace
}  // namespace desktop::testing
