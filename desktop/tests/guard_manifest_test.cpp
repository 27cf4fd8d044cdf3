// The guard's program manifests on real folders (links, pipes, files going away during a walk),
// their digests against python3's, the quick pass, the trace lock held by another process, and
// the red sentences of a trace that could not be written.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/tests/program_run.h"

namespace desktop::guard {
namespace {

namespace fs = std::filesystem;
using desktop::testing::TempFolder;

// Makes the parent folders first, so a test can name a nested file straight away. The stream
// replaces what was there, which lets a test change a file's bytes and keep its size.
void put_program_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The SHA-256 of the three bytes abc, and below it that of no bytes at all. Each file of those
// contents in these tests must come out with these digests.
std::string abc_sha() { return "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"; }
std::string empty_sha() { return "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"; }

TEST(GuardWords, NamesAndDigests) {
  // python3: hashlib.sha256(b"claude_code").hexdigest()[:16]
  EXPECT_EQ(guard_rel("claude_code"), "connect/guards/d1c012d2c1f4e8ec.json");
  EXPECT_EQ(file_sha(std::string("abc")), abc_sha());
  // No bytes at all gives no digest, which keeps a missing file apart from an empty one, whose
  // digest is empty_sha().
  EXPECT_EQ(file_sha(std::nullopt), std::nullopt);
  TempFolder folder;
  put_program_file(folder.path() / "p", "abc");
  fs::create_symlink(folder.path() / "p", folder.path() / "l");
  EXPECT_EQ(program_sha(folder.path() / "p"), abc_sha());
  // The link leads to the very file that was just hashed, yet it has no digest: program_sha takes
  // only a regular file named directly, and a link, a folder or a missing path gives nothing
  // instead of raising.
  EXPECT_EQ(program_sha(folder.path() / "l"), std::nullopt);
  EXPECT_EQ(program_sha(folder.path()), std::nullopt);
  EXPECT_EQ(program_sha(folder.path() / "gone"), std::nullopt);
  Finding f;
  f.tool = "claude_code";
  f.name = "Claude Code";
  f.file = "/p";
  f.what = "x is different";
  EXPECT_EQ(f.reason(), "the guard for Claude Code was changed: x is different");
  // Once seen is set, the reason keeps its first sentence and gains the words saying why it stays
  // red.
  f.seen = true;
  EXPECT_EQ(f.reason(),
            "the guard for Claude Code was changed: x is different, seen earlier and not yet looked at; it "
            "stays red until you press I Approve");
}

// The entries are handed over out of order and one name is not ASCII, so the digest matches only
// if manifest_digest sorts them itself and escapes the name as python3 does.
TEST(GuardManifest, DigestsAsPython) {
  // python3: json.dumps(sorted(entries), separators=(",", ":"), ensure_ascii=True), SHA-256.
  const std::vector<ManifestEntry> entries = {
      {"\u00e9", 0, empty_sha()}, {"l", -1, "link to /nowhere"}, {"a/b.txt", 3, abc_sha()}};
  EXPECT_EQ(manifest_digest(entries), "4be5af652aa6891dfa064c324134a2284856229f185e952d7bd9b06ae74a7845");
  // Three targets, again out of order, and one of them null. The null adds nothing to the count: 2
  // + 5 + 0 = 7.
  const auto manifests = nlohmann::ordered_json::parse(R"({"/b/\u00e9": {"digest": ")" + std::string(64, 'd') +
                                                       R"(", "count": 2}, "/a": {"digest": ")" + std::string(64, 'c') +
                                                       R"(", "count": 5}, "/c": null})");
  const Combined c = combined(manifests);
  EXPECT_EQ(c.digest, "7fbf95daabac59bbf309b1b2144df7d178fff418e72f26008d3a8d6a1f106380");
  EXPECT_EQ(c.count, 7u);
  EXPECT_EQ(
      manifest_fields(manifests).dump(),
      R"({"manifest_sha256":"7fbf95daabac59bbf309b1b2144df7d178fff418e72f26008d3a8d6a1f106380","manifest_files":7})");
  // With no manifests there are no fields at all, not a digest of nothing with a count of 0.
  EXPECT_EQ(manifest_fields(nlohmann::ordered_json::object()).dump(), "{}");
}

