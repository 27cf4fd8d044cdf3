// The runner's --sink through a whole round of its command line: every place gets the pin
// and its send file, a place inside the store is noted and still written, a place that
// cannot be written fails the run while the pin stands in the pins folder, and places that
// cannot be used are refused before any round writes anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "seal/ledger/timestamp.h"
#include "seal/runner/runner_command.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

struct SinkRun {
  int code;
  std::string out, err;
};

class RunnerSink : public StoreTest {
 protected:
  // The command line's store reads the system clock, so the rows written here do too.
  void SetUp() override {
    now_ = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  }

  fs::path pins() const { return scratch_.path() / "pins"; }
  fs::path place(const std::string& name) const { return scratch_.path() / name; }

  SinkRun run(std::vector<std::string> words) {
    words.insert(words.begin(), {"--root", store_root().string(), "--pins", pins().string(), "run", "--once"});
    std::ostringstream out, err;
    const int code = run_runner(words, RunnerSettings{}, out, err);
    return {code, out.str(), err.str()};
  }

  // The names in a folder, sorted; none when it is not there.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The one pin of the pins folder, by name.
  std::string pin_name() const {
    for (const std::string& name : names_in(pins()))
      if (!name.ends_with(".send.json")) return name;
    return "(no pin)";
  }
};

std::string send_name_of(const std::string& pin) { return pin.substr(0, pin.size() - 5) + ".send.json"; }

