// The scope lines of a store, as rows of one table: what of_store reads, what it leaves out,
// that it never raises, and that the desktop's reading of the same record gives the same bytes.
#include "desktop/pelorin_desktop/scope/engine_scope.h"
#include "door_fixture.h"
#include "mcp_door/seal_door/scope/scope_lines.h"

namespace door_testing {
namespace {

namespace ds = door::scope;

class StoreScopeTest : public DoorFixture {};

TEST_F(StoreScopeTest, OfStoreReadsTheLedgerAndThePinsKeptOutside) {
  const std::string none = "Newest pin kept on this computer, outside the record: none.";
  EXPECT_EQ(ds::of_store(root(), engine() / "pins"),
            "Sealed in this record: nothing yet. The record has no rows.\n" + none +
                "\nRows since that pin: none to count. Nothing is sealed yet.");
  write("a.md", "one");
  write("b.md", "two");
  pin();
  write("c.md", "three");
  const std::string pinned = ds::of_store(root(), engine() / "pins");
  EXPECT_EQ(ds::lines(store().rows(), {})[0], pinned.substr(0, pinned.find('\n')));
  EXPECT_NE(pinned.find("Newest pin kept on this computer, outside the record: row 1, made 2026-03-01 12:00:00 UTC."),
            std::string::npos)
      << pinned;
  EXPECT_TRUE(pinned.ends_with("\nRows since that pin: 1. No pin has seen them."));
  // With outside false the second line says none, whatever the folder holds.
  EXPECT_NE(ds::of_store(root(), engine() / "pins", false).find("\n" + none + "\n"), std::string::npos);
  // A folder holding only a head file holds no pin.
  fs::create_directories(engine() / "heads");
  write_file(engine() / "heads" / "pin-x.head.json", "{}");
  EXPECT_NE(ds::of_store(root(), engine() / "heads").find("\n" + none + "\n"), std::string::npos);
  // A ledger that cannot be read gives exactly the three fixed lines.
  fs::rename(root() / "ledger.jsonl", root() / "kept.jsonl");
  fs::create_directories(root() / "ledger.jsonl");
  EXPECT_EQ(ds::of_store(root(), engine() / "pins"),
            "Sealed in this record: the record cannot be read right now.\n"
            "Newest pin kept on this computer, outside the record: not read.\n"
            "Rows since that pin: not counted.");
}

TEST_F(StoreScopeTest, TheSameRecordGivesTheSameBytesAsTheDesktopShows) {
  // An engine folder's own store is its "sealed" folder, with its pins beside it.
  const fs::path sealed = engine() / "sealed";
  seal::Store s(sealed, seal::StoreOptions{.clock = clock()});
  s.write("a.md", "one");
  s.write("b.md", "two");
  s.pin(engine() / "pins");
  s.write("a.md", "again");
  write_file(engine() / "pins" / "pin-x.head.json", "{}");
  const std::string door_text = ds::of_store(sealed, engine() / "pins");
  EXPECT_EQ(door_text, desktop::scope::text(engine()));
  EXPECT_NE(door_text.find("Rows since that pin: 1."), std::string::npos) << door_text;
}

}  // namespace
}  // namespace door_testing
