// The monthly statement: made from a witness data folder and compared byte for byte with
// the statements monthly_vectors.py works out on its own, each namespace's day classes,
// the refusals of making and writing, the strict reader, the numbers check and the answer
// a reader gets.
#include "witness/lib/folds/monthly.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/pins.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/log/log_backend.h"
#include "witness/lib/log/storage.h"
#include "witness/tests/log_test_kit.h"

namespace witness::monthly {
namespace {

using testing::LogFolder;
using testing::owner_key_of;
using testing::public_hex;

namespace fs = std::filesystem;

// The seed bytes keep the parties apart: 0x57 is the witness and 0x0a the owner here, while tests
// below use 0x58 for a different witness, 0x0b for another owner and 0x0c for an owner who has
// pinned nothing. Two roles given the same byte would be the same key.
PrivateKey witness_key() { return owner_key_of(0x57); }
PrivateKey owner() { return owner_key_of(0x0a); }
std::string owner_id() { return key_id(public_bytes(owner())); }
std::string witness_did() { return did_from_public(public_bytes(witness_key())); }

// alpha has a plan of its own of 2 pins a day, and a namespace not named here falls under the
// default of 3. Over the 31 days of October alpha may make 2 * 31 = 62 pins.
constexpr const char* kPlans =
    R"({"v":1,"default":{"pins_per_day":3,"bytes_per_day":100000},"namespaces":{"alpha":{"pins_per_day":2,"bytes_per_day":50000}}})";

// Read in binary because the statements are compared byte for byte. A file that cannot be opened
// gives an empty string and no error, so a caller that relies on the content has to check for that
// first.
std::string vector_file(const std::string& name) {
  std::ifstream in(fs::path(WITNESS_TEST_SOURCE_DIR) / "monthly_vectors" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One entry per line with the newline taken off, the shape render() gives, so the two can be
// compared directly. A newline at the end of the file adds no empty entry.
std::vector<std::string> vector_lines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(vector_file(name));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The year is fixed at 2026 and clock must be written HH:MM:SS: day_time(10, 6, "10:00:00") gives
// "2026-10-06T10:00:00Z". Those 20 characters and the closing null fit well inside the buffer.
std::string day_time(int month, int day, const char* clock) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-%02d-%02dT%sZ", month, day, clock);
  return text;
}

std::chrono::sys_seconds moment(std::string_view text) { return contract::parse_time(text); }

// A log's bytes of contract pins of the owner at the given times and head n, each row
// chained to the one before.
struct LogBuilder {
  std::string ns = "alpha";
  std::string bytes;
  std::int64_t seq = 0;
  // The chain of the newest row, which the next row is made over; the first row has none before it
  // and starts from ZERO_CHAIN.
  std::string prev = std::string(log::ZERO_CHAIN);

  // The sequence is raised before use, so the first row is 1 and row numbers equal line numbers in
  // bytes. prev has to be moved on after every row, or the next row would not link to this one and
  // the log would stop verifying there.
  void add_row(const Json& pin, std::string_view received_at, std::optional<std::string> public_key) {
    Json row = log::make_row(++seq, received_at, pin, prev,
                             public_key ? std::optional<std::string_view>(*public_key) : std::nullopt);
    prev = row.find("chain")->as_string();
    bytes += log::row_line(row) + "\n";
  }
  // The pin is issued at the very time it is received, and the row keeps the owner's public key
  // beside it. Returns the builder so that calls can be strung together in time order.
  LogBuilder& pin(std::string_view received_at, std::int64_t n) {
    const Json head = contract::make_head(n, testing::chain_for(n));
    add_row(contract::make_pin(owner(), ns, head, moment(received_at)), received_at, public_hex(owner()));
    return *this;
  }
  // A pin in the older form: its tip is a plain object with a 32 character chain, and the row is
  // stored with no public key. It shares seq and prev with pin(), so both kinds sit in one
  // unbroken chain.
  LogBuilder& older_pin(std::string_view received_at, std::int64_t n) {
    const Json tip = JsonObject{{"n", n}, {"chain", std::string(32, 'a')}};
    add_row(older::make_pin(owner(), ns, tip, Json(), moment(received_at)), received_at, std::nullopt);
    return *this;
  }
  // Sets only the name and the bytes. The other fields keep their defaults, so a test that needs a
  // backend problem, a freeze, a lift or forks sets them on the returned copy.
  NamespaceHeld held() const {
    NamespaceHeld out;
    out.ns = ns;
    out.log_bytes = bytes;
    return out;
  }
};

// Calls namespace_entry directly, with no backend and no signing, so a day rule can be tried on a
// log built in memory. With plans left null the entry is made without a plan.
Json entry_of(const NamespaceHeld& held, std::string_view month, const usage::Plans* plans = nullptr,
              std::int64_t grace = DEFAULT_GRACE_HOURS) {
  return namespace_entry(held, parse_month(month), witness_did(), grace, plans);
}

// Both helpers use the field without checking that it is there, so they are only for fields the
// entry is known to hold with that type; a field that may be absent has to be looked up with
// find() first.
std::int64_t number(const Json& entry, std::string_view key) { return *entry.find(key)->as_int64(); }
std::string word(const Json& entry, std::string_view key) { return entry.find(key)->as_string(); }

// October 2026 in a witness data folder, as monthly_vectors.py describes it.
class MonthlyData : public LogFolder {
 protected:
  // Issue time and receive time are both set to at, so the stored month does not depend on the
  // clock of the machine. placed() throws on a refusal, which stops the test instead of leaving a
  // hole in the data, and last_ then holds the row just written.
  void pin_at(Log& log, const PrivateKey& key, std::string_view ns, std::int64_t n, const std::string& at) {
    Json p = testing::pin_of(key, ns, n, 0, at);
    last_ = testing::placed(log.append_placed(p, at, Json(public_hex(key)), contract::canonical(p))).row;
  }
  // Pins once a day in October, first and last included. daily(log, "alpha", 1, 4, "10:00:00", 6,
  // 2) pins n = 6, 8, 10 and 12 on the 1st to the 4th, so the next pin of alpha has to be above
  // 12.
  void daily(Log& log, std::string_view ns, int first, int last, const char* clock, std::int64_t n, std::int64_t step) {
    for (int d = first; d <= last; ++d, n += step) pin_at(log, owner(), ns, n, day_time(10, d, clock));
  }

  // Builds one namespace for each outcome a statement can report. In name order the listed ones
  // are alpha, bravo, charlie, delta and golf, and the tests on changed statements below address
  // them by that index, 0 to 4, so adding a listed namespace shifts those paths.
  void store_october() {
    auto log = open();
    Backend& backend = log->backend();
    // This September pin makes the 1st of October on time, exactly 24 hours later. The 5th has no
    // pin, the 6th comes 48 hours after the 4th, the 12th comes 24 hours and 1 minute after the
    // 11th, and the 31st has no pin. That is 4 hiccups and 27 green days, from 30 pins received in
    // October.
    pin_at(*log, owner(), "alpha", 4, "2026-09-30T10:00:00Z");
    daily(*log, "alpha", 1, 4, "10:00:00", 6, 2);
    pin_at(*log, owner(), "alpha", 14, "2026-10-06T10:00:00Z");
    daily(*log, "alpha", 7, 11, "10:00:00", 16, 2);
    pin_at(*log, owner(), "alpha", 26, "2026-10-12T10:01:00Z");
    daily(*log, "alpha", 13, 20, "10:00:00", 28, 2);
    // A second pin on a day that already has one: it adds to the pins counted but not to the days,
    // and the pin of the 21st is then measured from 18:00, 16 hours before it.
    pin_at(*log, owner(), "alpha", 44, "2026-10-20T18:00:00Z");
    daily(*log, "alpha", 21, 30, "10:00:00", 46, 2);

    daily(*log, "bravo", 1, 3, "09:00:00", 1, 1);
    {
      // The hold on the namespace is taken before the freeze and lasts to the closing brace, so it
      // is let go before any later step touches the log.
      HoldPtr held = backend.locked("bravo");
      backend.freeze("bravo", "a line of the log was found changed");
    }

    daily(*log, "charlie", 1, 31, "12:00:00", 1, 1);
    // The forks are added out of time order, the 7th, then the 3rd, then one from September. A
    // statement holds only forks of its month in time order, so making it has to leave out the
    // third and turn the first two round.
    backend.add_fork(log::fork_record("charlie", 5, "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd",
                                      "head.chain", "2026-10-07T08:00:00Z"));
    backend.add_fork(log::fork_record("charlie", 3, "abababababababababababababababababababababababababababababababab",
                                      "root", "2026-10-03T14:05:09Z"));
    backend.add_fork(log::fork_record("charlie", 1, "efefefefefefefefefefefefefefefefefefefefefefefefefefefefefefefef",
                                      "head.chain", "2026-09-15T00:00:00Z"));

    daily(*log, "delta", 1, 2, "08:00:00", 1, 1);
    {
      // The same scoped hold as for bravo; it has ended by the time lift() is called.
      HoldPtr held = backend.locked("delta");
      backend.freeze("delta", "the state did not agree with the newest row");
    }
    // The lift names a row by its chain, here the pin of 2 October. last_ is that row only because
    // delta was the last namespace pinned; a pin of any other namespace put in between would make
    // the lift name the wrong row.
    lift(backend, "delta", "looked at the log, it is sound", last_.find("chain")->as_string());
    // The log is opened anew after the lift and delta goes on from the 3rd, so its month has a pin
    // every day. backend was taken from the log replaced here and must not be used below this
    // line.
    log = open();
    daily(*log, "delta", 3, 31, "08:00:00", 3, 1);

    // Another owner's namespace, and one first pinned after the month: neither is listed.
    pin_at(*log, owner_key_of(0x0b), "echo", 1, "2026-10-05T10:00:00Z");
    pin_at(*log, owner(), "foxtrot", 1, "2026-11-01T10:00:00Z");

    // The hour matters: damage_line looks for 07:00:00Z in the file.
    daily(*log, "golf", 1, 5, "07:00:00", 1, 1);
    log.reset();
    damage_line(data_ / "golf.jsonl", 4);
  }

  // Changes one character of the line's time, so its chain no longer matches.
  static void damage_line(const fs::path& file, int number) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = 0;
    for (int i = 1; i < number; ++i) at = bytes.find('\n', at) + 1;
    const std::size_t time = bytes.find("07:00:00Z", at);
    bytes[time + 7] = '1';
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  // A new backend over the same folder, so the statement is made from what is on disk and not from
  // anything an earlier log object still held in memory.
  std::shared_ptr<Backend> fresh() { return storage::open_backend("files", data_, std::nullopt); }

  // The row of the latest pin_at() call, whichever namespace it was for.
  Json last_;
};

// The same stored month is stated three ways: with plans, without plans, and for an owner who has
// no namespace. Each result has to equal the vector as entries, as words and as signed bytes, and
// the vector itself has to pass check().
TEST_F(MonthlyData, StatementsMatchTheIndependentVectors) {
  store_october();
  const usage::Plans plans = usage::parse_plans(kPlans);
  const auto now = moment("2026-11-02T08:00:00Z");
  struct Case {
    std::string name;
    PrivateKey owner;
    const usage::Plans* plans;
  };
  for (const Case& c : {Case{"planned", owner(), &plans}, Case{"plain", owner(), nullptr},
                        Case{"empty", owner_key_of(0x0c), nullptr}}) {
    SCOPED_TRACE(c.name);
    const std::string expected = vector_file(c.name + ".json");
    // An unreadable vector comes back empty, and the test stops here with a clear failure instead
    // of failing later in the reader.
    ASSERT_FALSE(expected.empty());
    const Json made =
        make(witness_key(), *fresh(), key_id(public_bytes(c.owner)), "2026-10", now, DEFAULT_GRACE_HOURS, c.plans);
    // Entry by entry first, so a difference is shown where it lies.
    const Json want = monthly::read(expected);
    const JsonArray& got_entries = made.find("namespaces")->as_array();
    const JsonArray& want_entries = want.find("namespaces")->as_array();
    // Stops on a difference in length, because the loop below indexes both arrays by the same i.
    ASSERT_EQ(got_entries.size(), want_entries.size());
    for (std::size_t i = 0; i < got_entries.size(); ++i) {
      EXPECT_EQ(dumps(got_entries[i]), dumps(want_entries[i])) << "entry " << i;
    }
    const std::vector<std::string> lines = vector_lines(c.name + ".txt");
    EXPECT_EQ(render(made), lines);
    EXPECT_EQ(contract::canonical(made), expected);

    const Bytes key = public_bytes(witness_key());
    // The vector's bytes are checked, not the ones just made, so check() is tested against a
    // statement this code did not produce.
    const Answer answer = check(expected, ByteView(key), key_id(public_bytes(c.owner)), "2026-10");
    EXPECT_EQ(answer.answer, AGREES) << answer.reason;
    EXPECT_EQ(answer.reason, "the statement for 2026-10, owner key " + key_id(public_bytes(c.owner)) + ", overall " +
                                 want.find("status")->as_string() + ", is signed by the witness " +
                                 key_id(public_bytes(witness_key())));
  }
}

TEST_F(MonthlyData, WritingNeverReplacesAndStaysOutOfTheDataFolder) {
  store_october();
  const Json made = make(witness_key(), *fresh(), owner_id(), "2026-10", moment("2026-11-02T08:00:00Z"));
  // Neither of these two folders exists yet, so write() has to create them itself.
  const fs::path out = dir_ / "statements" / "deep";
  const fs::path path = monthly::write(out, made, data_);
  EXPECT_EQ(path, out / ("monthly-2026-10-" + owner_id() + ".json"));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contract::canonical(made));

  // Gives the reason of the refusal, or the word "written" when there was none, so a write that
  // wrongly succeeds shows up as an ordinary mismatch in the comparisons below.
  const auto refusal = [&](const fs::path& folder, const std::optional<fs::path>& data) {
    try {
      monthly::write(folder, made, data);
    } catch (const MonthlyError& e) {
      EXPECT_EQ(e.field(), "out");
      return e.reason();
    }
    return std::string("written");
  };
  EXPECT_EQ(refusal(out, data_),
            "a statement for this month and owner is already in this folder; it is never replaced");
  EXPECT_EQ(refusal(data_ / "reports", data_),
            "must not be inside the witness data folder, which holds only the witness's own records");
  EXPECT_EQ(refusal(fs::path(), data_), "a folder to write the statement into is needed");
  // The refusal has to come before any folder is created; a refused write leaves no trace in the
  // data folder.
  EXPECT_FALSE(fs::exists(data_ / "reports"));
}

TEST_F(MonthlyData, MakingRefusesBadValuesAndUnfinishedMonths) {
  auto log = open();
  struct Case {
    std::string owner, month;
    std::int64_t grace;
    std::string now, field, reason;
  };
  const std::string ok_owner = owner_id();
  const std::string month_reason = "must be a month written YYYY-MM, such as 2026-10";
  // Each case spoils one value and leaves the others good, so the field named can only come from
  // that value. The limits are tried from both sides: 0 and 721 hours are refused here and 720 is
  // taken at the end, and 23:59:59 on the last day is refused while the next second is taken.
  const std::vector<Case> cases = {
      {"did:key:z6Mk", "2026-10", 24, "2026-11-02T00:00:00Z", "key_id",
       "the owner key_id must be exactly 64 lower case hex characters"},
      {ok_owner, "2026-13", 24, "2026-11-02T00:00:00Z", "month", month_reason},
      {ok_owner, "0000-01", 24, "2026-11-02T00:00:00Z", "month", month_reason},
      {ok_owner, "2026-1", 24, "2026-11-02T00:00:00Z", "month", month_reason},
      {ok_owner, "2026-10", 0, "2026-11-02T00:00:00Z", "grace_hours", "must be a whole number of hours from 1 to 720"},
      {ok_owner, "2026-10", 721, "2026-11-02T00:00:00Z", "grace_hours",
       "must be a whole number of hours from 1 to 720"},
      {ok_owner, "2026-10", 24, "2026-10-15T12:00:00Z", "month",
       "the month has not ended by the witness clock, which reads 2026-10-15T12:00:00Z; a statement covers a whole "
       "month"},
      {ok_owner, "2026-10", 24, "2026-10-31T23:59:59Z", "month",
       "the month has not ended by the witness clock, which reads 2026-10-31T23:59:59Z; a statement covers a whole "
       "month"},
  };
  for (const Case& c : cases) {
    try {
      make(witness_key(), log->backend(), c.owner, c.month, moment(c.now), c.grace);
      ADD_FAILURE() << "made for " << c.month << " at " << c.now;
    } catch (const MonthlyError& e) {
      EXPECT_EQ(e.field(), c.field);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // Just after midnight the month has ended; with nothing held the status is unknown.
  const Json made = make(witness_key(), log->backend(), ok_owner, "2026-10", moment("2026-11-01T00:00:00Z"), 720);
  EXPECT_EQ(word(made, "status"), "unknown");
  EXPECT_TRUE(made.find("namespaces")->as_array().empty());
  EXPECT_EQ(made.find("text")->as_array().size(), 9u);
}

TEST(MonthlyEntry, DayClasses) {
  // First pinned on the 10th of a 30-day month, every day at the same hour.
  LogBuilder tenth;
  for (int d = 10; d <= 30; ++d) tenth.pin(day_time(11, d, "09:30:00"), d);
  Json e = entry_of(tenth.held(), "2026-11");
  // The 1st to the 9th are 9 days and the 10th to the 30th are 21, which together fill the 30 days
  // of November. Days before the first pin do not count against the namespace, so its status is
  // still ok.
  EXPECT_EQ(number(e, "days_before_first_pin"), 9);
  EXPECT_EQ(number(e, "days_green"), 21);
  EXPECT_EQ(word(e, "status"), "ok");

  // Pinned only before the month.
  LogBuilder before;
  before.pin("2026-10-30T09:00:00Z", 7).pin("2026-10-31T09:00:00Z", 8);
  e = entry_of(before.held(), "2026-11");
  // The log already has pins, so no day is before the first pin and all 30 are hiccups. The head
  // at the start and at the end are both the last one pinned in October, n = 8.
  EXPECT_EQ(number(e, "days_with_hiccup"), 30);
  EXPECT_EQ(number(e, "pins"), 0);
  EXPECT_EQ(word(e, "status"), "unknown");
  EXPECT_EQ(number(e, "head_n_start"), 8);
  EXPECT_EQ(number(e, "head_n_end"), 8);
  for (const Json& h : e.find("hiccups")->as_array()) {
    EXPECT_EQ(word(h, "what"), "no pin");
    EXPECT_FALSE(h.find("recovered")->as_bool());
  }

  // 24 hours and 1 second is late (1441 minutes); exactly 24 hours is on time.
  LogBuilder late;
  // From 10:00:00 to 10:00:01 the next day is 86401 seconds, and the started minute counts as a
  // whole one: 1441. The third pin comes exactly 86400 seconds after the second, which is still
  // within the 24 hour window.
  late.pin("2026-11-01T10:00:00Z", 1).pin("2026-11-02T10:00:01Z", 2).pin("2026-11-03T10:00:01Z", 3);
  e = entry_of(late.held(), "2026-11");
  // Refers into e, so it may be used only until e is given the next entry below.
  const JsonArray& hiccups = e.find("hiccups")->as_array();
  ASSERT_GE(hiccups.size(), 1u);
  EXPECT_EQ(dumps(hiccups[0]),
            R"({"day":"2026-11-02","minutes":1441,"recovered":true,"recovered_on":"2026-11-02","what":"late pin"})");
  EXPECT_EQ(word(hiccups[1], "day"), "2026-11-04");  // the 3rd is green
  EXPECT_EQ(number(e, "days_green"), 2);

  // A gap recovers on the next pinned day; a later grace window takes the late pin back.
  LogBuilder gap;
  // The two pins are 72 hours apart, late under a 24 hour window but not under 720. The wider
  // window excuses only the lateness of the 20th: the 18th and 19th had no pin at all and stay
  // hiccups, and the days after the 20th have no later pin to recover on.
  gap.pin("2026-11-17T10:00:00Z", 1).pin("2026-11-20T10:00:00Z", 2);
  e = entry_of(gap.held(), "2026-11", nullptr, 720);
  EXPECT_EQ(dumps(e.find("hiccups")->as_array()[0]),
            R"({"day":"2026-11-18","recovered":true,"recovered_on":"2026-11-20","what":"no pin"})");
  EXPECT_EQ(word(e.find("hiccups")->as_array().back(), "day"), "2026-11-30");
  EXPECT_FALSE(e.find("hiccups")->as_array().back().find("recovered")->as_bool());
}

TEST(MonthlyEntry, OlderPinsAreNotCounted) {
  LogBuilder log;
  // Older pins come before the first contract pin of a log.
  log.older_pin("2026-11-01T10:00:00Z", 1).pin("2026-11-02T10:00:00Z", 2).pin("2026-11-03T10:00:00Z", 3);
  const Json e = entry_of(log.held(), "2026-11");
  // The older pin is reported apart from the 2 counted pins. It does mark the log as begun, so the
  // 1st is not a day before the first pin, but it does not make that day green: the 1st is a day
  // with no pin that recovers on the 2nd.
  EXPECT_EQ(number(e, "not_bound_pins"), 1);
  EXPECT_EQ(number(e, "pins"), 2);
  EXPECT_EQ(number(e, "days_before_first_pin"), 0);
  ASSERT_FALSE(e.find("hiccups")->as_array().empty());
  EXPECT_EQ(dumps(e.find("hiccups")->as_array()[0]),
            R"({"day":"2026-11-01","recovered":true,"recovered_on":"2026-11-02","what":"no pin"})");
}

TEST(MonthlyEntry, DamagedLogsAndBackendProblems) {
  LogBuilder log;
  for (int d = 9; d <= 13; ++d) log.pin(day_time(11, d, "10:00:00"), d);
  NamespaceHeld held = log.held();
  // Line 5 changed: rows 1 to 4 count, the days after the 12th are unknown.
  const auto line5 = held.log_bytes.rfind("2026-11-13T10:00:00Z");
  held.log_bytes.replace(line5, 20, "2026-11-13T10:00:09Z");
  Json e = entry_of(held, "2026-11");
  EXPECT_EQ(number(e, "bad_from_line"), 5);
  EXPECT_EQ(word(e, "log"), "does not verify");
  EXPECT_EQ(number(e, "days_unknown"), 18);
  EXPECT_EQ(number(e, "pins"), 4);
  EXPECT_EQ(word(e, "status"), "bad");

  // The backend's own finding: the newest row is not trusted.
  held = log.held();
  held.problem = "the namespace state does not agree with its newest row";
  e = entry_of(held, "2026-11");
  EXPECT_EQ(number(e, "bad_from_line"), 5);
  EXPECT_EQ(number(e, "pins"), 4);
  EXPECT_EQ(number(e, "days_unknown"), 18);

  // A backend that found its record broken gives no bytes at all.
  held = NamespaceHeld{"alpha", "", std::string("broken"), false, 0, std::nullopt, {}};
  e = entry_of(held, "2026-11");
  EXPECT_EQ(number(e, "bad_from_line"), 1);
  EXPECT_EQ(number(e, "days_unknown"), 30);
}

TEST(MonthlyEntry, LiftsForksAndPlans) {
  LogBuilder log;
  // Rows 1 and 2 fall in September, so day d of October is row d + 2 and the log ends at row 33.
  log.pin("2026-09-29T10:00:00Z", 1).pin("2026-09-30T10:00:00Z", 2);
  for (int d = 1; d <= 31; ++d) log.pin(day_time(10, d, "10:00:00"), 2 + d);
  NamespaceHeld held = log.held();
  held.freezes = 1;
  // The lift names row 1, the last row before the freeze, and freeze_before is the time of the row
  // that follows it, row 2 on 30 September. Both lie before October, so the freeze no longer
  // weighs on the status of that month.
  held.lift = JsonObject{{"seq", 1}};
  // The row the lift names and the one after it were both received before the month.
  Json e = entry_of(held, "2026-10");
  EXPECT_EQ(word(e, "freeze"), "lifted");
  EXPECT_EQ(word(e, "freeze_before"), "2026-09-30T10:00:00Z");
  EXPECT_EQ(word(e, "status"), "ok");
  // Named row in the month: attention.
  held.lift = JsonObject{{"seq", 5}};
  EXPECT_EQ(word(entry_of(held, "2026-10"), "status"), "attention");
  // A lift that names no row it holds is no lift.
  held.lift = JsonObject{{"seq", 99}};
  EXPECT_EQ(word(entry_of(held, "2026-10"), "freeze"), "none");

  held.lift.reset();
  // The second fork was received in November and must not appear in the October entry; the first
  // is enough to make the status bad.
  held.forks = {log::fork_record("alpha", 3, std::string(64, 'a'), "root", "2026-10-03T14:05:09Z"),
                log::fork_record("alpha", 1, std::string(64, 'b'), "head.chain", "2026-11-03T14:05:09Z")};
  e = entry_of(held, "2026-10");
  EXPECT_EQ(word(e, "status"), "bad");
  EXPECT_EQ(dumps(*e.find("forks")), R"([{"chain":")" + std::string(64, 'a') +
                                         R"(","field":"root","n":3,"received_at":"2026-10-03T14:05:09Z"}])");