TEST_F(RunnerSink, EveryPlaceHoldsThePinAndItsSendFileAndAPlaceInsideTheStoreIsNoted) {
  store().write("a.md", "one");
  const fs::path inside = store_root() / "mirror";
  const SinkRun said = run({"--sink", place("far").string(), "--sink", inside.string()});
  ASSERT_EQ(said.code, 0) << said.out << said.err;
  EXPECT_EQ(said.err, "");
  const std::string note = "sink: " + inside.string() +
                           " is inside the store root, so the machine holding the ledger can write it and it is no "
                           "second place; keep it elsewhere\n";
  EXPECT_EQ(said.out.rfind(note, 0), 0u) << said.out;  // before the round, and once
  EXPECT_EQ(said.out.find(note, 1), std::string::npos);

  const std::string pin = pin_name();
  const std::string send = send_name_of(pin);
  EXPECT_NE(said.out.find("pinned to " + (pins() / pin).string() + "\n"), std::string::npos) << said.out;
  EXPECT_EQ(names_in(pins()), (std::vector<std::string>{pin, send}));
  const std::string pin_bytes = read_text(pins() / pin);
  const std::string send_bytes = read_text(pins() / send);
  for (const fs::path& folder : {place("far"), inside}) {
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{pin, send})) << folder;
    EXPECT_EQ(read_text(folder / pin), pin_bytes);
    EXPECT_EQ(read_text(folder / send), send_bytes);
    struct stat st {};
    ASSERT_EQ(::stat((folder / pin).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
  // The send file is the pin without the checkpoint it vouches for, in the same byte form.
  nlohmann::json record = nlohmann::json::parse(pin_bytes);
  EXPECT_TRUE(record.contains("checkpoint"));
  record.erase("checkpoint");
  EXPECT_EQ(send_bytes, record.dump());
  // The pointer names the pin in the pins folder.
  const nlohmann::json pointer = nlohmann::json::parse(read_text(scratch_.path() / "pins.newest.json"));
  EXPECT_EQ(pointer["name"], pin);
}

TEST_F(RunnerSink, APlaceThatCannotBeWrittenFailsTheRunWhileThePinStands) {
  store().write("a.md", "one");
  write_text(place("blocked"), "a file where a folder should be");
  write_text(place("also-blocked"), "another");
  const SinkRun said = run({"--sink", place("blocked").string(), "--sink", place("fine").string(), "--sink",
                            place("also-blocked").string()});
  EXPECT_EQ(said.code, 2) << said.out << said.err;
  // The round went on: verified, pinned, and the one place that works has the pin.
  EXPECT_NE(said.out.find("verify: OK 0 problems\n"), std::string::npos) << said.out;
  const std::string pin = pin_name();
  EXPECT_NE(said.out.find("pinned to " + (pins() / pin).string() + "\n"), std::string::npos) << said.out;
  EXPECT_EQ(names_in(place("fine")), (std::vector<std::string>{pin, send_name_of(pin)}));
  EXPECT_EQ(read_text(place("fine") / pin), read_text(pins() / pin));
  EXPECT_EQ(nlohmann::json::parse(read_text(scratch_.path() / "pins.newest.json"))["name"], pin);
  // One line for the round: the first place that failed, how, and how many more did.
  const std::string head = "sink: could not keep the pin in " + place("blocked").string() + ": ";
  const std::string tail = ", and 1 more place failed too; the pin is kept in the pins folder\n";
  EXPECT_EQ(said.err.rfind(head, 0), 0u) << said.err;
  EXPECT_TRUE(said.err.ends_with(tail)) << said.err;
  EXPECT_EQ(std::count(said.err.begin(), said.err.end(), '\n'), 1);
  EXPECT_EQ(read_text(place("blocked")), "a file where a folder should be");
}

// Left loose by the test's pause to end a run that would go on until stopped.
struct StopRunning {};

TEST_F(RunnerSink, APlaceThatCannotBeWrittenNeverStopsTheRunAndEveryRoundSaysSo) {
  store().write("a.md", "one");
  write_text(place("blocked"), "a file where a folder should be");
  int pauses = 0;
  RunnerSettings settings;
  settings.pause = [&](int seconds) {
    EXPECT_EQ(seconds, 1);
    if (++pauses == 2) throw StopRunning{};
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // so the next round's pin is due
  };
  std::ostringstream out, err;
  EXPECT_THROW(run_runner({"--root", store_root().string(), "--pins", pins().string(), "run", "--every", "1", "--sink",
                           place("blocked").string()},
                          settings, out, err),
               StopRunning);
  EXPECT_EQ(pauses, 2);
  // Two rounds, each pinned and each said the place failed.
  const std::string said = out.str(), problems = err.str();
  std::size_t pinned = 0;
  for (std::size_t at = said.find("pinned to "); at != std::string::npos; at = said.find("pinned to ", at + 1))
    ++pinned;
  EXPECT_EQ(pinned, 2u) << said;
  std::size_t lines = 0;
  for (std::size_t at = problems.find("sink: could not keep the pin in " + place("blocked").string());
       at != std::string::npos; at = problems.find("sink: could not keep the pin in ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << problems;
  EXPECT_EQ(names_in(pins()).size(), 4u);  // two pins, each with its send file
}

TEST_F(RunnerSink, PlacesThatCannotBeUsedAreRefusedBeforeAnyRound) {
  store().write("a.md", "one");
  const std::string ledger = ledger_text();
  // The pins folder again, written with a trailing separator.
  const std::string again = pins().string() + "/";
  SinkRun said = run({"--sink", again});
  EXPECT_EQ(said.code, 2);
  EXPECT_EQ(said.err, "refused: the place " + again + " is the pins folder again; give each place once\n");
  said = run({"--sink", place("one").string(), "--sink", place("one").string()});
  EXPECT_EQ(said.code, 2);
  EXPECT_EQ(said.err, "refused: the place " + place("one").string() + " is the place " + place("one").string() +
                          " again; give each place once\n");
  said = run({"--sink", place("one").string(), "--namespace", "other"});
  EXPECT_EQ(said.code, 2);
  EXPECT_NE(said.err.find("refused: "), std::string::npos);
  // Nothing was written: no heartbeat, no pin, no place made.
  EXPECT_EQ(ledger_text(), ledger);
  EXPECT_FALSE(fs::exists(pins()));
  EXPECT_FALSE(fs::exists(place("one")));
}

TEST_F(RunnerSink, AStoreThatSealedNoNamespaceNeedsOneNamedForItsPlaces) {
  fs::create_directories(store_root());
  const SinkRun refused = run({"--sink", place("far").string()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err,
            "refused: namespace: the store has sealed no namespace, and none was given; its next write or pin seals "
            "one, or run seal namespace NAME\n");
  EXPECT_FALSE(fs::exists(store_root() / "ledger.jsonl"));
  EXPECT_FALSE(fs::exists(place("far")));

  const SinkRun said = run({"--sink", place("far").string(), "--namespace", "demo"});
  ASSERT_EQ(said.code, 0) << said.out << said.err;
  const std::string pin = pin_name();
  EXPECT_EQ(nlohmann::json::parse(read_text(place("far") / send_name_of(pin)))["namespace"], "demo");
  EXPECT_EQ(read_text(place("far") / pin), read_text(pins() / pin));
}

}  // namespace
}  // namespace seal::testing
