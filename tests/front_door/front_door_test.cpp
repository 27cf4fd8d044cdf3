// The seal library used as the desktop program and the door use it: through seal/public/seal.h
// alone. It writes, corrects, pauses, verifies, proves, exports, checks a bundle, gates, takes
// the store's lock with a holder role, appends rows of its own, trims, and pins a head that
// the witness client then takes to the test witness service; every refusal is caught as the
// one seal::Error and told apart by its kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "seal/public/seal.h"
#include "tests/support/store_locks.h"
#include "witness/lib/keys/keys.h"
#include "witness/tests/witness_service.h"

extern char** environ;

namespace front_door {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The error a call raised, or none.
std::optional<std::pair<seal::ErrorKind, std::string>> error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const seal::Error& e) {
    return std::pair{e.kind(), std::string(e.what())};
  }
  return std::nullopt;
}

class FrontDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pelorin-front-door-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    top_ = fs::canonical(name);
  }
  void TearDown() override {
    pelorin_testing::remove_locks_of(top_);
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  fs::path root() const { return top_ / "store"; }
  seal::StoreOptions options() {
    return seal::StoreOptions{.clock = [this] { return now_; }, .pins = top_ / "pins", .receipts = top_ / "receipts"};
  }

  // Runs a program with the words and no SEAL_ settings; its exit code and output.
  std::pair<int, std::string> run(const std::string& program, const std::vector<std::string>& words) {
    const fs::path out = top_ / "out.txt";
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : argv_text) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("SEAL_", 0) != 0) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {-1, "could not start " + program};
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out)};
  }

  fs::path top_;
  seal::Moment now_ = seal::parse_ts("2026-10-17T09:00:00.000000Z");
};

