// The fold run over either backend, the fold thread, and the fold command of
// pelorin-witness-tool run as the witness's keepers run it.
#include "witness/lib/folds/fold_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "program_child.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/log/files_backend.h"
#include "witness/lib/log/sql_backend.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/tests/log_test_kit.h"

namespace witness {
namespace {

using testing::LogFolder;
using testing::owner_key_of;
using testing::placed;
using namespace std::chrono;

// The zero padding matters because this text is compared with stored days and built into
// timestamps: 1 December 2026 must come out as "2026-12-01". Ten characters and the closing null
// fit the buffer of 16.
std::string day_text(sys_days day) {
  const year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

// One run of the tool as a caller sees it: its exit code and what it wrote to each stream. The
// code stays -1 until a run fills it in.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Each test runs over the files backend and over a database file.
class FoldRun : public LogFolder, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    db_ = dir_ / "witness.db";
    witness_ = owner_key_of(50);
    key_path_ = dir_ / "keys" / "witness.key";
    std::filesystem::create_directories(key_path_.parent_path());
    // The key file's id and seed both come from witness_, so folds made by the tool as a child
    // process and folds made in this process carry the same witness name and follow one chain.
    const Bytes seed = private_bytes(witness_);
    write(key_path_,
          dumps(Json(
              JsonObject{{"id", did_from_public(public_bytes(witness_))}, {"seed", b64u_encode(seed)}, {"v", 1}})) +
              "\n",
          0600);
    // This comes last because make_log reads db_, which is set at the top of SetUp.
    log_ = make_log();
  }
  bool sql() const { return GetParam() == "sql"; }
  // Each call opens another Log over the same storage, so a test can drop what an earlier Log
  // holds in memory and start from what is stored.
  std::unique_ptr<Log> make_log() {
    LogOptions options;
    options.room = nullptr;
    if (sql()) return std::make_unique<Log>(std::make_shared<SqlBackend>(db_.string()), options);
    return make_store(data_, options);
  }
  Backend& backend() { return log_->backend(); }
  // Appends pin n of a namespace, dated 09:00 on the day and received an hour later. The last
  // digit of n becomes the second, so n = 2 is received at 10:00:02 and later rows of a namespace
  // do not go back in time while n stays below ten. Namespaces in one test can have different
  // owners through the last argument.
  void pin_on(std::string_view ns, std::int64_t n, const std::string& day, int owner = 1) {
    const auto key = owner_key_of(static_cast<std::uint8_t>(owner));
    Json p = testing::pin_of(key, ns, n, 0, day + "T09:00:00Z");
    placed(log_->append_placed(p, day + "T10:00:0" + std::to_string(n % 10) + "Z", Json(testing::public_hex(key)),
                               contract::canonical(p)));
  }
  // Writes over a separate SQLite connection, past every check the Log makes. The error text is
  // copied before it is freed, and the handle is closed before the last assertion, because a
  // failed ASSERT returns from here at once.
  void put_by_hand(const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }
  // These words point the tool at the same storage that log_ has open, so pins placed in this
  // process are what the child folds.
  std::vector<std::string> storage_words() const {
    if (sql()) return {"--storage", "sql", "--dsn", db_.string()};
    return {"--data", data_.string()};
  }
  // The child's two streams go to files that are read back only after it has ended. Status is the
  // wait status of the child, so exit_code has to unpack it before a test can compare it.
  Ran tool(std::vector<std::string> args) {
    const std::filesystem::path out = dir_ / ".out", err = dir_ / ".err";
    const int status = witness::testing::run_child(WITNESS_TOOL_PROGRAM, args, {out, err});
    return Ran{witness::testing::exit_code(status), read(out), read(err)};
  }
  Ran fold(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"fold"};
    for (const auto& w : storage_words()) args.push_back(w);
    args.push_back("--key");
    args.push_back(key_path_.string());
    for (const auto& w : extra) args.push_back(w);
    return tool(args);
  }

  std::filesystem::path db_;
  std::filesystem::path key_path_;
  // Number 50 is kept apart from the small numbers used for pin owners, so the witness never owns
  // a namespace here.
  PrivateKey witness_ = owner_key_of(50);
  std::unique_ptr<Log> log_;
};