TEST(GuardManifest, AFolderWithLinksPipesAndSockets) {
  ManifestCache cache;
  TempFolder folder;
  const fs::path p = folder.path() / "program";
  put_program_file(p / "pelorin", "abc");
  put_program_file(p / "lib" / "z.so", "");
  const Manifest first = manifest(cache, p);
  EXPECT_EQ(first.count, 2u);
  // Entries are named relative to the folder, with forward slashes, and sorted by that name, so
  // lib/z.so comes before pelorin although it was written second. Each holds name, size and
  // digest.
  EXPECT_EQ(first.files, (std::vector<ManifestEntry>{{"lib/z.so", 0, empty_sha()}, {"pelorin", 3, abc_sha()}}));
  EXPECT_EQ(first.to_json().dump(), R"({"digest":")" + first.digest + R"(","count":2,"files":[["lib/z.so",0,")" +
                                        empty_sha() + R"("],["pelorin",3,")" + abc_sha() + R"("]]})");
  // A pipe and a socket are no entries.
  ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0);
  // Binding a Unix socket to a path is what puts a socket file in the folder.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (p / "sock").string();
  // sun_path is a short fixed array. Strictly less leaves room for the closing zero byte, which
  // the zeroed address already holds.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(manifest(cache, p).digest, first.digest);
  ::close(sock);
  // A planted link is an entry of its own, never followed (its target here is a pipe, which a
  // read would wait on).
  fs::create_symlink(p / "pipe", p / "lib" / "planted");
  // The new link sorts to the front, since lib/planted comes before lib/z.so. A link has -1 for
  // its size and its target's text where a file has its digest, so pointing it elsewhere would
  // change the manifest.
  const Manifest linked = manifest(cache, p);
  EXPECT_EQ(linked.count, 3u);
  EXPECT_EQ(linked.files[0], (ManifestEntry{"lib/planted", -1, "link to " + (p / "pipe").string()}));
  // The order of the arguments matters: the recorded list first, the present one second. Swapped,
  // the same link reads as gone instead of new.
  EXPECT_EQ(first_difference(first.files, linked.files),
            "lib/planted is different: it is new since the guard was recorded");
  EXPECT_EQ(first_difference(linked.files, first.files), "lib/planted is different: it is gone");
  // Still 3 bytes, so only the digest tells this file from the old one. Two entries now differ
  // from the first manifest, and the one earlier in name order, lib/planted, is the one named
  // until it is removed.
  put_program_file(p / "pelorin", "abd");
  EXPECT_EQ(first_difference(first.files, manifest(cache, p).files),
            "lib/planted is different: it is new since the guard was recorded");
  fs::remove(p / "lib" / "planted");
  EXPECT_EQ(first_difference(first.files, manifest(cache, p).files), "pelorin is different");
  // Two equal lists leave no entry to name, so the general sentence comes back instead of an empty
  // one.
  EXPECT_EQ(first_difference(first.files, first.files), "a file in it is different");
  // A lone program file is named by its own name.
  EXPECT_EQ(manifest(cache, p / "lib" / "z.so").files, (std::vector<ManifestEntry>{{"z.so", 0, empty_sha()}}));
  // The link's target does not exist, so this works only because a link given as the target itself
  // is recorded and not followed.
  fs::create_symlink("/nowhere", folder.path() / "lone-link");
  EXPECT_EQ(manifest(cache, folder.path() / "lone-link").files,
            (std::vector<ManifestEntry>{{"lone-link", -1, "link to /nowhere"}}));
}

TEST(GuardManifest, WhatAManifestCovers) {
  TempFolder folder;
  const fs::path bundle = folder.path() / "bundle";
  put_program_file(bundle / "pelorin", "x");
  // A program stands for itself alone unless it is the very path given as the second argument, or
  // has a real folder named _internal beside it; then the whole folder around it is covered.
  EXPECT_EQ(manifest_target(bundle / "pelorin", std::nullopt), (bundle / "pelorin").string());
  EXPECT_EQ(manifest_target(bundle / "pelorin", bundle / "pelorin"), bundle.string());
  // This link leads to a real folder, so a test that followed links would take it for one. The
  // target must stay the lone file.
  fs::create_directory_symlink(folder.path(), bundle / "_internal");
  EXPECT_EQ(manifest_target(bundle / "pelorin", std::nullopt), (bundle / "pelorin").string());
  // Removes the link and not the folder it leads to, which here is the test's own.
  fs::remove(bundle / "_internal");
  fs::create_directory(bundle / "_internal");
  EXPECT_EQ(manifest_target(bundle / "pelorin", std::nullopt), bundle.string());
}

