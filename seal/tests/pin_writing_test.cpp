// Pin writing: names, bytes and modes of pin, send and pointer files, the sinks, the pin
// step's refusals, and every shape it writes read back through the pins folder reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "seal/evidence/pin_checks.h"
#include "seal/evidence/pins_folder.h"
#include "seal/tests/pin_ledger.h"
#include "seal/tests/scratch_folder.h"
#include "seal/witness/pin_files.h"
#include "seal/witness/pin_sinks.h"
#include "seal/witness/pin_step.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;
using testing::TestLedger;
using testing::write_text;

// Joins times copies of two, so repeat("34", 32) gives 64 characters, the hex length of a SHA-256,
// and repeat("12", 16) gives 32. A count of zero or less gives an empty string.
std::string repeat(const std::string& two, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += two;
  return out;
}

// Worked out with python3's json.dumps(sort_keys=True, separators=(',', ':')).
const std::string FULL_PIN =
    R"({"at":"2026-10-17T09:30:05.123456Z","checkpoint":{"at":"2026-10-17T09:30:04.000000Z","prefix":")" +
    repeat("34", 32) + R"(","sha256":")" + repeat("56", 32) + R"(","size":777},"fold":{"chain":")" + repeat("12", 16) +
    R"(","day":"2026-10-16","digest":")" + repeat("ef", 32) + R"("},"head":{"chain":")" + repeat("ab", 32) +
    R"(","kind":"head","n":3,"v":1},"issued_at":"2026-10-17T09:30:05Z","kind":"pin","namespace":"demo","root":")" +
    repeat("cd", 32) + R"(","root_n":3,"v":1})";
// The same record as FULL_PIN with the checkpoint key taken out and the rest unchanged. The two
// must be edited together, or the send_bytes check below fails.
const std::string FULL_SEND =
    R"({"at":"2026-10-17T09:30:05.123456Z","fold":{"chain":")" + repeat("12", 16) +
    R"(","day":"2026-10-16","digest":")" + repeat("ef", 32) + R"("},"head":{"chain":")" + repeat("ab", 32) +
    R"(","kind":"head","n":3,"v":1},"issued_at":"2026-10-17T09:30:05Z","kind":"pin","namespace":"demo","root":")" +
    repeat("cd", 32) + R"(","root_n":3,"v":1})";

// Uses lstat, so for a link it reports the link itself and not what it points to.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  // st_mode also carries the file type. For a plain read-only file 0100444 & 07777 leaves 0444,
  // which the tests can compare directly.
  return st.st_mode & 07777;
}

// Holds the same time, prefix, digest and size as the checkpoint in FULL_PIN. Passing it to
// pin_record makes a pin whose send file differs from it.
const CheckpointMark MARK{"2026-10-17T09:30:04.000000Z", repeat("34", 32), repeat("56", 32), 777};

// Gives each test its own scratch folder and a ledger of three rows. The pins folder is not made
// here, so a test that puts files in it before any sink has run must create it first.
class PinWriting : public ::testing::Test {
 protected:
  ScratchFolder dir;
  // Built from dir, so dir has to stay declared above it: members are initialised in the order
  // they are declared.
  fs::path pins = dir / "pins";
  TestLedger ledger;

  // Adds rows stamped 09:00:00, 09:00:01 and 09:00:02. The size is then 3 and the tip has index 2,
  // which is why the refusals further down speak of row 2.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) ledger.add("2026-10-17T09:00:0" + std::to_string(i) + ".000000Z");
  }
  // Takes the ledger as it stands at the call: its size, its last row and the root over all its
  // rows. No fold is given as nullopt with the index -1.
  PinSnapshot snapshot(const std::string& at = "2026-10-17T09:30:05.123456Z") const {
    return PinSnapshot{at, ledger.size(), ledger.rows.back(), ledger.root(ledger.size()), std::nullopt, -1};
  }
  // Two calls with the same time give pins with the same stem, which is how the tests below make
  // names collide.
  Json record(const std::string& at = "2026-10-17T09:30:05.123456Z") const { return pin_record(snapshot(at), "demo"); }
};

