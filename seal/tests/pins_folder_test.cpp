// The pins folder as read: the three pin shapes, send files, the folder's order, the plain
// file reader and the newest-pin pointer.
#include "seal/evidence/pins_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "seal/evidence/pin_record.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

const std::string CHAIN64(32, 'a');
// 64 hex characters, built by a lambda that is called on the spot so that the string can be const.
// It differs from HEX_CD so that a chain read in place of a root would be noticed.
const std::string HEX_AB = [] {
  std::string s;
  for (int i = 0; i < 32; ++i) s += "ab";
  return s;
}();
const std::string HEX_CD = [] {
  std::string s;
  for (int i = 0; i < 32; ++i) s += "cd";
  return s;
}();

// A contract-shape pin as the writer makes it; canonical bytes written out by hand.
const std::string PIN_BYTES =
    R"({"at":"2025-03-14T09:26:53.589793Z","head":{"chain":")" + HEX_AB +
    R"(","kind":"head","n":3,"v":1},"issued_at":"2025-03-14T09:26:53Z","kind":"pin","namespace":"demo","root":")" +
    HEX_CD + R"(","root_n":3,"v":1})";
// The at of PIN_BYTES without its punctuation, as the writer names a pin.
const std::string PIN_NAME = "pin-20250314T092653589793Z.json";

// Parses afresh on each call, so a test may change its copy without touching the others.
Json contract_pin() { return Json::parse(PIN_BYTES); }

// The tip shape: count, chain and root sit under tip, and the chain is a short text such as "c4"
// for n 4. Here "fold": null is a valid way to say there is no fold, while the contract shape
// refuses it.
Json tip_pin(const std::string& at, std::int64_t n) {
  return Json{{"at", at}, {"tip", {{"n", n}, {"chain", "c" + std::to_string(n)}, {"root", HEX_CD}}}, {"fold", nullptr}};
}

TEST(PinRecord, ReadsEachShapeIntoTheNormalForm) {
  const auto pin = normal(contract_pin());
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->at, "2025-03-14T09:26:53.589793Z");
  EXPECT_EQ(pin->n, 3);
  EXPECT_EQ(pin->chain, HEX_AB);
  EXPECT_EQ(pin->root, HEX_CD);
  EXPECT_FALSE(pin->fold);

  const auto tip = normal(tip_pin("2025-03-14T09:26:53.000001Z", 4));
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->n, 4);
  EXPECT_EQ(tip->chain, "c4");
  EXPECT_FALSE(tip->fold);  // a tip-shape pin with "fold": null has no fold

  const Json old{{"ts", "2025-03-14T09:26:53.000001Z"}, {"tip_index", -1}, {"tip_chain", "0"}, {"fold", nullptr}};
  const auto old_pin = normal(old);
  ASSERT_TRUE(old_pin);
  // The old shape stores the index of the last row, so the count is one more: -1 becomes 0, an
  // empty ledger.
  EXPECT_EQ(old_pin->n, 0);
  // The old shape has no root, and the normal form leaves it empty instead of making one up.
  EXPECT_FALSE(old_pin->root);

  Json with_fold = old;
  with_fold["fold"] = {{"day", "2025-03-13"}, {"digest", "d"}, {"chain", "f"}, {"extra", 1}};
  // A fold in this shape may carry further keys. Day, digest and chain are kept and "extra" is
  // dropped without refusing the pin.
  EXPECT_EQ(normal(with_fold)->fold, (PinFold{"2025-03-13", "d", "f"}));
}

