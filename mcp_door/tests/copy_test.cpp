// The one-time copy of the pins and receipts an older door kept inside the store: what is
// copied, what is skipped, the note left in the store byte for byte, and when nothing is done.
#include "door_fixture.h"
#include "mcp_door/seal_door/frame/one_time_copy.h"

namespace door_testing {
namespace {

// Maps the path of each regular file, relative to the folder and at any depth, to its bytes. Two
// such maps compare equal only when no file was added, removed or changed; empty folders and
// permissions do not show. A missing folder gives an empty map.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return out;
}

class CopyTest : public DoorFixture {
 protected:
  // A store with rows and one pin inside it, the pin's head file beside it and a stray file.
  std::string store_with_pins_inside() {
    write("a.md", "one");
    write("b.md", "two");
    const seal::PinWritten made = pin(root() / "pins");
    // The head file shares the pin's stem and differs only in its ending, so a copy that matched
    // on the start of the name alone would take it too.
    write_file(root() / "pins" / (made.path.stem().string() + ".head.json"), "{\"head\": 1}");
    write_file(root() / "pins" / "other.json", "{}");
    return made.path.filename().string();
  }
  // Each call makes a new door on the same store, so a second call stands for the door starting
  // again. No value back means there is nothing to report, whether files were copied or not.
  std::optional<std::string> copy() { return door::copy_out_once(make_door()); }
};

TEST_F(CopyTest, OnlyThePinsAndReceiptsAreCopiedOutOnceWithTheNote) {
  const std::string pin_name = store_with_pins_inside();
  write_file(root() / "receipts" / "demo.1.json", "{\"receipt\": 1}");
  // A leading zero in the number, or a capital in the namespace, makes the name no receipt name.
  // Such files are passed over without a word: the note below counts one receipt and lists none as
  // skipped.
  write_file(root() / "receipts" / "demo.01.json", "{}");
  write_file(root() / "receipts" / "Demo.2.json", "{}");
  const auto before = files_under(root());
  EXPECT_EQ(copy(), std::nullopt);
  auto after = files_under(root());
  ASSERT_TRUE(after.contains("outside_copy.json"));
  const std::string note = after["outside_copy.json"];
  // The note is the one file the copy may add to the store, so it is taken out before the two maps
  // are compared.
  after.erase("outside_copy.json");
  EXPECT_EQ(after, before) << "the store's own files are never changed";
  EXPECT_EQ(files_under(engine() / "pins_copied"),
            (std::map<std::string, std::string>{{pin_name, read_file(root() / "pins" / pin_name)}}));
  EXPECT_EQ(files_under(engine() / "receipts"),
            (std::map<std::string, std::string>{{"demo.1.json", "{\"receipt\": 1}"}}));
  // The copied pins must not land in the folder for pins made outside, or they would pass for
  // outside copies.
  EXPECT_FALSE(fs::exists(engine() / "pins"));
  // The whole text can be compared because the fixture's clock is fixed and the keys come in
  // sorted order.
  EXPECT_EQ(note,
            "{\"copied_at\": \"2026-03-01T12:00:00Z\", \"kind\": \"outside_copy\", \"line\": \"The pins and receipts "
            "that were inside this store were copied outside it once, when the door started, and left where they "
            "were. The copied pins are kept apart from the pins made outside the store: the store is compared with "
            "them, and they never count as an outside copy, since they were inside the store until then. record_pin "
            "makes a pin outside the store, in " +
                (engine() / "pins").string() +
                ". The door reads this note for nothing: it works the folders out from the store's own path.\", "
                "\"pins\": {\"copied\": 1, \"from\": \"pins/\", \"skipped\": [], \"to\": \"" +
                (engine() / "pins_copied").string() +
                "\"}, \"receipts\": {\"copied\": 1, \"from\": \"receipts/\", \"skipped\": [], \"to\": \"" +
                (engine() / "receipts").string() + "\"}, \"v\": 1}\n");
  // The folder is open to its owner alone, and so is each file in it, whatever the modes inside
  // the store were.
  EXPECT_EQ(fs::status(engine() / "pins_copied").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(engine() / "pins_copied" / pin_name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Once the target folders stand, nothing is copied again, and no note is written again.
  fs::remove(root() / "outside_copy.json");
  // A second run of the copy would take this file as well, so the count staying at 1 shows that
  // none took place.
  write_file(root() / "pins" / "pin-later.json", "{}");
  EXPECT_EQ(copy(), std::nullopt);
  EXPECT_FALSE(fs::exists(root() / "outside_copy.json"));
  EXPECT_EQ(files_under(engine() / "pins_copied").size(), 1u);
}

TEST_F(CopyTest, APinWithASecondNameOrOverTheCapIsSkippedAndNamed) {
  const std::string pin_name = store_with_pins_inside();
  // The second name lies outside the store, yet it is the pin inside that is skipped, since both
  // names lead to the same file.
  fs::create_hard_link(root() / "pins" / pin_name, engine() / "second-name.json");
  write_file(root() / "pins" / "pin-big.json", std::string(1048577, 'x'));
  // The cap is inclusive: 1048576 bytes are copied whole, and one byte more is skipped.
  write_file(root() / "pins" / "pin-just.json", std::string(1048576, 'x'));
  EXPECT_EQ(copy(), std::nullopt);
  EXPECT_EQ(fs::file_size(engine() / "pins_copied" / "pin-just.json"), 1048576u);
  EXPECT_FALSE(fs::exists(engine() / "pins_copied" / pin_name));
  const nlohmann::json note = nlohmann::json::parse(read_file(root() / "outside_copy.json"));
  // The one copied is pin-just.json; the real pin is left out for its second name and pin-big.json
  // for its size.
  EXPECT_EQ(note["pins"]["copied"], 1);
  EXPECT_EQ(note["pins"]["skipped"], (nlohmann::json{pin_name, "pin-big.json"})) << "in name order";
}

TEST_F(CopyTest, EveryFileSkippedLeavesTheFolderAndNoNote) {
  write("a.md", "one");
  write_file(root() / "pins" / "pin-big.json", std::string(1048577, 'x'));
  EXPECT_EQ(copy(), std::nullopt);
  // The target folder is made even when no file in it passes, while the note is written only when
  // something was copied.
  EXPECT_TRUE(fs::is_directory(engine() / "pins_copied"));
  EXPECT_TRUE(fs::is_empty(engine() / "pins_copied"));
  EXPECT_FALSE(fs::exists(root() / "outside_copy.json"));
}

TEST_F(CopyTest, NothingIsCopiedOutOfTheAppsStoreOrWherePinsStayInside) {
  store_with_pins_inside();
  // The app's own store: a "sealed" folder with engine.json beside it.
  fs::create_directories(engine() / "app");
  // The whole store moves with its pins, so there is something to copy and only the kind of store
  // holds the copy back.
  fs::rename(root(), engine() / "app" / "sealed");
  write_file(engine() / "app" / "engine.json", "{}");
  // The door is built by hand here, because make_door would make an empty folder at root() and
  // serve that.
  EXPECT_EQ(door::copy_out_once(door::Door(engine() / "app" / "sealed", settings())), std::nullopt);
  EXPECT_FALSE(fs::exists(engine() / "app" / "pins_copied"));
  fs::rename(engine() / "app" / "sealed", root());
  // Either file in the store is enough to stop the copy. Each is removed before the next turn, so
  // each is tried alone.
  for (const char* own : {"engine.json", "pinning.json"}) {
    write_file(root() / own, "{}");
    EXPECT_EQ(copy(), std::nullopt);
    EXPECT_FALSE(fs::exists(engine() / "pins_copied")) << own;
    fs::remove(root() / own);
  }
  // The copied-pins folder is the pins folder's name with "_copied" added, so this setting would
  // put the copies at "kept_copied", back inside the store.
  pins_setting = root() / "kept";
  EXPECT_EQ(copy(), std::nullopt);
  EXPECT_FALSE(fs::exists(root() / "kept_copied"));
}

TEST_F(CopyTest, ACopyThatCannotBeMadeSaysSoAndIsTriedAgain) {
  store_with_pins_inside();
  // The copied-pins folder would lie below a file, where no folder can be made.
  write_file(engine() / "blocked", "a file");
  pins_setting = engine() / "blocked" / "pins";
  // The failure comes back as a sentence and is not thrown, so a copy that fails does not keep the
  // door from starting.
  const auto said = copy();
  ASSERT_TRUE(said);
  EXPECT_TRUE(said->starts_with("the one-time copy of the pins inside this store to " +
                                (engine() / "blocked" / "pins_copied").string() + " could not be made: "))
      << *said;
  EXPECT_TRUE(said->ends_with("; the door tries again the next time it starts")) << *said;
  EXPECT_FALSE(fs::exists(root() / "outside_copy.json"));
  // The failed try left neither a note nor a target folder behind, so once the blocking file is
  // gone the next door makes the copy in full.
  fs::remove(engine() / "blocked");
  EXPECT_EQ(copy(), std::nullopt);
  EXPECT_EQ(files_under(engine() / "blocked" / "pins_copied").size(), 1u);
}

TEST_F(CopyTest, TheNoteAfterTheFirstOutsidePinIsLeftOnce) {
  write("a.md", "one");
  const door::Door door = make_door();
  // With no pins inside the store the note has another line, a count of 0 and no receipts entry,
  // and it names the pins folder itself, not the copied one.
  door::note_the_outside(door);
  const std::string note = read_file(root() / "outside_copy.json");
  EXPECT_EQ(note,
            "{\"copied_at\": \"2026-03-01T12:00:00Z\", \"kind\": \"outside_copy\", \"line\": \"This store's pins "
            "and receipts are kept outside the store folder. Nothing was inside it to copy. The door reads this "
            "note for nothing: it works the folders out from the store's own path.\", \"pins\": {\"copied\": 0, "
            "\"from\": \"pins/\", \"skipped\": [], \"to\": \"" +
                (engine() / "pins").string() + "\"}, \"v\": 1}\n");
  // The door reads the fixture's clock at each call, so a note written again would carry 12:01:00
  // as copied_at; equal bytes show the first was kept.
  later(60);
  door::note_the_outside(door);
  EXPECT_EQ(read_file(root() / "outside_copy.json"), note);
}

TEST(CopyNames, ReceiptNamesAreANamespaceASequenceNumberAndJson) {
  // A number may have up to 16 digits; the one with 17 below is refused. The namespace may start
  // with a digit, but not with a dot or a dash.
  for (const char* yes : {"demo.1.json", "a.b_c-d.1234567890123456.json", "0x.9.json"})
    EXPECT_TRUE(door::is_receipt_name(yes)) << yes;
  for (const char* no : {"demo.0.json", "demo.01.json", "Demo.1.json", ".demo.1.json", "demo.1.json.tmp", "demo.json",
                         "demo.12345678901234567.json", "-x.1.json"})
    EXPECT_FALSE(door::is_receipt_name(no)) << no;
}

}  // namespace
}  // namespace door_testing
