// The continuity kit under other processes: two door writes to one folder at once, serialised
// only by the stores' locks, and a kit store's lock held past the wait by another program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/kit/kit_main.h"
#include "desktop/pelorin_desktop/kit/kit_names.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/tests/program_run.h"
#include "seal/public/locks.h"
#include "seal/public/seal.h"

namespace fs = std::filesystem;

namespace desktop::kit {
namespace {

using desktop::testing::TempFolder;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The store verifies, and every note's copy holds the text of its newest write or correction.
void expect_store_whole(const fs::path& store) {
  seal::Store handle(store);
  EXPECT_TRUE(handle.verify({.against_pins = false}).empty()) << store;
  const std::optional<std::vector<seal::Row>> rows = store_rows(store);
  ASSERT_TRUE(rows);
  for (const std::string& path : sealed_paths(*rows)) {
    EXPECT_TRUE(copy_bytes(store, path).has_value()) << path;
  }
}

struct KitLocks : ::testing::Test {
  TempFolder home;
  fs::path a = home.path() / "a";
  void SetUp() override {
    put(a / "CLAUDE.md", "be kind\n");
    put(a / "notes" / "a.md", "first note\n");
  }
  void adopt_here() {
    adopt(
        a, {.adapter = "claude-code"}, [](const std::string&) {}, {}, system_clock());
  }
  ChildResult pelorin(const std::vector<std::string>& words) {
    return testing::run_program(PELORIN_PROGRAM, words, home.path());
  }
  // flock(1) holds the store's lock (no holder record: "another program") until released.
  std::future<ChildResult> hold_lock(const fs::path& store, const fs::path& ready, const fs::path& release) {
    const fs::path lock = seal::store_lock_path(store);
    fs::create_directories(lock.parent_path());
    const std::string script =
        "touch '" + ready.string() + "'; while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done";
    std::future<ChildResult> holder = std::async(std::launch::async, [lock, script] {
      ChildRun run;
      run.program = {"/usr/bin/flock", lock.string(), "-c", script};
      run.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
      return run_child(run);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(ready)) << "the holder never held the lock";
    return holder;
  }
};

TEST_F(KitLocks, TwoDoorWritesAtOnceBothLandOrOneIsRefusedWithItsSentence) {
  ASSERT_EQ(pelorin({"adopt", "--for", "claude-code", a.string()}).exit_code, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string one = "one " + std::to_string(round), two = "two " + std::to_string(round);
    // Two different files: neither can stand in the other's way, so both land.
    std::future<ChildResult> first = std::async(std::launch::async, [&] {
      return pelorin({"kit", "write", a.string(), "notes/x.md", one});
    });
    std::future<ChildResult> second = std::async(std::launch::async, [&] {
      return pelorin({"kit", "write", a.string(), "notes/y.md", two});
    });
    const ChildResult x = first.get(), y = second.get();
    EXPECT_EQ(x.exit_code, 0) << x.out << x.err;
    EXPECT_EQ(y.exit_code, 0) << y.out << y.err;
    EXPECT_EQ(x.out, "sealed notes/x.md\n");
    EXPECT_EQ(y.out, "sealed notes/y.md\n");
    EXPECT_EQ(copy_bytes(store_dir(a, MEMORY_STORE), "notes/x.md"), one);
    EXPECT_EQ(copy_bytes(store_dir(a, MEMORY_STORE), "notes/y.md"), two);

    // One file from both: each either seals or is refused with a sentence, never half of one.
    std::future<ChildResult> third = std::async(std::launch::async, [&] {
      return pelorin({"kit", "write", a.string(), "notes/z.md", one});
    });
    std::future<ChildResult> fourth = std::async(std::launch::async, [&] {
      return pelorin({"kit", "write", a.string(), "notes/z.md", two});
    });
    for (const ChildResult& z : {third.get(), fourth.get()}) {
      if (z.exit_code == 0) {
        EXPECT_TRUE(z.out == "sealed notes/z.md\n" || z.out == "unchanged notes/z.md, nothing written\n") << z.out;
      } else {
        EXPECT_EQ(z.exit_code, 2);
        // Refused on the file itself, or on the other write's temporary file, which stands
        // in its way for as long as that write takes.
        EXPECT_TRUE(z.out.starts_with("refused: notes/z.md ") ||
                    (z.out.starts_with("refused: ") &&
                     z.out.ends_with("notes/z.md.pelorin-writing is in the way, move it aside by hand\n")))
            << z.out << z.err;
      }
      EXPECT_EQ(z.err, "");
    }
    expect_store_whole(store_dir(a, MEMORY_STORE));
    // Settle the shared file for the next round, as a person would.
    if (read_all(a / "notes/z.md") != copy_bytes(store_dir(a, MEMORY_STORE), "notes/z.md")) {
      approve_memory(a, "settled after the race", {}, system_clock());
    }
  }
  const ChildResult woke = pelorin({"wake", a.string()});
  EXPECT_EQ(woke.exit_code, 0) << woke.out;
}

TEST_F(KitLocks, AStoreLockHeldPastTheWaitRefusesTheDoorAndMakesTheWakeRed) {
  adopt_here();
  const KitSettings short_wait{.lock_wait = 0.3};
  const fs::path memory = store_dir(a, MEMORY_STORE);
  const std::string ledger = read_all(memory / "ledger.jsonl");
  const fs::path ready = home.path() / "held", release = home.path() / "release";
  std::future<ChildResult> holder = hold_lock(memory, ready, release);

  ::testing::internal::CaptureStdout();
  const int door = kit_main({"kit", "write", a.string(), "notes/b.md", "hello"}, short_wait);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(door, 2);
  EXPECT_TRUE(said.starts_with("refused: notes/b.md was written but not sealed: ")) << said;
  EXPECT_EQ(read_all(memory / "ledger.jsonl"), ledger);
  // The live file stays written and unsealed, as the door says.
  EXPECT_EQ(read_all(a / "notes/b.md"), "hello");

  ::testing::internal::CaptureStdout();
  const int quiet = kit_main({"kit", "write", a.string(), "notes/c.md", "x", "--quiet"}, short_wait);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "refused\n");
  EXPECT_EQ(quiet, 2);

  // The look cannot verify a store it cannot lock: red, never green.
  const Look held = look(a, short_wait, system_clock());
  EXPECT_EQ(held.verdict, "RED");
  EXPECT_EQ(exit_of(held.verdict), 2);

  put(release, "");
  EXPECT_EQ(holder.get().exit_code, 0);
  // Once the lock is free the unsealed write shows as a change made outside the door.
  const Look after = look(a, short_wait, system_clock());
  EXPECT_EQ(after.verdict, "AMBER");
  ASSERT_EQ(after.unapproved().size(), 2u);
  EXPECT_EQ(after.unapproved()[0]->path, "notes/b.md");
  EXPECT_EQ(after.unapproved()[1]->path, "notes/c.md");
  expect_store_whole(memory);
}

}  // namespace
}  // namespace desktop::kit