TEST(PinRecord, RefusesWhatIsNotAnUnsignedPin) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  // Each change spoils one rule. Where at and issued_at depend on each other both are moved, as
  // with 29 February 2025, so the missing day is the cause and not a mismatch in seconds.
  const std::vector<Case> cases = {
      {"at a later second than issued_at",
       [](Json& p) { p["at"] = "2025-03-14T09:26:53.999999Z", p["issued_at"] = "2025-03-14T09:26:54Z"; }},
      {"signed", [](Json& p) { p["key_id"] = HEX_AB, p["sig"] = std::string(128, 'a'); }},
      {"fold null", [](Json& p) { p["fold"] = nullptr; }},
      {"root without root_n", [](Json& p) { p.erase("root_n"); }},
      {"root_n not n", [](Json& p) { p["root_n"] = 4; }},
      {"v as 1.0", [](Json& p) { p["v"] = 1.0; }},
      {"kind head", [](Json& p) { p["kind"] = "head"; }},
      {"bad namespace", [](Json& p) { p["namespace"] = "Demo"; }},
      {"at in whole seconds", [](Json& p) { p["at"] = "2025-03-14T09:26:53Z"; }},
      {"at on no real day",
       [](Json& p) { p["at"] = "2025-02-29T09:26:53.000000Z", p["issued_at"] = "2025-02-29T09:26:53Z"; }},
      {"head n a boolean", [](Json& p) { p["head"]["n"] = true; }},
      {"no namespace", [](Json& p) { p.erase("namespace"); }},
  };
  for (const Case& c : cases) {
    // A fresh pin for each case keeps one change from hiding the next.
    Json pin = contract_pin();
    c.change(pin);
    EXPECT_FALSE(normal(pin)) << c.what;
  }
  Json tip = tip_pin("2025-03-14T09:26:53.000001Z", 1);
  // A boolean count is refused here too, so true is not read as 1.
  tip["tip"]["n"] = true;
  EXPECT_FALSE(normal(tip));
  // -1 is the lowest index, for an empty ledger. -2 would give a count of -1.
  EXPECT_FALSE(
      normal(Json{{"ts", "2025-03-14T09:26:53.000001Z"}, {"tip_index", -2}, {"tip_chain", "0"}, {"fold", nullptr}}));
  // A value that is not an object gives an empty result and no exception.
  EXPECT_FALSE(normal(Json::array()));
}

TEST(PinRecord, KeepsOnlyAWellFormedCheckpointMark) {
  const Json mark{{"at", "2025-03-14T09:26:50.000000Z"}, {"prefix", HEX_AB}, {"sha256", HEX_CD}, {"size", 10}};
  Json pin = contract_pin();
  // A good mark is kept. The steps after it show that a mark the reader cannot accept is left out
  // while the pin itself still counts.
  pin["checkpoint"] = mark;
  ASSERT_TRUE(normal(pin)->checkpoint);
  EXPECT_EQ(normal(pin)->checkpoint->size, 10);

  pin["checkpoint"]["fifth"] = 1;  // dropped, and the pin still reads
  ASSERT_TRUE(normal(pin));
  EXPECT_FALSE(normal(pin)->checkpoint);

  Json old{{"ts", "2025-03-14T09:26:53.000001Z"}, {"tip_index", 1}, {"tip_chain", "x"}, {"fold", nullptr}};
  old["checkpoint"] = mark;  // no root, so no mark
  EXPECT_FALSE(normal(old)->checkpoint);
}

TEST(PinRecord, PinNamesFollowTheWritersPattern) {
  // A name without a suffix has the number 0, so it comes before -1 of the same stamp.
  EXPECT_EQ(pin_name_order("pin-20250314T092653589793Z.json"), (PinNameOrder{"20250314T092653589793Z", 0}));
  EXPECT_EQ(pin_name_order("pin-20250314T092653589793Z-999.json")->number, 999);
  // Refused are a suffix of 0, a leading zero, a fourth digit, a stamp one digit short, a send
  // file and a foreign name. With -0 and -01 out, no two names share a place in the order.
  for (const char* bad : {"pin-20250314T092653589793Z-0.json", "pin-20250314T092653589793Z-01.json",
                          "pin-20250314T092653589793Z-1000.json", "pin-20250314T09265358979Z.json",
                          "pin-20250314T092653589793Z.send.json", "notes.json"})
    EXPECT_FALSE(pin_name_order(bad)) << bad;
  // The suffix is compared as a number, so 2 comes before 10. As text "-10" would come first.
  EXPECT_LT(*pin_name_order("pin-20250314T092653589793Z-2.json"),
            *pin_name_order("pin-20250314T092653589793Z-10.json"));
  EXPECT_EQ(send_name(PIN_NAME), "pin-20250314T092653589793Z.send.json");
  // Undoes send_name, so a send file leads back to the one pin it belongs to.
  EXPECT_EQ(pin_of_send("pin-20250314T092653589793Z.send.json"), PIN_NAME);
}