TEST_F(FrontDoor, WritesCorrectsPausesVerifiesProvesExportsChecksAndGates) {
  seal::Store store(root(), options());
  const seal::Row first = store.write("a.md", "one");
  EXPECT_EQ(first["path"], "a.md");
  EXPECT_EQ(first["sha256"], seal::sha256_hex("one"));
  EXPECT_EQ(store.correct("a.md", "uno", "typo")["kind"], "correction");
  EXPECT_EQ(store.pause("moving")["kind"], "pause");
  EXPECT_EQ(seal::write("b.md", "two", store)["unsealed"], true);
  EXPECT_EQ(store.resume("moved")["kind"], "resume");
  // A note last written while paused is sealed again after the pause, or verify says so.
  EXPECT_FALSE(store.verify({.against_pins = false}).empty());
  store.correct("b.md", "two", "sealed after the pause");
  EXPECT_EQ(store.history("a.md").size(), 2u);
  EXPECT_TRUE(store.verify({.against_pins = false}).empty());
  EXPECT_TRUE(seal::check("a.md", store).empty());

  const seal::Head head = store.head();
  EXPECT_EQ(head.size(), 6);
  EXPECT_EQ(seal::head(root()), head);  // a folder, opened for the one call
  EXPECT_TRUE(store.consistent(head));
  const nlohmann::ordered_json proof = seal::prove(1, store);
  EXPECT_EQ(proof["root"], head.root());

  // Rows as values, read field by field.
  const std::vector<seal::Row> rows = store.rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(seal::kind_of(rows[0]), "write");
  EXPECT_TRUE(seal::is_note_row(rows[1]));
  EXPECT_FALSE(seal::is_note_row(rows[2]));
  EXPECT_EQ(rows[0]["prev"], seal::GENESIS);
  EXPECT_EQ(seal::chain_of(rows[5]), rows[5]["chain"]);
  EXPECT_EQ(seal::Store::last_rows(rows).at("a.md").first, 1);
  EXPECT_EQ(store.tip(), rows[5]);
  EXPECT_TRUE(seal::Store::chain_problems(rows).empty());
  const auto [parsed, fixed] =
      seal::parse_line(read_file(store.ledger()).substr(0, read_file(store.ledger()).find('\n')));
  EXPECT_EQ(parsed, rows[0]);
  EXPECT_TRUE(fixed);
  EXPECT_EQ(seal::row_counts(rows),
            (nlohmann::ordered_json{{"rows", 6}, {"runner", 0}, {"person", 6}, {"backdated", 0}}));

  // An export, and its check away from the store.
  const fs::path bundle = top_ / "bundle.zip";
  const nlohmann::ordered_json summary = seal::export_store(bundle, false, store);
  EXPECT_EQ(summary["head"], head.as_dict());
  const seal::Checked checked = seal::verify_bundle(bundle, {});
  EXPECT_TRUE(checked.manifest_ok);
  EXPECT_TRUE(checked.problems.empty()) << (checked.problems.empty() ? "" : checked.problems[0].line());

  // The bundle with the exporter's own options, the one-record packet with its two texts and its
  // check away from any store, and the stamp; an exporter's refusal is the family's refusal.
  const nlohmann::ordered_json optioned = seal::export_bundle(top_ / "optioned.zip", seal::ExportOptions{}, store);
  EXPECT_EQ(optioned["head"], head.as_dict());
  EXPECT_EQ(optioned["pins"], 0);
  const seal::PacketWritten packet = seal::write_packet("a.md", top_ / "packet.zip", {}, store);
  EXPECT_EQ(packet.summary.index, seal::Store::last_rows(rows).at("a.md").first);
  EXPECT_NE(packet.exhibit.find("a.md"), std::string::npos);
  EXPECT_TRUE(seal::is_packet_file(top_ / "packet.zip"));
  EXPECT_FALSE(seal::is_packet_file(bundle));
  const seal::PacketChecked packet_checked = seal::check_packet_file(top_ / "packet.zip");
  EXPECT_TRUE(packet_checked.manifest_ok);
  EXPECT_TRUE(packet_checked.problems.empty());
  EXPECT_EQ(packet_checked.texts.at("EXHIBIT.txt"), packet.exhibit);
  EXPECT_EQ(packet_checked.texts.at("CERTIFICATION.txt"), packet.certification);
  EXPECT_EQ(seal::make_stamp("a.md", {}, store).path, "a.md");
  try {
    seal::write_packet("a.md", top_ / "packet.zip", {}, store);
    ADD_FAILURE() << "a packet was written over a file";
  } catch (const seal::Refused& e) {
    EXPECT_EQ(e.kind(), seal::ErrorKind::refused);
  }
  EXPECT_THROW(seal::make_stamp("none.md", {}, store), seal::Refused);

  // The gate over the store: with no pin and no witness it refuses, writes its row all the
  // same, and a refusal never still holds.
  fs::create_directories(top_ / "decisions");
  const seal::Verdict verdict = seal::gate(seal::GateRoot(store), seal::GateRequest{.decisions = top_ / "decisions"});
  EXPECT_FALSE(verdict.allowed);
  EXPECT_EQ(verdict.codes, (std::vector<std::string>{"NOT_WITNESSED", "NO_PINS"}));
  EXPECT_GE(verdict.decision_at, 0);
  EXPECT_FALSE(seal::still(verdict));

  EXPECT_EQ(std::string(seal::LIBRARY_VERSION), "1.4.1");
}