INSTANTIATE_TEST_SUITE_P(Backends, FoldRun, ::testing::Values("files", "sql"));

TEST_P(FoldRun, ClosedDaysAreFoldedOnceEachEmptyDaysToo) {
  const sys_days d = sys_days{year{2026} / 12 / 1};
  pin_on("beta", 1, day_text(d), 2);
  pin_on("alpha", 1, day_text(d));
  pin_on("alpha", 2, day_text(d));
  // The clock reads 01:00 on 4 December, so 1, 2 and 3 December are closed and the 4th is still
  // open. That gives three folds, although rows exist on the first day only.
  const sys_seconds now = d + days{3} + hours{1};
  std::vector<std::tuple<std::string, std::string, std::string>> noted;
  auto note = [&](const std::string& did, const std::string& day, const std::string& chain) {
    noted.emplace_back(did, day, chain);
  };
  // The run calls note for each fold it makes, in day order, so noted[2] below must match made[2].
  const auto made = folds::fold_closed_days(backend(), witness_, now, note);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].find("day")->as_string(), "2026-12-01");
  EXPECT_EQ(*made[0].find("rows")->as_int64(), 3);
  EXPECT_EQ(*made[0].find("namespaces")->as_int64(), 2);
  // Usage holds one entry for each of the two namespaces that had rows that day.
  EXPECT_EQ(made[0].find("usage")->as_object().size(), 2u);
  for (int i : {1, 2}) {
    EXPECT_EQ(*made[i].find("rows")->as_int64(), 0);
    EXPECT_EQ(*made[i].find("namespaces")->as_int64(), 0);
    // The SHA-256 of the two bytes "[]".
    EXPECT_EQ(made[i].find("digest")->as_string(), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
    EXPECT_EQ(*made[i].find("usage"), Json(JsonObject{}));
    // An empty day still takes its link in the chain: its prev is the chain of the day before, so
    // a day left out would show as a break.
    EXPECT_EQ(made[i].find("prev")->as_string(), made[i - 1].find("chain")->as_string());
  }
  ASSERT_EQ(noted.size(), 3u);
  EXPECT_EQ(std::get<1>(noted[2]), "2026-12-03");
  EXPECT_EQ(std::get<2>(noted[2]), made[2].find("chain")->as_string());

  // The same day again: nothing more, and the newest fold is noted again for a record that
  // may have missed it.
  noted.clear();
  EXPECT_TRUE(folds::fold_closed_days(backend(), witness_, now, note).empty());
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(std::get<1>(noted[0]), "2026-12-03");
  // A row can no longer land on a folded day.
  const auto key = owner_key_of(1);
  // Seq 3 is the right next one for alpha, which has rows 1 and 2, so the closed day is what the
  // refusal is about.
  Json p = testing::pin_of(key, "alpha", 3, 0, "2026-12-03T09:00:00Z");
  EXPECT_EQ(testing::refused(log_->append_placed(p, "2026-12-03T10:00:00Z", Json(testing::public_hex(key)))).field,
            "received_at");
  // Another witness key cannot continue this fold chain.
  EXPECT_THROW(folds::fold_closed_days(backend(), owner_key_of(51), now + days{1}), folds::FoldRefused);
  // The data is read back and checked under the first witness's name. Three folds means the run
  // with the other key left nothing behind.
  EXPECT_EQ(folds::check_data(backend(), did_from_public(public_bytes(witness_))).folds.size(), 3u);
}

TEST_P(FoldRun, NothingToFoldWithoutRows) {
  // Folding starts at the day of the earliest row. With no rows there is no first day, so even a
  // clock far past many midnights gives no folds and no fold file content.
  EXPECT_TRUE(folds::fold_closed_days(backend(), witness_, sys_days{year{2026} / 12 / 5}).empty());
  EXPECT_EQ(backend().fold_bytes(), "");
}