// The older send shape. It names its pin in a field, gives the count as head.size and the chain as
// tip_chain, and marks its version with spec.
Json old_send(const std::string& pin_name) {
  return Json{{"at", "2025-03-14T09:26:53.589793Z"},
              {"fold", nullptr},
              {"head", {{"root", HEX_CD}, {"size", 3}}},
              {"namespace", "demo"},
              {"pin", pin_name},
              {"spec", "6"},
              {"tip_chain", HEX_AB}};
}

TEST(SendFile, ReadsBothShapesAndSaysWhyNot) {
  const std::string send = send_name(PIN_NAME);
  // A send file in the contract shape is the pin without its checkpoint. This pin has none, so its
  // own bytes serve as the send file.
  EXPECT_EQ(read_send(PIN_BYTES, send), normal(contract_pin()));
  // The old shape is accepted with indentation and a final newline, so it is not held to canonical
  // bytes.
  EXPECT_EQ(read_send(old_send(PIN_NAME).dump(2) + "\n", send)->n, 3);

  Json with_checkpoint = contract_pin();
  // Even an empty object counts as a checkpoint: the key's presence is enough to refuse the file.
  with_checkpoint["checkpoint"] = Json::object();
  EXPECT_EQ(send_and_why(with_checkpoint, send).second, "it carries a checkpoint, which a send file never vouches for");

  Json unknown_version = old_send(PIN_NAME);
  unknown_version["spec"] = "7";
  EXPECT_EQ(send_and_why(unknown_version, send).second, "its spec '7' is not one this code knows");

  const auto other_pin = send_and_why(old_send("pin-x.json"), send);
  EXPECT_FALSE(other_pin.first);
  EXPECT_EQ(other_pin.second, "its pin field names 'pin-x.json', not " + PIN_NAME + ", the pin it is named for");

  Json extra = old_send(PIN_NAME);
  extra["more"] = 1;
  // An unknown key makes the file unreadable with no reason given. The second value is filled for
  // the cases above that have a message of their own.
  EXPECT_EQ(send_and_why(extra, send), std::make_pair(std::optional<PinRecord>(), std::optional<std::string>()));

  // Goes in as raw text, because a parsed object would no longer show that at was given twice.
  const auto twice = read_send_why(R"({"at":"x","at":"y"})", send);
  EXPECT_FALSE(twice.first);
  EXPECT_FALSE(twice.second);
  const auto surrogate = read_send_why(R"({"kind":"pin","namespace":"\ud800"})", send);
  EXPECT_FALSE(surrogate.first);
  EXPECT_FALSE(surrogate.second);
}