  // 10 pins a day in a 31-day month, 40 counted over 4 days at 10 a day.
  LogBuilder busy;
  std::int64_t n = 0;
  for (int d = 1; d <= 4; ++d) {
    // The text "1" followed by i runs through the hours 10 to 19, so each day has ten pins at
    // rising times, and n goes on rising from day to day up to 40.
    for (int i = 0; i < 10; ++i) busy.pin(day_time(10, d, ("1" + std::to_string(i) + ":00:00").c_str()), ++n);
  }
  const usage::Plans plans =
      usage::parse_plans(R"({"v":1,"default":{"pins_per_day":10,"bytes_per_day":1},"namespaces":{}})");
  // The month allows 10 * 31 = 310 pins, and 310 - 40 leaves 270. The limit of 1 byte a day plays
  // no part in these figures. The plans name no namespace, so alpha falls under the default.
  e = entry_of(busy.held(), "2026-10", &plans);
  EXPECT_EQ(number(e, "credits_used"), 40);
  EXPECT_EQ(number(e, "credits_left"), 270);
  EXPECT_EQ(word(e, "plan"), "default");
}

TEST(MonthlyWords, GapWords) {
  // The cases cover singular and plural, a part that is zero and is left out, and zero itself,
  // which still needs words. Hours are not gathered into days: 2881 minutes stays 48 hours and 1
  // minute.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {{61, "1 hour and 1 minute"},
                                                                   {120, "2 hours"},
                                                                   {1441, "24 hours and 1 minute"},
                                                                   {5, "5 minutes"},
                                                                   {0, "0 minutes"},
                                                                   {60, "1 hour"},
                                                                   {1, "1 minute"},
                                                                   {2881, "48 hours and 1 minute"}};
  for (const auto& [minutes, words] : cases) EXPECT_EQ(gap_words(minutes), words) << minutes;
}