TEST_F(PinWriting, FilesHaveTheirCanonicalBytes) {
  const Json full = Json::parse(FULL_PIN);
  EXPECT_EQ(pin_bytes(full), FULL_PIN);
  EXPECT_EQ(send_bytes(full), FULL_SEND);
  // The checkpoint is what sets the two forms apart, so a pin that has none must give the same
  // bytes as its send file.
  Json without = full;
  without.erase("checkpoint");
  EXPECT_EQ(send_bytes(without), pin_bytes(without));
  // The stem is the pin's at with its dashes, colons and dot dropped: 2026-10-17T09:30:05.123456Z
  // becomes 20261017T093005123456Z.
  EXPECT_EQ(stem_of(full), "pin-20261017T093005123456Z");
}

TEST_F(PinWriting, NamesTakeASuffixWhenTaken) {
  DirectorySink sink(pins);
  const Json r = record();
  EXPECT_EQ(sink.put(r), pins / "pin-20261017T093005123456Z.json");
  EXPECT_EQ(sink.put(r), pins / "pin-20261017T093005123456Z-1.json");
  // A send file whose pin was removed keeps its name used.
  write_text(pins / "pin-20261017T093005123456Z-2.send.json", "{}");
  EXPECT_EQ(sink.put(r), pins / "pin-20261017T093005123456Z-3.json");
  // A dangling link takes a name too.
  fs::create_symlink(dir / "nowhere", pins / "pin-20261017T093005123456Z-4.json");
  EXPECT_EQ(sink.put(r), pins / "pin-20261017T093005123456Z-5.json");
  // The link at -4 had to be seen as a link. Following it would find no file, and a write through
  // that name would have created nowhere.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  EXPECT_EQ(mode_of(pins / "pin-20261017T093005123456Z.json"), 0444u);
  EXPECT_EQ(read_text(pins / "pin-20261017T093005123456Z.json"), pin_bytes(r));
  // The six are the four pins put here (no suffix, -1, -3 and -5), the lone send file at -2 and
  // the dangling link at -4.
  EXPECT_EQ(sink.names().size(), 6u);
  // Listing a folder that does not exist gives an empty list and no error.
  EXPECT_TRUE(DirectorySink(dir / "missing").names().empty());
}

