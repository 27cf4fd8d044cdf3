// The checkpoint file: its byte form, the reader's shape check with its sentences, older
// layouts, and a save that leaves the old or the new file whatever moment its writer dies.
#include "seal/evidence/checkpoint_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "scratch_folder.h"
#include "seal/evidence/pin_record.h"

namespace seal::testing {
namespace {

const std::string E = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string H = std::string(64, 'a');

// The checkpoint of an empty ledger.
Json empty_checkpoint() {
  return Json::parse(R"({
    "checkpoint": 6, "spec": "6", "package": "1.4.1", "size": 0, "bytes": 0,
    "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "head": {"root": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "size": 0},
    "previous_head": null, "frontier": [],
    "state": {
      "rows": {"want": "00000000000000000000000000000000", "last_ts": null},
      "seq": {"offset": 0, "unreadable": 0, "run": null},
      "state": {"paused": false, "reason": null, "last_chain": {}, "waiting": {}, "adopting": true,
                "adopted_seen": false},
      "gap": {"first": null, "last": null, "beat": null, "by_beat": false, "paused": false, "longest": 0},
      "windows": {"closed": [], "open": null}},
    "last": {}, "days": {"table": {}, "open": null},
    "pins": {"dir": null, "seen": [], "settled": {}},
    "at": "2026-10-17T09:00:00.000000Z"})");
}

// A checkpoint of six rows over two days.
Json six_rows() {
  Json c = empty_checkpoint();
  c["size"] = 6;
  c["bytes"] = 600;
  c["sha256"] = H;
  c["head"] = {{"root", H}, {"size", 6}};
  c["frontier"] = {H, H};
  c["state"]["rows"]["last_ts"] = {5, "2026-10-18T09:00:00.000000Z"};
  c["last"] = {{"a.md", {5, H, 3, false, true, false}}};
  c["days"] = {{"table", {{"2026-10-17", {0, 3, 4, H}}, {"2026-10-18", {4, 5, 2, nullptr}}}},
               {"open", {{"day", "2026-10-18"}, {"offset", 400}}}};
  c["pins"] = {
      {"dir", "/p"},
      {"seen", {"pin-1.json"}},
      {"settled", {{"pin-1.json", {{"sha256", H}, {"n", 3}, {"at", "2026-10-17T09:00:00.000000Z"}, {"dated", true}}}}}};
  return c;
}

std::optional<std::string> shape(const Json& c) { return checkpoint_shape_problem(c); }

TEST(CheckpointFile, ValidShapesPass) {
  EXPECT_EQ(shape(empty_checkpoint()), std::nullopt);
  EXPECT_EQ(shape(six_rows()), std::nullopt);
  for (const char* spec : {"2", "3", "4", "6"}) {
    Json c = six_rows();
    c["spec"] = spec;
    EXPECT_EQ(shape(c), std::nullopt) << spec;
  }
}

TEST(CheckpointFile, ShapeCheckSentences) {
  struct Case {
    const char* name;
    std::function<void(Json&)> spoil;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"not an object", [](Json& c) { c = Json::array(); }, "it is not a JSON object"},
      {"version 7", [](Json& c) { c["checkpoint"] = 7; }, "its version is 7, this code reads version 6"},
      {"version 0", [](Json& c) { c["checkpoint"] = 0; }, "its version is 0, this code reads version 6"},
      {"version text", [](Json& c) { c["checkpoint"] = "6"; }, "its version is '6', this code reads version 6"},
      {"version true", [](Json& c) { c["checkpoint"] = true; }, "its version is true, this code reads version 6"},
      {"spec 5", [](Json& c) { c["spec"] = "5"; }, "it was written for spec '5', this code checks spec 6"},
      {"empty package", [](Json& c) { c["package"] = ""; }, "package is not the text of a package version"},
      {"absent package", [](Json& c) { c.erase("package"); }, "it has no package"},
      {"an added key before a missing one",
       [](Json& c) {
         c["note"] = 1;
         c.erase("days");
       },
       "it holds a field this layout does not have: note"},
      {"missing key", [](Json& c) { c.erase("frontier"); }, "it has no frontier"},
      {"size negative", [](Json& c) { c["size"] = -1; }, "size is not a whole number of 0 or more"},
      {"bytes fraction", [](Json& c) { c["bytes"] = 1.5; }, "bytes is not a whole number of 0 or more"},
      {"size above bytes", [](Json& c) { c["bytes"] = 5; }, "size is larger than bytes allow"},
      {"sha256 upper case", [](Json& c) { c["sha256"] = std::string(64, 'A'); }, "sha256 is not a hash"},
      {"head with a third key", [](Json& c) { c["head"]["n"] = 1; }, "head is not a head"},
      {"head too big", [](Json& c) { c["head"]["size"] = 7; }, "head is not a head of 0 to 6 rows"},
      {"head short", [](Json& c) { c["head"]["size"] = 5; }, "head is not a head of size rows"},
      {"previous head of no rows",
       [](Json& c) {
         c["previous_head"] = {{"root", H}, {"size", 0}};
       },
       "previous_head has no rows but not the empty root"},
      {"three frontier hashes for 6", [](Json& c) { c["frontier"].push_back(H); },
       "frontier does not have one hash for every bit set in size"},
      {"one frontier hash for 6", [](Json& c) { c["frontier"].erase(1); },
       "frontier does not have one hash for every bit set in size"},
      {"state missing a pass", [](Json& c) { c["state"].erase("gap"); }, "state does not hold the five passes"},
      {"open seq run",
       [](Json& c) {
         c["state"]["seq"]["run"] = {1, 0, 1, nullptr};
       },
       "state.seq is not the state of a clean pass"},
      {"last_ts past size", [](Json& c) { c["state"]["rows"]["last_ts"][0] = 7; },
       "state.rows.last_ts is not a row and its time"},
      {"reason a number", [](Json& c) { c["state"]["state"]["reason"] = 1; },
       "state.state.reason is not the reason of a pause"},
      {"waiting past size", [](Json& c) { c["state"]["state"]["waiting"]["a.md"] = 7; },
       "state.state.waiting is not a row for each note"},
      {"longest boolean", [](Json& c) { c["state"]["gap"]["longest"] = true; },
       "state.gap.longest is not a number of seconds"},
      {"gap last not a time", [](Json& c) { c["state"]["gap"]["last"] = "yesterday"; }, "state.gap.last is not a time"},
      {"closed window short",
       [](Json& c) {
         c["state"]["windows"]["closed"] = {{0, 1, 0}};
       },
       "state.windows.closed holds something that is not a window"},
      {"synced and removed", [](Json& c) { c["last"]["a.md"] = {5, "anything", "at all", false, true, true}; },
       "last holds something that is not a note's newest row"},
      {"open day not the greatest", [](Json& c) { c["days"]["open"]["day"] = "2026-10-17"; },
       "days.open is not the newest day"},
      {"newest day with a digest", [](Json& c) { c["days"]["table"]["2026-10-18"][3] = H; },
       "days.open is not the newest day"},
      {"finished day with no digest", [](Json& c) { c["days"]["table"]["2026-10-17"][3] = nullptr; },
       "days.table has a finished day with no digest"},
      {"not a real day",
       [](Json& c) {
         c["days"]["table"]["2026-02-30"] = {0, 0, 1, H};
       },
       "days.table holds something that is not a day"},
      {"day out of range", [](Json& c) { c["days"]["table"]["2026-10-17"][2] = 5; },
       "days.table.2026-10-17 is out of range"},
      {"offset past bytes", [](Json& c) { c["days"]["open"]["offset"] = 600; },
       "days.open is not the newest day and where it starts"},
      {"days but no open", [](Json& c) { c["days"]["open"] = nullptr; }, "days has days but no newest day"},
      {"settled pin without dated", [](Json& c) { c["pins"]["settled"]["pin-1.json"].erase("dated"); },
       "pins.settled holds something that is not a compared pin"},
      {"at not a time", [](Json& c) { c["at"] = "2026-10-17"; }, "at is not a timestamp"},
  };
  for (const Case& c : cases) {
    Json spoiled = six_rows();
    c.spoil(spoiled);
    EXPECT_EQ(shape(spoiled).value_or("(passed)"), c.sentence) << c.name;
  }
}