TEST(MonthlyMonth, ParsesCalendarMonths) {
  EXPECT_EQ(parse_month("2024-02").hi, "2024-02-29");
  EXPECT_EQ(parse_month("2026-02").days(), 28);
  EXPECT_EQ(parse_month("0001-12").lo, "0001-12-01");
  // The last two have the right length but would get past a lenient number reader, one through its
  // sign and the other by stopping at the letter.
  for (const char* bad : {"2026-00", "2026-13", "26-10", "2026/10", "2026-10-01", "", "+026-10", "2026-1a"}) {
    EXPECT_THROW(parse_month(bad), MonthlyError) << bad;
  }
}

// A signed statement from the vectors, changed and signed again by the witness.
class MonthlyCheck : public ::testing::Test {
 protected:
  // Reads the vector afresh on each call, so a change made for one case does not carry over into
  // the next.
  Json base() { return read(vector_file("planned.json")); }
  // Signs again after a change. Without that, check() would stop at the signature and the rule
  // under test would not be reached.
  std::string signed_bytes(const Json& statement) {
    return contract::canonical(contract::sign(witness_key(), statement));
  }
  // Checks against the true witness key. An owner or month left out is simply not asked about.
  Answer run(std::string_view bytes, std::optional<std::string_view> owner = std::nullopt,
             std::optional<std::string_view> month = std::nullopt) {
    return check(bytes, ByteView(key_), owner, month);
  }
  static std::string field(const Answer& a) { return a.field.value_or("(none)"); }
  Bytes key_ = public_bytes(witness_key());
};