TEST_F(PinWriting, APinTakesAwayTheTemporaryFilesOfWritersThatNoLongerRun) {
  fs::create_directories(pins);
  // Forks a child that ends at once, to get the number of a process that is known to be gone.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from the
  // test process, so neither happens twice.
  if (gone == 0) ::_exit(0);
  // Until it is waited for, an ended child remains as a zombie and its number still counts as a
  // process. Reaping it here makes the number free.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string stem = ".pin-20261017T093005123456Z", dead = std::to_string(gone);
  // The parent of the test process serves as a writer that is still running.
  const std::string running = std::to_string(::getppid());
  // A name is cleared when it has the leading dot, a pin or send name with or without a suffix,
  // the number of an ended process, and .tmp. Each entry in kept breaks one or more of these.
  const std::vector<std::string> cleared = {stem + ".json." + dead + ".tmp", stem + "-1.send.json." + dead + ".tmp"};
  const std::vector<std::string> kept = {
      stem + "-2.json." + running + ".tmp",  // a writer still at work
      stem + ".json.12ab.tmp",               // no process number
      stem.substr(1) + ".json." + dead + ".tmp",
      ".notes.json." + dead + ".tmp",
      "notes.tmp",
  };
  for (const auto& name : cleared) write_text(pins / name, "{\"at\":");
  for (const auto& name : kept) write_text(pins / name, "{\"at\":");
  DirectorySink(pins).put(record());
  for (const auto& name : cleared) EXPECT_FALSE(fs::exists(pins / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(pins / name)) << name;
}

TEST_F(PinWriting, RefusesWhenEveryNameIsTaken) {
  fs::create_directories(pins);
  write_text(pins / "pin-20261017T093005123456Z.json", "");
  // With the plain name above, this takes all 1000 names: no suffix and -1 to -999. The reader
  // accepts no suffix past 999, so the sink has to refuse instead of counting on.
  for (int n = 1; n <= 999; ++n) write_text(pins / ("pin-20261017T093005123456Z-" + std::to_string(n) + ".json"), "");
  try {
    DirectorySink(pins).put(record());
    FAIL();
  } catch (const Refused& e) {
    EXPECT_EQ(std::string(e.what()), "could not find a free pin name in " + pins.string());
  }
}

TEST_F(PinWriting, WithoutAMirrorNoSendFileIsWrittenAndThePointerMoves) {
  const PinKept first = keep_pin(record(), pins);
  const PinKept second = keep_pin(record(), pins);
  // The -1 name comes first because '-' sorts before '.' in plain text order. The pointer must
  // still take -1 as the newer pin, so it cannot go by this order.
  EXPECT_EQ(DirectorySink(pins).names(),
            (std::vector<std::string>{"pin-20261017T093005123456Z-1.json", "pin-20261017T093005123456Z.json"}));
  const fs::path pointer = dir / "pins.newest.json";
  // The digest is taken over the bytes of the second pin as they lie on disk, and the pointer
  // stands beside the pins folder, not in it.
  EXPECT_EQ(read_text(pointer), R"({"kind":"newest_pin","name":"pin-20261017T093005123456Z-1.json","sha256":")" +
                                    sha256_hex(read_text(second.path)) + R"(","v":1})");
  // Pins are 0444 because they stay as written. The pointer is replaced with each new pin and
  // keeps its owner's write permission.
  EXPECT_EQ(mode_of(pointer), 0644u);
  EXPECT_FALSE(fs::exists(dir / "pins.newest.json.tmp"));
  EXPECT_EQ(newest_pin(pins).first->entries.at(0).name, "pin-20261017T093005123456Z-1.json");
}

TEST_F(PinWriting, EnsurePointerOnlyMakesAMissingOne) {
  DirectorySink sink(pins);
  sink.put(record("2026-10-17T09:30:05.000001Z"));
  const fs::path newest = sink.put(record("2026-10-17T09:30:06.000001Z"));
  const fs::path pointer = dir / "pins.newest.json";
  // The path comes back when a pointer was made. nullopt means none was, either because one is
  // already there or because there is no pin to name.
  EXPECT_EQ(ensure_pointer(pins), pointer);
  EXPECT_EQ(read_text(pointer), pointer_bytes(newest.filename().string(), read_text(newest)));

  // A pointer left at an older pin stays until the next pin moves it.
  const std::string stale =
      pointer_bytes("pin-20261017T093005000001Z.json", read_text(pins / "pin-20261017T093005000001Z.json"));
  fs::remove(pointer);
  write_text(pointer, stale);
  EXPECT_EQ(ensure_pointer(pins), std::nullopt);
  EXPECT_EQ(read_text(pointer), stale);
  // The second half of the pair is the problem. The pointer names the pin of 09:30:05 while the
  // folder also holds the one of 09:30:06, so it is refused.
  EXPECT_TRUE(newest_pin(pins).second);
  keep_pin(record("2026-10-17T09:30:07.000001Z"), pins);
  EXPECT_FALSE(newest_pin(pins).second);
  EXPECT_EQ(ensure_pointer(dir / "empty"), std::nullopt);
}

TEST_F(PinWriting, AMirrorIsRefusedAPlaceGivenTwice) {
  fs::create_directories(pins);
  fs::create_directories(dir / "second");
  fs::create_directory_symlink(pins, dir / "alias");
  // One folder spelt with a trailing slash, through a link and through a parent step. The folder x
  // does not exist, so the comparison may not depend on every part of the path being there.
  for (const fs::path& again : {dir / "pins/", dir / "alias", dir / "x/../pins"}) {
    try {
      MirrorSink(pins, {again}, "demo");
      ADD_FAILURE() << again;
    } catch (const Refused& e) {
      // The message quotes the place as it was given, not as it was resolved.
      EXPECT_EQ(std::string(e.what()),
                "the place " + again.string() + " is the pins folder again; give each place once");
    }
  }
  try {
    // Places are compared with each other as well as with the pins folder, and the later one is
    // reported as the repeat.
    MirrorSink(pins, {dir / "second", dir / "second/"}, "demo");
    ADD_FAILURE();
  } catch (const Refused& e) {
    EXPECT_EQ(std::string(e.what()), "the place " + (dir / "second/").string() + " is the place " +
                                         (dir / "second").string() + " again; give each place once");
  }
  // The namespace is checked on construction, even when no places are given.
  EXPECT_THROW(MirrorSink(pins, {}, "Bad Name"), Refused);
}