TEST(CheckpointFile, EncodeMatchesTheIndependentForm) {
  std::ifstream in(std::string(SEAL_TEST_SOURCE_DIR) + "/data/checkpoint_encoded.json", std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  Json c = empty_checkpoint();
  c["last"] = {{"caf\xc3\xa9.md", {0, nullptr, nullptr, false, false, true}}};
  EXPECT_EQ(encode_checkpoint(c), expected.str());
}

TEST(CheckpointFile, LoadReportsOlderLayoutsAndUnusableFiles) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "cp.json";
  EXPECT_EQ(load_checkpoint(path), std::nullopt);
  write_text(path, "{\"checkpoint\": 5, \"x\": 1}");
  try {
    load_checkpoint(path);
    ADD_FAILURE() << "no Older";
  } catch (const CheckpointOlder& older) {
    EXPECT_EQ(older.version(), 5);
    EXPECT_STREQ(older.what(), "layout version 5");
    EXPECT_EQ(older.data(), "{\"checkpoint\": 5, \"x\": 1}");
  }
  auto mismatch = [&](const std::string& text) -> std::string {
    write_text(path, text);
    try {
      load_checkpoint(path);
    } catch (const CheckpointMismatch& m) {
      EXPECT_EQ(m.label(), "unreadable checkpoint");
      return m.what();
    }
    return "(loaded)";
  };
  EXPECT_EQ(mismatch("{nope"), "unreadable checkpoint: it is not JSON");
  EXPECT_EQ(mismatch("{\"checkpoint\": true}"),
            "unreadable checkpoint: its version is true, this code reads version 6");
  const std::string bytes = encode_checkpoint(six_rows());
  write_text(path, bytes);
  auto loaded = load_checkpoint(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->bytes, bytes);
  EXPECT_EQ(loaded->object, six_rows());
}