TEST_P(FoldRun, AFrozenNamespaceStopsTheRunUntilItsFreezeIsLifted) {
  const sys_days d = sys_days{year{2026} / 12 / 1};
  pin_on("alpha", 1, day_text(d));
  // The chain of the newest row is taken now because lift asks for it later, as the state of the
  // log that was read through.
  const std::string newest(log::Row::read(*backend().last("alpha"))->chain());
  {
    // A freeze is made while holding the namespace's lock. The braces let go of it before the fold
    // run begins.
    HoldPtr held = backend().locked("alpha");
    backend().freeze("alpha", "looked odd");
  }
  try {
    folds::fold_closed_days(backend(), witness_, d + days{2});
    ADD_FAILURE() << "folded over a frozen namespace";
  } catch (const folds::FoldRefused& e) {
    EXPECT_EQ(e.field(), "namespace");
    EXPECT_EQ(e.reason(), "namespace alpha is frozen: looked odd");
  }
  // The refusal comes before anything is written, so no part of the run is left in the fold file.
  EXPECT_EQ(backend().fold_bytes(), "");
  lift(backend(), "alpha", "read through, sound", newest);
  // With the freeze lifted the same call succeeds and catches up: the clock at the start of 3
  // December closes the 1st and the 2nd.
  EXPECT_EQ(folds::fold_closed_days(backend(), witness_, d + days{2}).size(), 2u);
}

TEST_P(FoldRun, ARowBeforeTheFirstFoldRefusesTheRun) {
  const sys_days d = sys_days{year{2026} / 12 / 2};
  pin_on("alpha", 1, day_text(d));
  // This fixes the first fold at 2 December, so no later run can go back to cover an earlier day.
  ASSERT_EQ(folds::fold_closed_days(backend(), witness_, d + days{1}).size(), 1u);
  // A log put beside the others by hand, with a row on the day before the first fold.
  const auto key = owner_key_of(3);
  const Json pin = testing::pin_of(key, "gamma", 1, 0, "2026-12-01T09:00:00Z");
  // The row itself is well made, with seq 1 following the zero chain, so nothing but its day is
  // out of place.
  const Json row = log::make_row(1, "2026-12-01T10:00:00Z", pin, log::ZERO_CHAIN, testing::public_hex(key));
  if (sql()) {
    const std::string chain = row.find("chain")->as_string();
    // The three tables have to agree with each other: the same chain goes into the row and into
    // the namespace's newest state, and the owner's key goes in beside them.
    put_by_hand("INSERT INTO pins_log VALUES ('gamma', 1, '2026-12-01T10:00:00Z', '" + dumps(pin) + "', '" +
                std::string(log::ZERO_CHAIN) + "', '" + chain + "');" + "INSERT INTO pin_keys VALUES ('gamma', 1, '" +
                testing::public_hex(key) + "');" + "INSERT INTO namespaces VALUES ('gamma', '" +
                key_id(public_bytes(key)) + "', 1, '2026-12-01T09:00:00Z', '" + chain + "', 2, 0, NULL);");
  } else {
    // For the files backend a log is its lines, so one row line makes a whole namespace.
    write(log_file("gamma"), log::row_line(row) + "\n", 0644);
  }
  try {
    // A new Log reads the storage after the change by hand, so nothing log_ learned earlier can
    // hide the added namespace.
    auto fresh = make_log();
    folds::fold_closed_days(fresh->backend(), witness_, d + days{3});
    ADD_FAILURE();
  } catch (const folds::FoldRefused& e) {
    EXPECT_EQ(e.field(), "received_at");
    EXPECT_EQ(e.reason(), "rows on 2026-12-01 fall before the first fold, 2026-12-02");
  }
}

// A files backend whose fold file gains a line from an outside writer just before the run
// appends its own.
class Intruded : public FilesBackend {
 public:
  using FilesBackend::FilesBackend;
  // The value of seen was taken before the extra line landed, so by the time the base class gets
  // it the file no longer matches, and the append has to be refused.
  void append_fold(std::string_view line, std::uint64_t seen) override {
    platform::append_line(*folder() / "_folds.jsonl", "{\"day\":\"written by someone else\"}\n");
    FilesBackend::append_fold(line, seen);
  }
};