TEST_F(PinWriting, APlaceInOtherLetterCaseIsTheSameOnlyWhereFoldersIgnoreCase) {
  fs::create_directories(pins);
  // Passed as the fourth argument, it makes the sink treat names as a case-ignoring file system
  // would, so the rule can be tested where case does count.
  const CaseIgnoringNames ignoring;
  const std::string again = "the place " + (dir / "PINS").string() + " is the pins folder again; give each place once";
  try {
    MirrorSink(pins, {dir / "PINS"}, "demo", ignoring);
    ADD_FAILURE();
  } catch (const Refused& e) {
    EXPECT_EQ(std::string(e.what()), again);
  }
  try {
    // Neither folder exists yet, and the two differ in case and in a trailing slash. They must
    // still be matched before anything is put there.
    MirrorSink(pins, {dir / "Away", dir / "AWAY/"}, "demo", ignoring);
    ADD_FAILURE();
  } catch (const Refused& e) {
    EXPECT_EQ(std::string(e.what()), "the place " + (dir / "AWAY/").string() + " is the place " +
                                         (dir / "Away").string() + " again; give each place once");
  }
  // Where case tells folders apart, PINS is a folder of its own and gets the pin too.
  MirrorSink sink(pins, {dir / "PINS"}, "demo");
  const fs::path kept = sink.put(record());
  EXPECT_TRUE(sink.problems().empty());
  EXPECT_EQ(read_text(dir / "PINS" / kept.filename()), read_text(kept));
}

TEST_F(PinWriting, AMirrorKeepsThePinAndItsSendFileInEveryPlace) {
  MirrorSink sink(pins, {dir / "second", dir / "third"}, "demo");
  // The mark makes pin and send bytes differ, so a sink that wrote one in place of the other would
  // fail the comparisons below.
  Json r = pin_record(snapshot(), "demo", MARK);
  const fs::path kept = sink.put(r);
  EXPECT_TRUE(sink.problems().empty());
  const std::string name = kept.filename().string();
  // The pins folder is in the list too: once there is a mirror, the send file is also written
  // beside the pin kept at home.
  for (const fs::path& place : {pins, dir / "second", dir / "third"}) {
    EXPECT_EQ(read_text(place / name), pin_bytes(r)) << place;
    EXPECT_EQ(read_text(place / send_name(name)), send_bytes(r)) << place;
    EXPECT_EQ(mode_of(place / send_name(name)), 0444u);
  }
  // A retry into a place that already holds the same bytes is no problem.
  DirectorySink second(dir / "second");
  EXPECT_EQ(second.put_file(name, pin_bytes(r)), dir / "second" / name);
}