TEST(GuardManifest, TheQuickPassReusesOnlyWhatItCanJudgeByTimes) {
  ManifestCache cache;
  TempFolder folder;
  const fs::path p = folder.path() / "program";
  put_program_file(p / "a", "abc");
  const auto modified = fs::last_write_time(p / "a");
  // File times run on a clock of their own. The time is brought over to the system clock so that
  // the fixed wall clock can be set a known distance from it.
  const TimePoint modified_at =
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(modified));
  FixedClock wall(modified_at + std::chrono::seconds(1));
  auto monotonic_now = std::chrono::steady_clock::now();
  // Two clocks play separate parts: the wall clock is compared with the files' times, the
  // monotonic one measures the cache's age. Each is moved by hand here, so neither result depends
  // on how fast the test runs.
  ManifestRun run;
  run.wall = &wall;
  run.monotonic = [&] { return monotonic_now; };
  // The full pass began 1 second after the file was written: its times cannot be trusted.
  EXPECT_TRUE(manifest_pass(cache, p, true, run).hashed);
  EXPECT_TRUE(manifest_pass(cache, p, true, run).hashed);
  // Now 3 seconds lie between the file's time and the pass. The full pass hashes whatever is
  // cached, and the quick pass after it may reuse that result, which it could not at 1 second.
  wall.set(modified_at + std::chrono::seconds(3));
  EXPECT_TRUE(manifest_pass(cache, p, false, run).hashed);
  EXPECT_FALSE(manifest_pass(cache, p, true, run).hashed);
  // A change of size or time shows; so does the cache's age.
  put_program_file(p / "b", "new");
  // An hour back, so the new file is old enough for the next quick pass to reuse the result. The
  // old time does not hide it: the pass here still hashes and counts 2 files.
  fs::last_write_time(p / "b", modified - std::chrono::hours(1));
  const ManifestPass changed = manifest_pass(cache, p, true, run);
  EXPECT_TRUE(changed.hashed);
  EXPECT_EQ(changed.manifest->count, 2u);
  EXPECT_FALSE(manifest_pass(cache, p, true, run).hashed);
  // One second over ten minutes, with the files and the wall clock untouched, so age alone forces
  // the hashing. That pass starts the age anew, and the next quick one reuses it.
  monotonic_now += std::chrono::seconds(601);
  EXPECT_TRUE(manifest_pass(cache, p, true, run).hashed);
  EXPECT_FALSE(manifest_pass(cache, p, true, run).hashed);
}

TEST(GuardManifest, AFileGoneDuringTheFirstWalkIsReadOnTheSecond) {
  ManifestCache cache;
  TempFolder folder;
  const fs::path p = folder.path() / "program";
  put_program_file(p / "keep", "abc");
  put_program_file(p / "sub" / "goes", "x");
  int walks = 0;
  ManifestRun run;
  // Called once a folder has been listed and before its files are read. The trailing slash is part
  // of the path compared, and walks goes up only for sub, so the file vanishes on the first walk
  // alone.
  run.listed = [&](const fs::path& listed) {
    if (listed == p / "sub/" && walks++ == 0) fs::remove(p / "sub" / "goes");
  };
  const ManifestPass pass = manifest_pass(cache, p, false, run);
  EXPECT_EQ(pass.manifest->files, (std::vector<ManifestEntry>{{"keep", 3, abc_sha()}}));
  const std::vector<std::string> amber = shaky(cache);
  ASSERT_EQ(amber.size(), 1u);
  EXPECT_TRUE(amber[0].starts_with("sub/goes could not be read during a check at ")) << amber[0];
  EXPECT_TRUE(
      amber[0].ends_with(" (it was read on the second try); this stays until a check reads every file the first time"));
  // The set limits the answer to the targets it names by their keys; without one, all are answered
  // for.
  EXPECT_EQ(shaky(cache, std::set<std::string>{"/elsewhere"}).size(), 0u);
  EXPECT_EQ(shaky(cache, std::set<std::string>{target_key(p)}).size(), 1u);
  std::vector<UntracedWalk> walks_left = take_untraced(cache, std::set<std::string>{"/elsewhere"});
  EXPECT_TRUE(walks_left.empty());
  // Taking hands the walks over and empties the cache's list, so a second take finds none until
  // they are put back. The take for another target above left this one where it was.
  std::vector<UntracedWalk> taken = take_untraced(cache);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].path, "sub/goes");
  EXPECT_TRUE(take_untraced(cache).empty());
  put_back_untraced(cache, taken);
  EXPECT_EQ(take_untraced(cache).size(), 1u);
  // A clean full pass clears the amber.
  manifest(cache, p);
  EXPECT_TRUE(shaky(cache).empty());
}

