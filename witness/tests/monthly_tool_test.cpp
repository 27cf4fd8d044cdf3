// pelorin-witness-tool monthly run as the witness's keepers run it, over the files backend
// and over a database file: the statement written once per owner and month, its words
// printed, and every refusal on standard output with exit 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program_child.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/folds/monthly.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/log/sql_backend.h"
#include "witness/lib/log/statement.h"
#include "witness/tests/log_test_kit.h"

namespace witness::monthly {
namespace {

using testing::LogFolder;
using testing::owner_key_of;

// The exit code and the two output streams of one run of the tool. The code stays -1 until a run
// fills it in.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs each test once per backend, with the parameter choosing the storage. The test process
// appends pins through log_, and the child program is then pointed at the same database file or
// data folder, so both sides must name the same path.
class MonthlyTool : public LogFolder, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    db_ = dir_ / "witness.db";
    key_path_ = write_key("witness.key", witness_);
    LogOptions options;
    options.room = nullptr;
    if (sql()) {
      log_ = std::make_unique<Log>(std::make_shared<SqlBackend>(db_.string()), options);
    } else {
      log_ = make_store(data_, options);
    }
  }
  // Any parameter other than "sql" falls to the files backend, here and in the arguments of
  // tool().
  bool sql() const { return GetParam() == "sql"; }

  // The id is derived from the same key as the seed, so the two agree within the file. The folder
  // is made on demand, which lets a test write a second key beside the first.
  std::filesystem::path write_key(const std::string& name, const PrivateKey& key) {
    const std::filesystem::path path = dir_ / "keys" / name;
    std::filesystem::create_directories(path.parent_path());
    write(path,
          dumps(Json(JsonObject{
              {"id", did_from_public(public_bytes(key))}, {"seed", b64u_encode(private_bytes(key))}, {"v", 1}})) +
              "\n",
          0600);
    return path;
  }
  // One received_at serves both as the pin's own time argument and as the time of the append, so
  // the caller's date alone decides where the pin falls.
  void pin_on(std::string_view ns, std::int64_t n, const std::string& received_at) {
    Json p = testing::pin_of(owner_, ns, n, 0, received_at);
    testing::placed(log_->append_placed(p, received_at, Json(testing::public_hex(owner_)), contract::canonical(p)));
  }
  std::string owner_id() const { return key_id(public_bytes(owner_)); }

  Ran tool(const std::vector<std::string>& more, const std::string& month = "2026-10",
           std::optional<std::filesystem::path> key = std::nullopt) {
    std::vector<std::string> args = {"monthly"};
    if (sql()) {
      args.insert(args.end(), {"--storage", "sql", "--dsn", db_.string()});
    } else {
      args.insert(args.end(), {"--data", data_.string()});
    }
    args.insert(args.end(), {"--key", key.value_or(key_path_).string(), "--month", month, "--key-id", owner_id(),
                             "--out", (dir_ / "out").string()});
    // The extra arguments go last. The --json run passes a second --out and expects exit 0
    // although the first folder already holds the statement, so it relies on the later value
    // winning.
    args.insert(args.end(), more.begin(), more.end());
    // The streams go to separate files, so a refusal that moved from standard output to standard
    // error would fail the comparisons on out.
    const std::filesystem::path out = dir_ / ".out", err = dir_ / ".err";
    const int status = witness::testing::run_child(WITNESS_TOOL_PROGRAM, args, {out, err});
    return Ran{witness::testing::exit_code(status), read(out), read(err)};
  }

  std::filesystem::path db_;
  std::filesystem::path key_path_;
  std::unique_ptr<Log> log_;
  PrivateKey witness_ = owner_key_of(0x57);
  PrivateKey owner_ = owner_key_of(0x0a);
};

INSTANTIATE_TEST_SUITE_P(Backends, MonthlyTool, ::testing::Values("files", "sql"));