TEST_F(PinWriting, APlaceThatFailsIsReportedAndLeftAsItWas) {
  const Json r = record();
  const std::string name = "pin-20261017T093005123456Z.json";
  fs::create_directories(dir / "second");
  fs::create_directories(dir / "third");
  write_text(dir / "second" / name, "other bytes");
  // In second the pin's own name is taken, in third the name of its send file. Either one makes
  // the place fail.
  write_text(dir / "third" / send_name(name), "other send");
  MirrorSink sink(pins, {dir / "second", dir / "third"}, "demo");
  // A failing place does not stop the pin from being kept, so put still returns its path in the
  // pins folder and the failures are read from problems().
  EXPECT_EQ(sink.put(r), pins / name);
  // Two places failed but one problem is listed: it names the first place and counts the rest,
  // here "1 more place".
  ASSERT_EQ(sink.problems().size(), 1u);
  EXPECT_EQ(sink.problems()[0].message(),
            "could not keep the pin in " + (dir / "second").string() + ": " + name +
                " is already there with other bytes, and is never overwritten, and 1 more place failed too; the pin "
                "is kept in the pins folder");
  EXPECT_EQ(read_text(dir / "second" / name), "other bytes");
  EXPECT_EQ(read_text(dir / "third" / send_name(name)), "other send");

  // The next put that reaches every place clears the problems.
  fs::remove(dir / "second" / name);
  fs::remove(dir / "third" / send_name(name));
  sink.put(record("2026-10-17T09:31:00.000000Z"));
  EXPECT_TRUE(sink.problems().empty());

  // The fields are the place, the reason, how many other places failed, and whether it was the
  // send file beside the pin that failed. The count also picks the wording: 0 adds nothing, 2
  // gives "2 more places".
  const std::vector<std::pair<SinkProblem, std::string>> messages = {
      {{"P", "why", 0, true}, "could not write the send file beside the pin in P: why; the pin itself is kept"},
      {{"S", "why", 2, false},
       "could not keep the pin in S: why, and 2 more places failed too; the pin is kept in the "
       "pins folder"},
  };
  for (const auto& [problem, text] : messages) EXPECT_EQ(problem.message(), text);
  EXPECT_EQ(std::string(SinkFailed({messages[0].first, messages[1].first}, pins / name).what()),
            messages[0].second + "; " + messages[1].second);
}

TEST_F(PinWriting, RefusesATipOrFoldThatGivesNoReadablePin) {
  const auto refusal = [](const PinSnapshot& s) {
    try {
      pin_record(s, "demo");
    } catch (const Refused& e) {
      return std::string(e.what());
    }
    // Matches no expected message, so a snapshot that is wrongly accepted shows up as a failed
    // comparison.
    return std::string("(written)");
  };
  PinSnapshot s = snapshot();
  s.last_row = Json{{"_unreadable", "garbage"}};
  EXPECT_EQ(refusal(s), "the ledger tip, row 2, is not a readable row with a chain, so no pin was written, run verify");
  // Each case starts again from a good row, so one fault at a time is tested. A missing chain
  // gives the same refusal as a row that cannot be read.
  s.last_row = ledger.rows.back();
  s.last_row->erase("chain");
  EXPECT_EQ(refusal(s), "the ledger tip, row 2, is not a readable row with a chain, so no pin was written, run verify");
  s.last_row = ledger.rows.back();
  (*s.last_row)["size"] = 99;
  // The chain must be the start of the row's own digest. Changing size to 99 changes the digest
  // while the stored chain stays, so the two no longer match.
  EXPECT_EQ(refusal(s),
            "the ledger tip, row 2, does not give a head: its chain is not the start of its own digest, so "
            "no pin was written, run verify");
  s = snapshot();
  s.last_fold = Json{{"_unreadable", "{"}};
  // This index goes into the message as "fold 4", while the row number comes from the ledger size
  // less one.
  s.last_fold_index = 4;
  EXPECT_EQ(refusal(s), "fold 4, the latest fold, is not a readable fold, so no pin was written, run verify");
  s = snapshot();
  // The row and the fold are good here, but the reader wants six decimals in at. The pin is
  // refused instead of being written in a form that could not be read back.
  s.at = "2026-10-17T09:30:05Z";
  EXPECT_EQ(refusal(s), "the pin would not be readable, so no pin was written, run verify");

  // An empty ledger pins its empty head.
  const Json empty = pin_record(
      PinSnapshot{"2026-10-17T09:30:05.000000Z", 0, std::nullopt, testing::EMPTY_ROOT_HEX, std::nullopt, -1}, "demo");
  // With no rows there is no tip to take a chain from, so the head gets the zero chain and the
  // count 0.
  EXPECT_EQ(empty["head"]["chain"], ZERO_CHAIN);
  EXPECT_EQ(normal(empty)->n, 0);
}

}  // namespace
}  // namespace seal