TEST(PinsFolder, SendFilesStandBesideTheirPins) {
  ScratchFolder dir;
  const auto pins = dir / "pins";
  std::filesystem::create_directory(pins);
  write_text(pins / PIN_NAME, PIN_BYTES);
  write_text(pins / send_name(PIN_NAME), PIN_BYTES);  // agrees: no entry of its own
  write_text(pins / "pin-20250314T092653589793Z.complete.json", "not read");

  PinsRead read = read_pins_hashed(pins);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].name, PIN_NAME);
  // The digest is over the file's bytes, and the pointer test further down expects the same one
  // for PIN_BYTES.
  EXPECT_EQ(read.entries[0].sha256, "67c9dcfb249df2674c1dc7e227a8f1bd8d2a0f88d67326d6aaa6a7e3f4f613d3");
  // files lists the send file even though it has no entry, and leaves out the .complete.json name.
  EXPECT_EQ(read.files, (std::vector<std::string>{PIN_NAME, send_name(PIN_NAME)}));

  // The fold differs: the send file is an unreadable entry of its own.
  Json other = contract_pin();
  other["fold"] = {{"day", "2025-03-13"}, {"digest", HEX_AB}, {"chain", "c"}};
  std::filesystem::remove(pins / send_name(PIN_NAME));
  write_text(pins / send_name(PIN_NAME), canonical_bytes(other));
  read = read_pins_hashed(pins);
  ASSERT_EQ(read.entries.size(), 2u);
  // Entries without a record sort first, so the send file comes before its pin here.
  EXPECT_EQ(read.entries[0].name, send_name(PIN_NAME));
  EXPECT_FALSE(read.entries[0].record);
  EXPECT_EQ(read.reasons.at(send_name(PIN_NAME)), "it disagrees with its pin " + PIN_NAME + " on the fold");

  // The pin is gone: the send file stands for it.
  std::filesystem::remove(pins / PIN_NAME);
  std::filesystem::remove(pins / send_name(PIN_NAME));
  write_text(pins / send_name(PIN_NAME), PIN_BYTES);
  read = read_pins_hashed(pins);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].name, send_name(PIN_NAME));
  EXPECT_EQ(read.entries[0].record, normal(contract_pin()));

  // The pin cannot be read.
  write_text(pins / PIN_NAME, "{");
  read = read_pins_hashed(pins);
  // Both stay as entries. The send file would be readable alone, but it stands for a pin only when
  // that pin is absent, not when it is broken.
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.reasons.at(send_name(PIN_NAME)),
            "its pin " + PIN_NAME + " is not readable, so the two cannot be compared");
}

TEST(PinsFolder, OrdersByTimeThenRowsWithUnreadableFirst) {
  ScratchFolder dir;
  // The names run against the wanted order: pin-b has one row and pin-a two at the same time, so
  // the row count has to decide and not the name.
  write_text(dir / "pin-b.json", tip_pin("2025-03-14T09:00:00.000002Z", 1).dump());
  write_text(dir / "pin-a.json", tip_pin("2025-03-14T09:00:00.000002Z", 2).dump());
  // Nine rows but the earliest time, so it comes first among the readable pins: time goes before
  // rows.
  write_text(dir / "pin-c.json", tip_pin("2025-03-14T09:00:00.000001Z", 9).dump());
  write_text(dir / "z.json", "[1]");
  write_text(dir / "y.json", "not json");
  // A parser that kept the last at would read this as a good pin with the latest time and sort it
  // last. Refused, it sorts among the unreadable files.
  write_text(dir / "dup.json", R"({"at":"x","at":"2025-03-14T09:00:00.000003Z","tip":{"n":1,"chain":"c","root":")" +
                                   HEX_CD + R"("},"fold":null})");  // a key given twice: unreadable
  write_text(dir / "notes.txt", "ignored");
  std::vector<std::string> order;
  for (const auto& [name, record] : read_pins(dir.path())) order.push_back(name);
  // First the unreadable files by name, then pin-c at .000001, then pin-b with 1 row and pin-a
  // with 2 at .000002.
  EXPECT_EQ(order,
            (std::vector<std::string>{"dup.json", "y.json", "z.json", "pin-c.json", "pin-b.json", "pin-a.json"}));
  EXPECT_TRUE(read_pins_hashed(dir / "missing").entries.empty());
}

