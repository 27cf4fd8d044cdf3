// A row another writer appends after seal-now's check of the store and before its seal takes
// the store's lock: the seal refuses with the counts, and every live file stays byte for byte
// as it was, with no temporary file of the live write left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/walk/live_write.h"
#include "program_run.h"

namespace desktop::seal_between_test {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string bytes_in(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// python3 appends one row whose chain follows the tip, as a writer outside the app could.
const char* const APPEND_AFTER_TIP = R"(
import hashlib, json, sys
path = sys.argv[1] + "/sealed/ledger.jsonl"
tip = json.loads(open(path, "rb").read().splitlines()[-1])
row = {"by": "stranger", "path": "x.txt", "prev": tip["chain"], "seq": tip["seq"] + 1,
       "sha256": hashlib.sha256(b"").hexdigest(), "size": 0, "ts": "2030-01-01T00:00:00.000000Z"}
text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
row["chain"] = hashlib.sha256((row["prev"] + text).encode()).hexdigest()[:32]
open(path, "ab").write((json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n").encode())
)";

// Every file of the engine folder with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found[fs::relative(entry.path(), folder).generic_string()] = bytes_in(entry.path());
  }
  return found;
}

class SealBetweenCheckAndSeal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "sealed");
    put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    put("RESUME.md", "first\n");
    put("seal_setup.pending", "");
    ASSERT_EQ(testing::run_program(DESKTOP_TEST_HELPER,
                                   {"seal", root().string(), "RESUME.md", "--by", "setup", "--setup"}, home.path())
                  .exit_code,
              0);
    fs::remove(root() / "seal_setup.pending");
    put("notes.md", "kept\n");
    seal_now(engine(), "notes.md", std::nullopt, "person");
  }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Another process appends its row: the hook the seal calls between its check and its seal.
  std::function<void()> another_writer() {
    return [this] {
      const ChildResult appended =
          testing::run_program("/usr/bin/python3", {"-c", APPEND_AFTER_TIP, root().string()}, home.path());
      ASSERT_EQ(appended.exit_code, 0) << appended.err;
    };
  }
  // Runs the seal, answers its refusal's sentence, and checks that only the other writer's
  // row changed anything.
  template <class Seal>
  std::string refused_leaving_all_as_it_was(Seal&& seal) {
    const std::map<std::string, std::string> before = files_of(root());
    const std::optional<seal::Head> head = read_head(engine());
    std::string said = "(not refused)";
    try {
      seal();
    } catch (const Error& e) {
      said = e.what();
    }
    std::map<std::string, std::string> after = files_of(root());
    const std::string ledger = "sealed/ledger.jsonl";
    EXPECT_TRUE(after[ledger].starts_with(before.at(ledger)));
    EXPECT_EQ(std::count(after[ledger].begin(), after[ledger].end(), '\n'),
              std::count(before.at(ledger).begin(), before.at(ledger).end(), '\n') + 1);
    after[ledger] = before.at(ledger);
    EXPECT_EQ(after, before);
    EXPECT_EQ(read_head(engine()), head);
    for (const auto& [rel, bytes] : after) EXPECT_FALSE(rel.ends_with(std::string(LIVE_WRITING))) << rel;
    return said;
  }

  TempFolder folder;
  TempFolder home;
};

const std::string APPENDED_BETWEEN =
    "nothing was sealed: sealed/ledger.jsonl has 3 rows, not the head saved in seal_head.json (2 rows); it changed "
    "outside the app";

TEST_F(SealBetweenCheckAndSeal, SealNowRefusesARowAppendedAfterItsCheck) {
  EXPECT_EQ(refused_leaving_all_as_it_was([&] {
              seal_now(engine(), "RESUME.md", std::string("second\n"), "person", nlohmann::json::object(),
                       another_writer());
            }),
            APPENDED_BETWEEN);
  EXPECT_EQ(bytes_in(root() / "RESUME.md"), "first\n");
}

TEST_F(SealBetweenCheckAndSeal, SealManyRefusesARowAppendedAfterItsCheckAndWritesNoFile) {
  const std::vector<WriteItem> items{{"notes.md", "changed\n"}, {"new.md", "new\n"}};
  EXPECT_EQ(refused_leaving_all_as_it_was([&] {
              seal_many(engine(), items, "agent", "0123456789ab", nlohmann::json::object(), another_writer());
            }),
            APPENDED_BETWEEN);
  EXPECT_EQ(bytes_in(root() / "notes.md"), "kept\n");
  EXPECT_FALSE(fs::exists(root() / "new.md"));
}

// A caller that checked the store itself (a fact operation's readiness) spares seal_many its
// own check, never the seal's checks under the store's lock: a row appended after the caller's
// check is refused all the same, with no file written.
TEST_F(SealBetweenCheckAndSeal, SealManyAfterTheCallersCheckRefusesARowAppendedBeforeItsSeal) {
  const std::vector<WriteItem> items{{"notes.md", "changed\n"}, {"new.md", "new\n"}};
  EXPECT_EQ(refused_leaving_all_as_it_was([&] {
              seal_many(engine(), items, "agent", "0123456789ab", nlohmann::json::object(), another_writer(),
                        StoreCheckedBy::caller);
            }),
            APPENDED_BETWEEN);
  EXPECT_EQ(bytes_in(root() / "notes.md"), "kept\n");
  EXPECT_FALSE(fs::exists(root() / "new.md"));
}

}  // namespace
}  // namespace desktop::seal_between_test