// This runs on the files backend alone, because the outside writer works on the fold file itself.
TEST_F(LogFolder, AFoldFileChangedUnderTheGateRefusesTheRun) {
  auto log = open();
  const auto key = owner_key_of(1);
  Json p = testing::pin_of(key, "alpha", 1, 0, "2026-12-01T09:00:00Z");
  placed(log->append_placed(p, "2026-12-01T10:00:00Z", Json(testing::public_hex(key)), contract::canonical(p)));
  Intruded backend(data_);
  try {
    folds::fold_closed_days(backend, owner_key_of(50), sys_days{year{2026} / 12 / 3});
    ADD_FAILURE() << "folded over a changed fold file";
  } catch (const folds::FoldRefused& e) {
    EXPECT_EQ(e.field(), "fold");
    EXPECT_EQ(e.reason(), "the fold file changed while it was locked");
  }
  // Just the outsider's line is there: the run neither added its fold after it nor cleared it
  // away.
  EXPECT_EQ(read(data_ / "_folds.jsonl"), "{\"day\":\"written by someone else\"}\n");
}

TEST_P(FoldRun, TheThreadFoldsOnceADayAndRetriesOnlyOtherFailures) {
  const sys_days d = sys_days{year{2026} / 12 / 1};
  pin_on("alpha", 1, day_text(d));
  // The clock starts at 02:00 on 2 December, so 1 December is closed. It is atomic because the
  // fold thread reads it from its own thread once started.
  std::atomic<std::int64_t> clock_s{(sys_seconds{d + days{1}} + hours{2}).time_since_epoch().count()};
  std::vector<std::string> lines;
  std::mutex lines_lock;
  int catch_ups = 0;
  // The empty deleter is needed because log_ owns the backend; the thread borrows it and must end
  // before log_ does.
  folds::FoldThread thread(
      std::shared_ptr<Backend>(&backend(), [](Backend*) {}), witness_,
      [&] { return sys_seconds{seconds(clock_s.load())}; },
      [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lines_lock);
        lines.push_back(line);
      },
      3600, nullptr,
      [&] {
        // A plain int is enough: it is read once, below, before the thread is started. The throw
        // shows that a failed catch up does not keep the day from being folded.
        ++catch_ups;
        throw std::runtime_error("no feed here");
      });
  auto first = thread.tick();
  ASSERT_TRUE(first.folds);
  EXPECT_EQ(first.folds->size(), 1u);
  auto second = thread.tick();  // the same UTC day: nothing to do
  EXPECT_FALSE(second.folds);
  EXPECT_FALSE(second.refused);
  // The catch up is tried at every tick, also at the second one, which had no fold to make.
  EXPECT_EQ(catch_ups, 2);
  {
    std::lock_guard<std::mutex> guard(lines_lock);
    // The catch up runs before the fold, and its line names the type of the exception and leaves
    // out its message, "no feed here".
    EXPECT_EQ(lines.at(0), "checkpoint catch up failed: runtime_error");
    EXPECT_EQ(lines.at(1), "fold 2026-12-01 rows 1 namespaces 1");
  }

  // A refusal is the day's answer and is not tried again that day.
  {
    HoldPtr held = backend().locked("alpha");
    backend().freeze("alpha", "looked odd");
  }
  // One day of seconds moves the clock to 02:00 on 3 December. That closes 2 December, so a fold
  // is due again and meets the freeze.
  clock_s += 86400;
  auto refused = thread.tick();
  ASSERT_TRUE(refused.refused);
  EXPECT_EQ(refused.refused->field, "namespace");
  // A tick later on the same day reports no refusal, since the day already has its answer.
  EXPECT_FALSE(thread.tick().refused);

  // Run from its own thread, it checks at start and at every wake.
  thread.start();
  // The four ticks made by hand count as runs, so the check at start is the fifth and the one
  // after wake is the sixth.
  EXPECT_TRUE(thread.wait_runs(5));
  thread.wake();
  EXPECT_TRUE(thread.wait_runs(6));
  // The thread is stopped before lines_lock is taken: a run still writing its line would need that
  // lock.
  thread.stop();
  std::lock_guard<std::mutex> guard(lines_lock);
  // Four runs fell on 3 December, two by hand and two from the thread, yet the refusal was logged
  // once.
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "fold refused field namespace: namespace alpha is frozen: looked odd"), 1);
}