TEST_P(MonthlyTool, WritesOnceAndPrintsTheWords) {
  // One pin for each day of October, with n equal to the day, so n climbs from 1 to 31 in the
  // order of the dates.
  for (int d = 1; d <= 31; ++d) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-10-%02dT10:00:00Z", d);
    pin_on("alpha", d, at);
  }
  // This run comes before statement::ensure on purpose: pins alone do not let the tool write a
  // statement.
  Ran r = tool({});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out,
            "refused: field statement: the witness keeps no witness_statement yet; start the witness once first\n");

  // The witness_statement is made with the key that is in the key file, and is dated before the
  // month asked for.
  statement::ensure(log_->backend(), witness_, "2026-09-01T00:00:00Z");
  r = tool({});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::filesystem::path file = dir_ / "out" / ("monthly-2026-10-" + owner_id() + ".json");
  const std::string bytes = read(file);
  const Json statement = monthly::read(bytes);
  // The expected output is rebuilt from the written file, so the printed words must be the very
  // lines kept under text, followed by the path.
  std::string expected;
  for (const Json& line : statement.find("text")->as_array()) expected += line.as_string() + "\n";
  expected += "written to " + file.string() + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(statement.find("status")->as_string(), "ok");
  const Bytes key = public_bytes(witness_);
  EXPECT_EQ(check(bytes, ByteView(key), owner_id(), "2026-10").answer, AGREES);

  r = tool({});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out,
            "refused: field out: a statement for this month and owner is already in this folder; it is never "
            "replaced\n");
  // Comparing the bytes shows that the refused second run left the first file as it was.
  EXPECT_EQ(read(file), bytes);

  // The same statement as canonical JSON, into another folder.
  r = tool({"--out", (dir_ / "json").string(), "--json"});
  ASSERT_EQ(r.code, 0) << r.out;
  // Stops the test before size() - 1 below, which would wrap around on an empty string. The one
  // character cut off is the newline printed after the JSON.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(monthly::read(r.out.substr(0, r.out.size() - 1)).find("owner")->as_string(), owner_id());
}

TEST_P(MonthlyTool, Refusals) {
  statement::ensure(log_->backend(), witness_, "2026-09-01T00:00:00Z");
  // The running month is taken from the real clock in UTC, so it has not ended whenever the test
  // runs. On 2031-03-15 it would be "2031-03".
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day ymd{today};
  char running[16];
  std::snprintf(running, sizeof running, "%04d-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
  Ran r = tool({}, running);
  EXPECT_EQ(r.code, 2);
  // Only the start and the end are compared, because the clock reading between them differs from
  // run to run.
  EXPECT_TRUE(r.out.starts_with("refused: field month: the month has not ended by the witness clock, which reads "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("; a statement covers a whole month\n")) << r.out;

  r = tool({}, "2026-13");
  EXPECT_EQ(r.out, "refused: field month: must be a month written YYYY-MM, such as 2026-10\n");
  r = tool({"--grace-hours", "0"});
  EXPECT_EQ(r.out, "refused: field grace_hours: must be a whole number of hours from 1 to 720\n");
  // A well formed key file, but made from 0x58 where the statement was made with the key from
  // 0x57.
  r = tool({}, "2026-10", write_key("other.key", owner_key_of(0x58)));
  EXPECT_EQ(r.out, "refused: field key: the key file is not the key the witness_statement names\n");
  r = tool({}, "2026-10", dir_ / "keys" / "missing.key");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.out.starts_with("refused: field key: ")) << r.out;

  write(dir_ / "plans.json", R"({"v":1,"default":{"pins_per_day":-1,"bytes_per_day":1},"namespaces":{}})", 0644);
  r = tool({"--plans", (dir_ / "plans.json").string()});
  EXPECT_EQ(r.out, "refused: field plans.default.pins_per_day: must be a whole number from 0\n");
  r = tool({"--plans", (dir_ / "no-plans.json").string()});
  EXPECT_TRUE(r.out.starts_with("refused: field plans: the file cannot be read: ")) << r.out;

  // Only the files backend gives the tool a data folder, so only there can --out point inside it.
  if (!sql()) {
    r = tool({"--out", (data_ / "statements").string()});
    EXPECT_EQ(r.out,
              "refused: field out: must not be inside the witness data folder, which holds only the witness's own "
              "records\n");
  }
  // None of the refused runs may leave the default output folder behind, not even empty.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

}  // namespace
}  // namespace witness::monthly