TEST_F(FrontDoor, StepsUnderTheLockAndRowsWithFieldsOfTheirOwn) {
  seal::StoreOptions with_writer = options();
  with_writer.note_fields = [](seal::Row& row) { row["by"] = "watcher"; };
  seal::Store store(root(), with_writer);
  EXPECT_EQ(store.write("a.md", "one")["by"], "watcher");
  {
    seal::Store::Hold hold = store.locked();
    store.mend_tail(hold);
    EXPECT_EQ(store.keep_version_of(hold, "a.md"), seal::sha256_hex("one"));
    store.put(hold, "a.md", "two");
    seal::Row row = store.note_row("a.md", "two", "correction", {{"reason", "by hand"}});
    row["corrects"] = store.tip().value()["chain"];
    const seal::Row written = store.append(hold, row);
    EXPECT_EQ(written["by"], "watcher");
    EXPECT_EQ(written["seq"], 1);
    const std::vector<seal::Row> both =
        store.append_all(hold, {seal::Row{{"ts", store.now_ts()}, {"kind", "pause"}, {"reason", "a"}},
                                seal::Row{{"ts", store.now_ts()}, {"kind", "resume"}, {"reason", "a"}}});
    EXPECT_EQ(both[1]["prev"], both[0]["chain"]);
  }
  EXPECT_EQ(read_file(root() / "notes" / "a.md"), "two");
  EXPECT_TRUE(store.verify({.against_pins = false}).empty());

  // The notes adapter over the same folder, through its own store.
  seal::Sealed sealed(root(), root() / "notes", options());
  EXPECT_FALSE(sealed.write("a.md", "two").has_value());  // the same bytes: nothing written
  EXPECT_EQ(sealed.write("d.md", "new")->at("path"), "d.md");
  EXPECT_EQ(sealed.remove("d.md", "not wanted")["kind"], "removed");
  EXPECT_EQ(sealed.store().root(), root());

  // The keep rule and its trim.
  EXPECT_TRUE(seal::policy(json(true)).forever());
  EXPECT_FALSE(seal::policy(json(1)).forever());
  EXPECT_NE(std::string(seal::FOREVER_LINE).find("no old version is ever trimmed"), std::string::npos);
  const seal::TrimResult kept = store.trim(seal::policy(json(true)));
  EXPECT_FALSE(kept.notice.has_value());
}

// A program that keeps one handle brings its leaves up to the ledger before it takes the lock
// and then reads only the rows added since; a reader that must not make a lock file holds
// only the lock files that are there.
TEST_F(FrontDoor, AKeptHandleWarmsAheadAndReadsOnlyWhatWasAdded) {
  seal::Store writer(root(), options());
  for (const char* text : {"one", "two", "three"}) writer.write("a.md", text);
  seal::Store kept(root(), options());
  seal::StoreReads reads(kept);
  reads.warm();
  EXPECT_EQ(reads.read_counts().rebuilds, 1);
  EXPECT_EQ(reads.read_counts().lines, 3);
  writer.write("b.md", "four");
  writer.write("b.md", "five");
  reads.warm();
  EXPECT_EQ(reads.read_counts().rebuilds, 1);
  EXPECT_EQ(reads.read_counts().lines, 5);
  const seal::Head written = writer.head();
  {
    const seal::Store::Hold hold = kept.locked_if_present();
    EXPECT_EQ(kept.head(hold), written);
  }
  kept.forget_decisions();
  EXPECT_EQ(reads.read_counts().rebuilds, 1);  // the leaves are kept

  // A ledger cut behind the handle is read again from the first row.
  const std::string ledger = read_file(root() / "ledger.jsonl");
  write_file(root() / "ledger.jsonl", ledger.substr(0, ledger.find('\n') + 1));
  reads.warm();
  EXPECT_EQ(reads.read_counts().rebuilds, 2);
  EXPECT_EQ(kept.head().size(), 1);

  // A store folder no one wrote: holding its lock makes no lock file.
  fs::create_directories(top_ / "quiet");
  seal::Store quiet(top_ / "quiet", options());
  {
    const seal::Store::Hold hold = quiet.locked_if_present();
    EXPECT_EQ(quiet.head(hold).size(), 0);
  }
  EXPECT_FALSE(fs::exists(quiet.lock_file()));
}