TEST_P(FoldRun, TheFoldCommand) {
  // The tool goes by the real clock, so the days are counted back from today. Rows three days ago
  // leave three closed days to fold: that day and the two empty ones after it.
  const sys_days today = floor<days>(system_clock::now());
  pin_on("alpha", 1, day_text(today - days{3}));
  pin_on("alpha", 2, day_text(today - days{3}));
  const std::string newest(log::Row::read(*backend().last("alpha"))->chain());
  {
    HoldPtr held = backend().locked("alpha");
    backend().freeze("alpha", "looked odd");
  }
  Ran frozen = fold();
  // A refusal met during the run exits with 1. Bad arguments and paths exit with 2, as the next
  // test checks.
  EXPECT_EQ(frozen.code, 1);
  EXPECT_EQ(frozen.err, "refused: field namespace: namespace alpha is frozen: looked odd\n");
  EXPECT_EQ(frozen.out, "");
  lift(backend(), "alpha", "read through, sound", newest);

  Ran ran = fold();
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out, "folded " + day_text(today - days{3}) + ": 2 rows in 1 namespaces\n" + "folded " +
                         day_text(today - days{2}) + ": 0 rows in 0 namespaces\n" + "folded " +
                         day_text(today - days{1}) + ": 0 rows in 0 namespaces\n");
  // The tool keeps its own record beside the key file, one line for each fold it signed.
  const std::string signed_record = read(key_path_.string() + ".signed");
  EXPECT_EQ(std::count(signed_record.begin(), signed_record.end(), '\n'), 3);
  EXPECT_NE(signed_record.find("\"day\":\"" + day_text(today - days{1}) + "\""), std::string::npos);

  Ran again = fold();
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "nothing to fold before " + day_text(today) + "\n");
  // The run notes the newest fold again even with nothing to fold, so an unchanged record shows
  // that a fold already in it is not written twice.
  EXPECT_EQ(read(key_path_.string() + ".signed"), signed_record);
}

TEST_P(FoldRun, TheFoldCommandRefusesBeforeItOpensAnything) {
  // Without --key the arguments themselves are at fault, so the message comes from the argument
  // reader and not in the "refused: field" form.
  const Ran no_key = tool({"fold", "--data", data_.string()});
  EXPECT_EQ(no_key.code, 2);
  EXPECT_NE(no_key.err.find("the following arguments are required: --key"), std::string::npos);

  const Ran nowhere =
      tool({"fold", "--storage", "sql", "--dsn", (dir_ / "none.db").string(), "--key", key_path_.string()});
  // SQLite makes a missing file when it opens one, so the path has to be checked first. The file
  // still being absent afterwards shows that the order was kept.
  EXPECT_EQ(nowhere.code, 2);
  EXPECT_EQ(nowhere.err,
            "refused: field dsn: there is no database file at this path; the witness server makes it at its first "
            "start\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.db"));
  EXPECT_EQ(tool({"fold", "--storage", "mysql", "--key", key_path_.string()}).err,
            "refused: field storage: must be files or sql\n");

  if (!sql()) {
    // No pin is placed in this test, so the data folder may not be there yet.
    std::filesystem::create_directories(data_);
    const std::filesystem::path inside = data_ / "witness.key";
    // This is a copy of a good key, so the place it lies in is what gets refused and not its
    // contents.
    std::filesystem::copy_file(key_path_, inside);
    const Ran ran = tool({"fold", "--data", data_.string(), "--key", inside.string()});
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.err, "refused: field key: the key file must not be inside the data folder, which is public\n");
  }
  // The words are put together here because fold always passes the good key path.
  std::vector<std::string> words = {"fold"};
  for (const auto& w : storage_words()) words.push_back(w);
  words.push_back("--key");
  words.push_back((dir_ / "keys" / "none.key").string());
  const Ran missing = tool(words);
  EXPECT_EQ(missing.code, 2);
  // Just the start is compared, since the rest of the message depends on the path.
  EXPECT_TRUE(missing.err.starts_with("refused: field path: ")) << missing.err;
}

}  // namespace
}  // namespace witness