TEST(CheckpointFile, SaveReplacesWholeAndLeavesNoTemporaryFile) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "cp.json";
  const std::string first = save_checkpoint(path, empty_checkpoint());
  EXPECT_EQ(read_text(path), first);
  const std::string second = save_checkpoint(path, six_rows());
  EXPECT_EQ(read_text(path), second);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(scratch.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"cp.json"});
  EXPECT_EQ(checkpoint_lock_path(path), scratch.path() / "cp.json.lock");
}

TEST(CheckpointFile, SaveTriesTheNextTemporaryNameWhenOneIsTaken) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "cp.json";
  const std::string pid = std::to_string(::getpid());
  for (int n = 0; n < 3; ++n)
    write_text(scratch.path() / ("." + std::string("cp.json.") + pid + "." + std::to_string(n) + ".new"), "x");
  save_checkpoint(path, empty_checkpoint());
  EXPECT_EQ(read_text(path), encode_checkpoint(empty_checkpoint()));
  for (int n = 3; n < 100; ++n)
    write_text(scratch.path() / (".cp.json." + pid + "." + std::to_string(n) + ".new"), "x");
  try {
    save_checkpoint(path, six_rows());
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "could not find a free name beside " + path.string());
  }
  EXPECT_EQ(read_text(path), encode_checkpoint(empty_checkpoint()));
}

// A writer killed at a random moment while it saves, again and again, leaves the old or the new
// bytes at the path, never a mix. Where the kills land is up to the scheduler: the test asserts
// only what holds wherever they land, and that the writer did replace the file once (round 0
// waits to see the new bytes before it kills).
TEST(CheckpointFile, AWriterKilledWhileSavingLeavesTheOldOrTheNewFile) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "cp.json";
  // Two large checkpoints, so that a write takes a while.
  Json a = six_rows(), b = six_rows();
  for (int i = 0; i < 4000; ++i) {
    a["last"]["note-" + std::to_string(i) + ".md"] = {1, H, i, false, false, false};
    b["last"]["other-" + std::to_string(i) + ".md"] = {2, E, i, true, false, false};
  }
  const std::string bytes_a = save_checkpoint(path, a);
  const std::string bytes_b = encode_checkpoint(b);
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int k = 0;; ++k) save_checkpoint(path, k % 2 ? a : b);
    }
    if (round == 0) {
      // The first round lets the writer replace the file at least once before it dies.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool replaced = false;
      while (!replaced && std::chrono::steady_clock::now() < give_up) {
        replaced = read_text(path) == bytes_b;
        if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(replaced) << "the writer never replaced the file";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 150000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string now = read_text(path);
    ASSERT_TRUE(now == bytes_a || now == bytes_b) << "torn file of " << now.size() << " bytes in round " << round;
    EXPECT_TRUE(load_checkpoint(path).has_value());
  }
}

TEST(CheckpointFile, InsideFollowsLinks) {
  ScratchFolder scratch;
  const auto root = scratch.path() / "store";
  std::filesystem::create_directories(root / "sub");
  std::filesystem::create_directory_symlink(root / "sub", scratch.path() / "alias");
  EXPECT_TRUE(inside(root, root));
  EXPECT_TRUE(inside(root / "x" / "cp.json", root));
  EXPECT_TRUE(inside(scratch.path() / "alias" / "cp.json", root));
  EXPECT_FALSE(inside(scratch.path() / "store2" / "cp.json", root));
  EXPECT_FALSE(inside(scratch.path() / "cp.json", root));
}

TEST(CheckpointFile, AMarkWithAFifthKeyOrANegativeSizeIsNoMark) {
  const Json mark = {{"at", "2026-10-17T09:00:00.000000Z"}, {"prefix", H}, {"sha256", H}, {"size", 3}};
  EXPECT_TRUE(checkpoint_of(mark).has_value());
  Json more = mark;
  more["n"] = 1;
  EXPECT_FALSE(checkpoint_of(more).has_value());
  Json negative = mark;
  negative["size"] = -1;
  EXPECT_FALSE(checkpoint_of(negative).has_value());
}

}  // namespace
}  // namespace seal::testing