TEST_F(FrontDoor, EveryRefusalIsOneErrorWithItsKind) {
  seal::Store store(root(), options());
  store.write("a.md", "one");

  EXPECT_EQ(
      error_of([&] { store.write("../a.md", "x"); }),
      std::pair(seal::ErrorKind::refused, std::string("note path must be relative and stay inside notes/: '../a.md'")));
  EXPECT_EQ(error_of([&] { seal::Store(""); })->first, seal::ErrorKind::refused);
  EXPECT_EQ(
      error_of([&] { seal::gate(std::nullopt, {}); }),
      std::pair(seal::ErrorKind::gate_unusable, std::string("the gate needs root named; it never reads SEAL_ROOT")));
  const auto missing = error_of([&] { seal::Lock::exclusive(top_ / "no such folder" / "a.lock", 0.05); });
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->first, seal::ErrorKind::os_error) << missing->second;

  // The store's lock, held by another process that says who it is.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    seal::set_role("holder");
    seal::Store other(root());
    seal::Store::Hold hold = other.locked();
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    while (::read(done[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(seal::read_holder(store.lock_file()),
            (seal::HolderRecord{.pid = child, .role = "holder", .since = seal::read_holder(store.lock_file())->since}));
  store.set_lock_timeout(0.2);
  try {
    store.write("b.md", "two");
    ADD_FAILURE() << "the lock was had";
  } catch (const seal::Error& e) {
    EXPECT_EQ(e.kind(), seal::ErrorKind::lock_timeout);
    ASSERT_TRUE(e.lock_holder().has_value());
    EXPECT_EQ(e.lock_holder()->pid, child);
    EXPECT_EQ(seal::holder_words(*e.lock_holder()), "process " + std::to_string(child) + " (holder)");
    EXPECT_NE(std::string(e.what()).find("; process " + std::to_string(child) + " (holder) held it"),
              std::string::npos);
  }
  ::close(done[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(store.write("b.md", "two")["path"], "b.md");

  // Any lock file of the caller's own, with a holder record when asked for.
  const fs::path own = top_ / "memory.lock";
  seal::Lock lock = seal::Lock::exclusive(own, 1.0);
  EXPECT_TRUE(lock.held());
  lock.noting_holder();
  EXPECT_EQ(error_of([&] { seal::Lock::exclusive(own, 0.05); })->first, seal::ErrorKind::lock_timeout);
  lock.release();
  EXPECT_FALSE(seal::Lock::if_present(top_ / "never made.lock", 0.05).held());
}

TEST_F(FrontDoor, APinOfTheHeadGoesThroughTheWitnessClientToTheWitness) {
  witness::testing::WitnessServiceOptions service;
  service.data = top_ / "witness-data";
  witness::testing::WitnessService witness(std::move(service));
  const std::string key_id = witness::key_id(witness.public_key());

  seal::Store store(root(), options());
  store.write("a.md", "one");
  const seal::PinWritten pin = store.pin();
  EXPECT_EQ(pin.path.parent_path(), top_ / "pins");
  EXPECT_EQ(pin.record["namespace"], "store");
  EXPECT_EQ(pin.record["root"], store.head().root());
  EXPECT_TRUE(store.verify({.against_pins = true}).empty());

  write_file(top_ / "head.json", pin.record["head"].dump());
  const auto keygen = run(WITNESS_PROGRAM, {"keygen", "--key", (top_ / "owner.key").string()});
  ASSERT_EQ(keygen.first, 0) << keygen.second;
  const auto sent =
      run(WITNESS_PROGRAM, {"pin", "--head", (top_ / "head.json").string(), "--namespace", "store", "--key",
                            (top_ / "owner.key").string(), "--to", witness.base(), "--receipts",
                            (top_ / "receipts").string(), "--root", pin.record["root"].get<std::string>(), "--root-n",
                            std::to_string(pin.record["root_n"].get<std::int64_t>()), "--witness-key-id", key_id});
  ASSERT_EQ(sent.first, 0) << sent.second;
  EXPECT_TRUE(fs::exists(top_ / "receipts" / "store.1.json"));
}

}  // namespace
}  // namespace front_door