TEST(PlainFile, ReadsOnlyAPlainFileWithOneName) {
  ScratchFolder dir;
  write_text(dir / "f.json", "0123456789");
  EXPECT_EQ(read_plain_file(dir / "f.json"), "0123456789");
  // The second argument caps how much is read. A longer file is cut at that length and does not
  // fail.
  EXPECT_EQ(read_plain_file(dir / "f.json", 4), "0123");

  std::filesystem::create_symlink(dir / "f.json", dir / "link.json");
  std::filesystem::create_directory(dir / "d.json");
  // Opening a pipe to read normally waits for a writer, and there is none here. The reader has to
  // turn it away without getting stuck.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0644), 0);
  for (const char* name : {"link.json", "d.json", "pipe.json"}) {
    try {
      read_plain_file(dir / name);
      ADD_FAILURE() << name;
    } catch (const FileReadError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(name) + " is not a plain file");
    }
  }
  // Both names now share one file with a link count of 2, so the first name is refused as well,
  // although nothing about that name changed.
  std::filesystem::create_hard_link(dir / "f.json", dir / "other.json");
  try {
    read_plain_file(dir / "f.json");
    ADD_FAILURE();
  } catch (const FileReadError& e) {
    EXPECT_EQ(std::string(e.what()),
              "f.json has another name somewhere else (a hard link), so it is not read; remove the other name that "
              "shares this file, or copy the file to a new name and then rename the copy over the original, then "
              "check again");
  }
  EXPECT_THROW(read_plain_file(dir / "missing.json"), FileReadError);
}

// Sets up a folder with two pins, stamped 000001 and 589793 within the same second, and leaves the
// pointer for each test to write. PIN_NAME is the newer one.
class Pointer : public ::testing::Test {
 protected:
  ScratchFolder dir;
  std::filesystem::path pins = dir / "pins";
  std::filesystem::path pointer = dir / "pins.newest.json";
  void SetUp() override {
    std::filesystem::create_directory(pins);
    write_text(pins / "pin-20250314T092653000001Z.json", tip_pin("2025-03-14T09:26:53.000001Z", 1).dump());
    write_text(pins / PIN_NAME, PIN_BYTES);
  }
  // Runs newest_pin, checks that no pin comes back with a refusal and returns its message.
  // "(none)" matches no expected text, so a missing problem fails the caller's comparison.
  std::string refusal() {
    const auto [read, problem] = newest_pin(pins);
    EXPECT_FALSE(read);
    if (!problem) return "(none)";
    EXPECT_EQ(problem->code, "PIN_POINTER");
    return problem->message;
  }
  // The text that newest_pin puts around each reason, kept in one place so the tests can state the
  // reason alone.
  static std::string wrapped(const std::string& why) {
    return "newest pin pointer: " + why + "; every pin was read instead";
  }
};

TEST_F(Pointer, HasTheExactBytesAndPlace) {
  EXPECT_EQ(pointer_path(pins), pointer);
  // A trailing slash leaves the path's last part empty, and the pointer's name is made from the
  // folder's name, so the slash must not count.
  EXPECT_EQ(pointer_path(dir.path() / "pins/"), pointer);
  EXPECT_EQ(
      pointer_bytes(PIN_NAME, PIN_BYTES),
      R"({"kind":"newest_pin","name":"pin-20250314T092653589793Z.json","sha256":"67c9dcfb249df2674c1dc7e227a8f1bd8d2a0f88d67326d6aaa6a7e3f4f613d3","v":1})");
}

TEST_F(Pointer, YieldsTheNewestPinAlone) {
  // No pointer: neither a pin nor a problem.
  EXPECT_FALSE(newest_pin(pins).first);
  // A missing pointer is an ordinary state. Compare the dangling link further down, which is
  // reported as a problem.
  EXPECT_FALSE(newest_pin(pins).second);

  write_text(pointer, pointer_bytes(PIN_NAME, PIN_BYTES));
  const auto [read, problem] = newest_pin(pins);
  EXPECT_FALSE(problem);
  ASSERT_TRUE(read);
  // The folder holds two pins, but through the pointer one entry comes back.
  ASSERT_EQ(read->entries.size(), 1u);
  EXPECT_EQ(read->entries[0].name, PIN_NAME);
  EXPECT_EQ(read->entries[0].record, normal(contract_pin()));
  EXPECT_EQ(newest_by_name(pins), PIN_NAME);
}