TEST(GuardManifest, TwoFailedWalksRaiseAndCacheNothing) {
  ManifestCache cache;
  TempFolder folder;
  const fs::path p = folder.path() / "program";
  put_program_file(p / "x0", "abc");
  int n = 0;
  ManifestRun run;
  // Every walk finds the file it listed gone, and a new one in its place.
  run.listed = [&](const fs::path&) {
    fs::remove(p / ("x" + std::to_string(n)));
    ++n;
    put_program_file(p / ("x" + std::to_string(n)), "abc");
  };
  EXPECT_THROW(manifest_pass(cache, p, false, run), Error);
  // Traced: the first walk lists x0 and finds it gone, the second lists x1 and finds that gone
  // too. Two calls mean there is no third try.
  EXPECT_EQ(n, 2);
  // A failure on both walks is told by the error alone, and leaves neither an amber sentence nor a
  // walk waiting to be traced.
  EXPECT_TRUE(shaky(cache).empty());
  EXPECT_TRUE(take_untraced(cache).empty());
  // Nothing was cached: the quick pass hashes.
  EXPECT_TRUE(manifest_pass(cache, p, true, ManifestRun{}).hashed);
  EXPECT_THROW(manifest(cache, folder.path() / "gone"), Error);
}

TEST(GuardTraceLock, HeldByAnotherProgramPastTheWait) {
  TempFolder root;
  Engine engine(root.path());
  const fs::path lock = root.path() / "jobs" / "guard_trace.lock";
  { const TraceLock first = TraceLock::take(engine, 1.0); }
  // The lock was let go at the end of the block above, but its file stays in place, which the
  // holder below relies on.
  ASSERT_TRUE(fs::is_regular_file(lock));
  // flock(1) takes the same kind of lock, in a process of its own.
  const fs::path ready = root.path() / "ready";
  const fs::path release = root.path() / "release";
  // run_child does not return until the program ends, so it needs a thread of its own. The shell
  // makes the ready file only after flock has the lock, so seeing that file means the lock is
  // held.
  std::thread holder([&] {
    ChildRun run;
    run.program = {"/usr/bin/flock",
                   "-x",
                   lock.string(),
                   "/bin/sh",
                   "-c",
                   "touch '" + ready.string() + "'; while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done"};
    run_child(run);
  });
  while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  try {
    TraceLock::take(engine, 0.05);
    ADD_FAILURE() << "the lock was had";
  } catch (const TraceLocked& e) {
    EXPECT_EQ(std::string(e.what()), "the guard's trace could not be written: another program holds the trace lock");
    EXPECT_EQ(e.kind(), ErrorKind::system);
    // A held lock gives the fixed sentence, which the status functions below can recognise and not
    // add twice.
    EXPECT_EQ(trace_failure(e), std::string(TRACE_LOCKED));
  }
  // This ends the shell's loop and must come before the join, which would otherwise wait forever.
  // After the join the lock is free again.
  put_program_file(release, "");
  holder.join();
  EXPECT_NO_THROW(TraceLock::take(engine, 5.0));
  // A folder in the lock file's place is a trace that could not be written.
  fs::remove(lock);
  fs::create_directory(lock);
  try {
    TraceLock::take(engine, 0.05);
    ADD_FAILURE() << "the lock was had";
  } catch (const Error& e) {
    // This failure is no TraceLocked: the sentence names the path instead of another program.
    EXPECT_TRUE(trace_failure(e).starts_with("the guard's trace could not be written: " + lock.string()))
        << trace_failure(e);
  }
}

TEST(GuardTraceLock, StatusesTurnRedOnce) {
  const std::string s(TRACE_LOCKED);
  // Green, amber and grey lose their own reason to the new sentence, while red keeps its reason
  // and has the sentence joined on. The last case already holds the sentence and comes back
  // unchanged, so repeated failures do not make it grow.
  const std::pair<Status, Status> cases[] = {
      {Status::green("all well"), Status::red(s)},
      {Status::amber("not watching"), Status::red(s)},
      {Status::grey("not set up"), Status::red(s)},
      {Status::red("a file changed"), Status::red("a file changed; " + s)},
      {Status::red("a file changed; " + s), Status::red("a file changed; " + s)},
  };
  for (const auto& [before, after] : cases) EXPECT_EQ(trace_locked_status(before), after) << before.reason();
  EXPECT_EQ(trace_problem_status(Status::red("x"), "the guard's trace could not be written: disk full"),
            Status::red("x; the guard's trace could not be written: disk full"));
}

}  // namespace
}  // namespace desktop::guard