TEST_F(MonthlyCheck, AnswersForChangedStatements) {
  // The words changed at line 7 and signed again.
  Json changed = base();
  // The numbers still say 30 pins, so the words made from them differ first at this line, counted
  // from 0.
  changed["text"].as_array()[7] = "Pins received: 31. Receipts issued: 31.";
  Answer a = run(signed_bytes(changed));
  EXPECT_EQ(a.answer, DISAGREES);
  EXPECT_EQ(field(a), "text.7");
  EXPECT_EQ(a.reason, "the statement's words are not the words its own numbers make");

  // One more line at the end.
  Json longer = base();
  const std::size_t lines = longer["text"].as_array().size();
  longer["text"].as_array().push_back("And one more thing.");
  a = run(signed_bytes(longer));
  // Lines count from 0, so the added line has the old number of lines as its index.
  EXPECT_EQ(field(a), "text." + std::to_string(lines));

  // The words changed without a new signature.
  std::string bytes = vector_file("planned.json");
  // Both texts are 27 characters and the result is still canonical, so the strict reader takes it
  // and only the signature can tell. Its words are wrong as well, but the answer names sig, which
  // shows that the signature is checked before the words.
  bytes.replace(bytes.find("Namespace alpha: attention."), 27, "Namespace alpha: all good..");
  a = run(bytes);
  EXPECT_EQ(a.answer, DISAGREES);
  EXPECT_EQ(field(a), "sig");

  // Numbers that do not hold, signed, fail before the words are compared.
  Json numbers = base();
  // alpha has 30 pins, so 29 receipts cannot be right. The words no longer fit either, and the
  // numbers are the ones reported.
  numbers["namespaces"].as_array()[0]["receipts"] = 29;
  a = run(signed_bytes(numbers));
  EXPECT_EQ(field(a), "namespaces.0.receipts");
  EXPECT_EQ(a.reason,
            "the statement's numbers do not hold together: must equal pins: one receipt for each pin counted");

  // Signed by another witness, or with no key.
  const std::string good = vector_file("planned.json");
  const Bytes other = public_bytes(owner_key_of(0x58));
  // A key that is not the signer's is a disagreement, while no key at all means the check could
  // not be made. Both name key_id, so a reader has to look at the answer and not only at the
  // field.
  a = check(good, ByteView(other), std::nullopt, std::nullopt);
  EXPECT_EQ(a.answer, DISAGREES);
  EXPECT_EQ(field(a), "key_id");
  a = check(good, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(a.answer, COULD_NOT_CHECK);
  EXPECT_EQ(field(a), "key_id");

  // Another owner or month asked about, only after everything else holds.
  a = run(good, std::string(64, 'e'));
  EXPECT_EQ(field(a), "owner");
  EXPECT_EQ(a.reason, "the statement is for the owner key " + owner_id() + ", not " + std::string(64, 'e'));
  a = run(good, owner_id(), "2026-09");
  EXPECT_EQ(field(a), "month");
  EXPECT_EQ(a.reason, "the statement is for 2026-10, not 2026-09");
  EXPECT_EQ(run(good, owner_id(), "2026-10").answer, AGREES);
}

TEST_F(MonthlyCheck, NumbersProblems) {
  struct Case {
    std::function<void(Json&)> change;
    std::string field, reason;
  };
  // These go straight to numbers_problem, so no signature is needed. Worked from the stored month:
  // hiccup 2 of alpha is the 12th at 1441 minutes; alpha has 27 green days and 4 hiccups, so 26
  // adds up to 30; its credits left are 62 - 30 = 32; delta, entry 3, had a freeze lifted in the
  // month; and 1 November is the first moment outside it.
  const std::vector<Case> cases = {
      {[](Json& s) {
         // A late pin of exactly the grace window.
         s["namespaces"].as_array()[0]["hiccups"].as_array()[2]["minutes"] = 1440;
       },
       "namespaces.0.hiccups.2.minutes", "a late pin came more than the 24 hour grace window after the one before"},
      {[](Json& s) { s["namespaces"].as_array()[1]["namespace"] = "alpha"; }, "namespaces.1.namespace",
       "the namespaces are not each given once, in name order"},
      {[](Json& s) { s["namespaces"].as_array()[0]["days_green"] = 26; }, "namespaces.0.days_green",
       "days_green, days_with_hiccup, days_before_first_pin and days_unknown add up to 30, not the 31 days of the "
       "month"},
      {[](Json& s) { s["namespaces"].as_array()[0]["credits_left"] = 63; }, "namespaces.0.credits_left",
       "is not what the plan of 2 pins a day leaves after 30 pins in 31 days"},
      {[](Json& s) { s["namespaces"].as_array()[3]["status"] = "ok"; }, "namespaces.3.status",
       "is ok, but the namespace's own fields give attention"},
      {[](Json& s) { s["status"] = "attention"; }, "status", "is attention, but the worst of the namespaces is bad"},
      {[](Json& s) { s["namespaces"].as_array()[2]["forks"].as_array()[0]["received_at"] = "2026-11-01T00:00:00Z"; },
       "namespaces.2.forks.0.received_at", "the refused forks are not in the month, in time order"},
  };
  for (const Case& c : cases) {
    Json s = base();
    c.change(s);
    const auto found = numbers_problem(s);
    // Stops the test when nothing was found, because the lines below use the value inside found.
    ASSERT_TRUE(found.has_value()) << c.field;
    EXPECT_EQ(found->field, c.field);
    EXPECT_EQ(found->reason, c.reason);
  }
  // The unchanged statement has no problem, so each finding above comes from its own change.
  EXPECT_FALSE(numbers_problem(base()).has_value());
}

TEST_F(MonthlyCheck, StrictReader) {
  const std::string good = vector_file("planned.json");
  const std::string not_canonical =
      "the file is not the statement's canonical bytes: no white space, keys in order, no needless escape and no "
      "trailing newline";
  std::string escaped = good;
  // The escape stands for the same hyphen, so the parsed text is unchanged and only the bytes
  // differ from the canonical form.
  escaped.replace(escaped.find("pelorin-witness check-statement"), 15, "pelorin\\u002dwitness");
  std::string unknown_hiccup = good;
  // The new key sorts before day, so the keys stay in order and the unknown name is the only thing
  // wrong. The object is the hiccup of the 12th, which is index 2 of alpha.
  unknown_hiccup.replace(unknown_hiccup.find(R"({"day":"2026-10-12")"), 1, R"({"colour":"red",)");
  std::string twice = good;
  twice.replace(twice.find(R"("v":1)"), 5, R"("v":1,"v":1)");
  std::string fraction = good;
  fraction.replace(fraction.find(R"("v":1)"), 5, R"("v":1.0)");
  std::string slash = good;
  slash.replace(slash.find("per UTC day"), 11, "per UTC\\/day");
  std::string spaced = good;
  spaced.insert(1, " ");
  struct Case {
    std::string bytes, field, reason;
  };
  // The order of the refusals matters in some cases: the oversized input is only spaces, yet it is
  // refused for its size and not as bad JSON, and a repeated key or a fraction gets its own reason
  // rather than the general one about canonical bytes.
  const std::vector<Case> cases = {
      {good + "\n", "monthly_statement", not_canonical},
      {spaced, "monthly_statement", not_canonical},
      {escaped, "monthly_statement", not_canonical},
      {unknown_hiccup, "namespaces.0.hiccups.2.colour",
       "is not a field of a version 1 monthly statement; an unknown field is refused"},
      {twice, "v", "the field appears more than once"},
      {fraction, "monthly_statement", "holds 1.0, which is not an integer"},
      {slash, "monthly_statement", not_canonical},
      {"[]", "monthly_statement", "must be a JSON object"},
      {"{", "monthly_statement", "is not valid JSON in UTF-8"},
      {"{\"v\":NaN}", "monthly_statement", "holds NaN, which is not an integer"},
      {std::string(MAX_STATEMENT_BYTES + 1, ' '), "monthly_statement", "is larger than 8388608 bytes"},
      {"{}", "grace_hours", "the field is missing"},
  };
  for (const Case& c : cases) {
    try {
      read(c.bytes);
      ADD_FAILURE() << "read: " << c.field;
    } catch (const MonthlyError& e) {
      EXPECT_EQ(e.field(), c.field);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // Keys out of order are not the canonical bytes either.
  std::string reordered = good;
  const auto v = reordered.find(R"(,"v":1)");
  // The field is 6 characters with its leading comma and goes back in just after the opening brace
  // with the comma behind it. The values and the length stay the same; only the order of the keys
  // differs.
  reordered.erase(v, 6);
  reordered.insert(1, R"("v":1,)");
  // check() hands back the reader's reason in its answer, where read() throws it.
  EXPECT_EQ(check(reordered, ByteView(key_), std::nullopt, std::nullopt).reason, not_canonical);

  // Field rules inside an entry.
  const auto refusal = [this](const std::function<void(Json&)>& change) {
    Json s = base();
    change(s);
    try {
      read(contract::canonical(s));
    } catch (const MonthlyError& e) {
      return e.field() + ": " + e.reason();
    }
    return std::string("read");
  };
  // alpha's log verifies and alpha has a plan in this vector, so for this entry bad_from_line has
  // to be absent and credits_left present.
  EXPECT_EQ(refusal([](Json& s) { s["namespaces"].as_array()[0]["bad_from_line"] = 3; }),
            "namespaces.0.bad_from_line: is given exactly when the log does not verify");
  EXPECT_EQ(refusal([](Json& s) { s["namespaces"].as_array()[0].as_object().erase("credits_left"); }),
            "namespaces.0.credits_left: is given exactly when the namespace has a plan");
  EXPECT_EQ(refusal([](Json& s) { s["namespaces"].as_array()[0]["hiccups"].as_array()[0]["recovered"] = 1; }),
            "namespaces.0.hiccups.0.recovered: must be true or false");
  EXPECT_EQ(refusal([](Json& s) { s["namespaces"].as_array()[0]["pins"] = -1; }),
            "namespaces.0.pins: must be a whole number from 0");
  EXPECT_EQ(refusal([](Json& s) { s["text"].as_array()[0] = "Hello."; }),
            "text.0: the first line must be exactly the owner's words");
  // Two digits in the right places are not enough: 32 October has the form of a time but is on no
  // calendar. The entry is charlie, whose first fork is the one received on the 3rd.
  EXPECT_EQ(refusal([](Json& s) {
              s["namespaces"].as_array()[2]["forks"].as_array()[0]["received_at"] = "2026-10-32T00:00:00Z";
            }),
            "namespaces.2.forks.0.received_at: is not a real calendar date and time");
}

}  // namespace
}  // namespace witness::monthly
