// Setting the unheaded first row aside with its sealed copy, into one new quarantine folder.
#include "desktop/pelorin_desktop/sealing/first_row_aside.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string aside_read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct AsideFolder {
  TempFolder folder;
  int forgotten = 0;
  bool saved = false;
  const std::string row = R"({"path":"notes.txt","seq":0})"
                          "\n";
  AsideFolder() {
    fs::create_directories(root() / "sealed/notes");
    std::ofstream(root() / "sealed/ledger.jsonl", std::ios::binary) << row;
    std::ofstream(root() / "sealed/notes/notes.txt", std::ios::binary) << "hello\n";
  }
  const fs::path& root() const { return folder.path(); }
  FirstRowAside aside() {
    FirstRowAside a;
    a.link_problem = [] { return std::optional<std::string>(); };
    a.head_saved = [this] { return saved; };
    a.forget_kept = [this] { ++forgotten; };
    // The engine store, its clock at the moment the quarantine folder is named for.
    a.cut = [this](const seal::FirstRowCut& cut) {
      seal::Store store(root() / "sealed", {.clock = [] { return seal::parse_ts("2026-10-17T09:00:00.000000Z"); }});
      const seal::Store::Hold hold = store.locked();
      return store.set_aside_first_row(hold, cut);
    };
    return a;
  }
};

TEST(FirstRowAside, RowAndCopyGoTogetherIntoOneFolder) {
  AsideFolder f;
  EXPECT_EQ(set_aside_first_row(f.aside(), "notes.txt"), "2026-10-17T090000Z");
  const fs::path folder = f.root() / "sealed/quarantine/2026-10-17T090000Z";
  EXPECT_EQ(aside_read_all(folder / "ledger.jsonl.unheaded-first-row"), f.row);
  EXPECT_EQ(aside_read_all(folder / "notes/notes.txt"), "hello\n");
  EXPECT_EQ(fs::file_size(f.root() / "sealed/ledger.jsonl"), 0u);
  EXPECT_FALSE(fs::exists(f.root() / "sealed/notes/notes.txt"));
  EXPECT_GE(f.forgotten, 1);
  // A second set-aside in the same second gets a folder of its own.
  std::ofstream(f.root() / "sealed/ledger.jsonl", std::ios::binary) << f.row;
  EXPECT_EQ(set_aside_first_row(f.aside(), "notes.txt"), "2026-10-17T090000Z.1");
}

TEST(FirstRowAside, ALedgerThatGrowsIsNotCut) {
  AsideFolder f;
  FirstRowAside aside = f.aside();
  aside.after_copy = [&] { std::ofstream(f.root() / "sealed/ledger.jsonl", std::ios::app) << "{}\n"; };
  try {
    set_aside_first_row(aside, "notes.txt");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "sealed/ledger.jsonl grew while its first row was being set aside, so nothing was cut; the copy in "
              "sealed/quarantine/2026-10-17T090000Z/ is only a copy; move sealed/ledger.jsonl aside by hand, then run "
              "setup again");
  }
  EXPECT_EQ(aside_read_all(f.root() / "sealed/ledger.jsonl"), f.row + "{}\n");
  EXPECT_TRUE(fs::exists(f.root() / "sealed/notes/notes.txt"));
  EXPECT_GE(f.forgotten, 1);
}

TEST(FirstRowAside, RefusedBeforeAnythingIsTouched) {
  AsideFolder f;
  f.saved = true;
  EXPECT_THROW(set_aside_first_row(f.aside(), "notes.txt"), Error);
  f.saved = false;
  std::ofstream(f.root() / "sealed/ledger.jsonl", std::ios::app) << "{}\n";
  try {
    set_aside_first_row(f.aside(), "notes.txt");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "sealed/ledger.jsonl is not one whole row, so it was not set aside; move sealed/ledger.jsonl aside by "
              "hand, then run setup again");
  }
  FirstRowAside unreadable = f.aside();
  unreadable.head_saved = []() -> bool { refuse("seal_head.json: field v is not 1"); };
  try {
    set_aside_first_row(unreadable, "notes.txt");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "seal_head.json: field v is not 1; so the first row of sealed/ledger.jsonl was not set aside");
  }
  EXPECT_FALSE(fs::exists(f.root() / "sealed/quarantine"));
}

}  // namespace
}  // namespace desktop::testing