TEST_F(Pointer, IsRefusedWhenTheFolderHoldsALaterName) {
  write_text(pointer, pointer_bytes(PIN_NAME, PIN_BYTES));
  // The same stamp with the suffix -1 ranks after the plain name, so the pointer is behind even
  // though both files hold the same bytes.
  write_text(pins / "pin-20250314T092653589793Z-1.json", PIN_BYTES);
  EXPECT_EQ(refusal(), wrapped("pins.newest.json names " + PIN_NAME +
                               ", but pins also holds pin-20250314T092653589793Z-1.json, which the witness would have "
                               "made after it"));
  // Removed so that notes.json alone has to cause the next refusal. Its name gives no place in the
  // order, and the pointer is refused rather than the file ignored.
  std::filesystem::remove(pins / "pin-20250314T092653589793Z-1.json");
  write_text(pins / "notes.json", "{}");
  EXPECT_EQ(refusal(), wrapped("pins.newest.json names " + PIN_NAME +
                               ", but pins also holds notes.json, which the witness would have made after it"));
}

TEST_F(Pointer, IsRefusedWhenItIsNotOneTheWriterMakes) {
  const std::string good = pointer_bytes(PIN_NAME, PIN_BYTES);
  const std::string not_pointer = wrapped("pins.newest.json is not a pointer as the witness makes one");
  // In turn: a newline at the end, an extra key, missing keys, a name that is no pin name, and
  // 5000 spaces. The pointer must have exactly the form pointer_bytes gives, so even the newline
  // is refused.
  for (const std::string& bytes :
       {good + "\n", good.substr(0, good.size() - 1) + R"(,"x":1})", std::string(R"({"kind":"newest_pin"})"),
        std::string(R"({"kind":"newest_pin","name":"notes.json","sha256":"00","v":1})"), std::string(5000, ' ')}) {
    write_text(pointer, bytes);
    EXPECT_EQ(refusal(), not_pointer) << bytes;
  }
  // This stamp ends in 794, one microsecond after the newest pin. No file in the folder is later,
  // so what is reported is that the named pin is absent.
  write_text(pointer, pointer_bytes("pin-20250314T092653589794Z.json", PIN_BYTES));
  EXPECT_EQ(refusal(), wrapped("pins.newest.json names pin-20250314T092653589794Z.json, which is not in pins"));

  // The name is right but the digest was taken over other bytes, so the pin is refused on its
  // content.
  write_text(pointer, pointer_bytes(PIN_NAME, "other bytes"));
  EXPECT_EQ(refusal(), wrapped(PIN_NAME + " does not hold the bytes pins.newest.json records for it"));

  std::filesystem::remove(pointer);
  // The link leads nowhere, yet it occupies the pointer's name. It is reported as unreadable and
  // not taken for a missing pointer.
  std::filesystem::create_symlink(dir / "nowhere", pointer);
  EXPECT_EQ(refusal(), wrapped("pins.newest.json cannot be read (pins.newest.json is not a plain file)"));
}

TEST_F(Pointer, RefusesAPinWithASecondHardLink) {
  write_text(pointer, pointer_bytes(PIN_NAME, PIN_BYTES));
  // The second name lies outside the pins folder and still counts, because the link count belongs
  // to the file and not to a folder.
  std::filesystem::create_hard_link(pins / PIN_NAME, dir / "elsewhere.json");
  EXPECT_EQ(refusal(), wrapped(PIN_NAME + ", which pins.newest.json names, cannot be read (" + PIN_NAME +
                               " has another name somewhere else (a hard link), so it is not read; " +
                               std::string(HARD_LINK_NEXT_STEP) + ")"));
}

}  // namespace
}  // namespace seal
