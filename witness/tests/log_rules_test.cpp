// The rules a pin passes before it becomes a row, over the files backend.
#include <gtest/gtest.h>

#include "witness/lib/log/files_backend.h"
#include "witness/lib/log/log.h"
#include "witness/lib/platform/platform_files.h"
#include "witness/tests/log_test_kit.h"

namespace witness {
namespace {

using testing::LogFolder;
using testing::owner_key_of;
using testing::pin_of;
using testing::placed;
using testing::public_hex;
using testing::refused;

using Rules = LogFolder;

// A row's seq counts over the whole namespace from 1, while seq_in_day starts over with the UTC
// date of the receipt time. The first row has no predecessor, so its prev is ZERO_CHAIN, and the
// second row's prev must equal the first row's chain.
TEST_F(Rules, RowsChainFromOneAndEachPinIsPlacedInItsDay) {
  auto log = open();
  auto key = owner_key_of(1);
  const Placed first = placed(pin(*log, key, "alpha", 1));
  EXPECT_TRUE(first.created);
  EXPECT_EQ(*first.row.find("seq")->as_int64(), 1);
  EXPECT_EQ(first.row.find("prev")->as_string(), std::string(log::ZERO_CHAIN));
  EXPECT_EQ(first.seq_in_day, 1);
  const Placed second = placed(pin(*log, key, "alpha", 5, "2026-12-14T11:00:00Z"));
  EXPECT_EQ(*second.row.find("seq")->as_int64(), 2);
  EXPECT_EQ(second.row.find("prev")->as_string(), first.row.find("chain")->as_string());
  EXPECT_EQ(second.seq_in_day, 2);
  // Midnight itself belongs to the new day: after two rows on 2026-12-14, a pin received at
  // 2026-12-15T00:00:00Z gets seq_in_day 1, not 3.
  EXPECT_EQ(placed(pin(*log, key, "alpha", 6, "2026-12-15T00:00:00Z")).seq_in_day, 1);
  // The stored lines are the rows' canonical JSON, one per line.
  EXPECT_EQ(read(log_file("alpha")).substr(0, dumps(first.row).size() + 1), dumps(first.row) + "\n");
}

TEST_F(Rules, SizeCapComesBeforeThePinCheck) {
  auto log = open();
  auto key = owner_key_of(1);
  Json p = pin_of(key, "alpha", 1);
  // The extra member costs 7 bytes with an empty value, and each 'a' adds exactly one more because
  // it needs no escaping. A filler of 2048 - base therefore lands on the cap, and one more letter
  // goes past it.
  const std::size_t base = dumps(p).size() + std::string(",\"x\":\"\"").size();
  Json at_cap = p;
  at_cap["x"] = Json(std::string(2048 - base, 'a'));
  ASSERT_EQ(dumps(at_cap).size(), 2048u);
  Json over = p;
  over["x"] = Json(std::string(2049 - base, 'a'));
  Verdict v = refused(log->append_placed(at_cap, "2026-12-14T10:00:00Z", Json(public_hex(key))));
  EXPECT_EQ(v.field, "x");  // went on to the pin check
  // This pin carries the same stray member x, so a pin check run first would have answered "x".
  // Getting "pin" instead shows that the size was judged earlier.
  v = refused(log->append_placed(over, "2026-12-14T10:00:00Z", Json(public_hex(key))));
  EXPECT_EQ(v.field, "pin");
  EXPECT_EQ(v.reason, "the pin is larger than 2048 bytes of canonical JSON");
  // Bytes that are not the pin's canonical bytes are refused before anything is kept.
  v = refused(log->append_placed(p, "2026-12-14T10:00:00Z", Json(public_hex(key)), contract::canonical(p) + "\n"));
  EXPECT_EQ(v.field, "pin");
  EXPECT_FALSE(platform::anything_at(log_file("alpha")));
}

// A resend is matched on its head, not on the whole pin, so a client that lost the answer can
// retry, even with a fresh signature. This holds only while that pin is the newest in its
// namespace.
TEST_F(Rules, ResendOfTheNewestPinAnswersTheStoredRow) {
  auto log = open();
  auto key = owner_key_of(1);
  Json p = pin_of(key, "alpha", 3);
  const Placed first = placed(log->append_placed(p, "2026-12-14T10:00:00Z", Json(public_hex(key))));
  // The size is kept so that the check after both resends can show that neither added a byte to
  // the log.
  const auto size = *platform::size_of(log_file("alpha"));
  // The same pin, and the same head signed again at another time: the row already held.
  const Placed again = placed(log->append_placed(p, "2026-12-14T10:05:00Z", Json(public_hex(key))));
  // Same n and same chain, but another signing time, so the JSON differs. The assertion after it
  // guards against the two pins being equal, which would only repeat the previous case.
  Json later = pin_of(key, "alpha", 3, 0, "2026-12-14T12:00:00Z");
  ASSERT_NE(later, p);
  const Placed resigned = placed(log->append_placed(later, "2026-12-14T12:00:01Z", Json(public_hex(key))));
  for (const Placed* r : {&again, &resigned}) {
    EXPECT_FALSE(r->created);
    EXPECT_EQ(r->row, first.row);
    EXPECT_EQ(r->seq_in_day, 1);
  }
  EXPECT_EQ(*platform::size_of(log_file("alpha")), size);
  // After a newer row landed it is an old pin: refused, and no fork record.
  placed(pin(*log, key, "alpha", 4));
  // With n 4 held, n 3 fails the rule that n must grow. An old n is not compared as a fork, so the
  // list of forks stays empty.
  Verdict v = refused(log->append_placed(p, "2026-12-14T13:00:00Z", Json(public_hex(key))));
  EXPECT_EQ(v.field, "head.n");
  EXPECT_EQ(v.reason, "must be greater than the n of the last pin held, 4");
  EXPECT_TRUE(log->backend().forks().empty());
}

// The last argument of pin selects another chain for the same n, giving two signed heads that
// contradict each other. The refusal names the conflict, and the record keeps the chain that was
// turned away, here chain_for(7, 1).
TEST_F(Rules, AnotherChainAtTheHeldNIsAForkRecordedOnce) {
  auto log = open();
  auto key = owner_key_of(1);
  placed(pin(*log, key, "alpha", 7));
  // Repeating the same conflicting pin must be refused every time without growing the fork file,
  // or a retrying client could fill it.
  for (int i = 0; i < 3; ++i) {
    Verdict v = refused(pin(*log, key, "alpha", 7, "2026-12-14T10:01:00Z", 1));
    EXPECT_EQ(v.field, "head.chain");
    EXPECT_EQ(v.reason, "this witness already holds a pin for n 7 with another chain; a pin is never replaced");
  }
  auto forks = log->backend().forks();
  ASSERT_EQ(forks.size(), 1u);
  EXPECT_EQ(forks[0], log::fork_record("alpha", 7, testing::chain_for(7, 1), "head.chain", "2026-12-14T10:01:00Z"));
  // Counting newlines in the file checks what was stored, not just the list that forks() returns.
  const std::string lines = read(data_ / "_forks.lines");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

// With n and chain equal, the root decides. Adding a root to a head held without one is refused
// but leaves no fork record; two different roots for one head are refused and recorded as a fork
// on "root".
TEST_F(Rules, TheSameHeadWithAnotherRoot) {
  auto log = open();
  auto key = owner_key_of(1);
  const std::string root_a(64, 'a'), root_b(64, 'b');
  Json bare = pin_of(key, "alpha", 2);
  placed(log->append_placed(bare, "2026-12-14T10:00:00Z", Json(public_hex(key))));
  Json with_root = pin_of(key, "alpha", 2, 0, "2026-12-14T10:00:00Z", root_a);
  Verdict v = refused(log->append_placed(with_root, "2026-12-14T10:01:00Z", Json(public_hex(key))));
  EXPECT_EQ(v.field, "root");
  EXPECT_EQ(v.reason, "this witness already holds a pin for this head, n 2, without a root; a pin is never replaced");
  EXPECT_TRUE(log->backend().forks().empty());

  // A second namespace is used so that the held pin has a root from the start; "alpha" already
  // holds n 2 without one.
  placed(log->append_placed(pin_of(key, "beta", 2, 0, "2026-12-14T10:00:00Z", root_a), "2026-12-14T10:00:00Z",
                            Json(public_hex(key))));
  v = refused(log->append_placed(pin_of(key, "beta", 2, 0, "2026-12-14T10:00:00Z", root_b), "2026-12-14T10:02:00Z",
                                 Json(public_hex(key))));
  EXPECT_EQ(v.field, "root");
  EXPECT_EQ(v.reason,
            "this witness already holds a pin for this head, n 2, with another root; a pin is never replaced");
  ASSERT_EQ(log->backend().forks().size(), 1u);
  EXPECT_EQ(log->backend().forks()[0].find("field")->as_string(), "root");
}

TEST_F(Rules, ANamespaceBelongsToTheKeyOfItsFirstRow) {
  auto log = open();
  placed(pin(*log, owner_key_of(1), "alpha", 1));
  // n 2 is above the held n 1, so the pin would pass the order rule. Only the different key can
  // cause this refusal.
  Verdict v = refused(pin(*log, owner_key_of(2), "alpha", 2, "2026-12-14T10:00:00Z", 1));
  EXPECT_EQ(v.field, "key_id");
  EXPECT_EQ(v.reason, "this namespace belongs to another pinner's key");
  // Even at the held n with another chain: only the owner can leave a fork record.
  v = refused(pin(*log, owner_key_of(2), "alpha", 1, "2026-12-14T10:00:00Z", 1));
  EXPECT_EQ(v.field, "key_id");
  EXPECT_TRUE(log->backend().forks().empty());
}

// The fold file is written after the log is opened, so the refusal also shows that folds are read
// when a pin arrives and not just at opening.
TEST_F(Rules, NoRowLandsInAFoldedDay) {
  auto log = open();
  auto key = owner_key_of(1);
  platform::make_folder(data_);
  platform::append_line(data_ / "_folds.jsonl", "{\"day\":\"2026-12-13\"}\n");
  // This is the last second of the folded day. One second later, at 2026-12-14T00:00:00Z, the same
  // n is accepted, since the refusal kept nothing.
  Verdict v = refused(pin(*log, key, "alpha", 1, "2026-12-13T23:59:59Z"));
  EXPECT_EQ(v.field, "received_at");
  EXPECT_EQ(v.reason,
            "the witness clock reads 2026-12-13T23:59:59Z, which falls on or before 2026-12-13, a day that is already "
            "folded; try again later");
  placed(pin(*log, key, "alpha", 1, "2026-12-14T00:00:00Z"));
  // A torn fold file cannot say which days are folded.
  platform::append_line(data_ / "_folds.jsonl", "{\"day\":");
  // The day 2026-12-14 took a row a second earlier, yet the pin is now refused: when the fold file
  // cannot be read, the answer is no, even though its first line is still whole.
  v = refused(pin(*log, key, "alpha", 2, "2026-12-14T00:00:01Z"));
  EXPECT_EQ(v.field, "received_at");
  EXPECT_TRUE(
      v.reason.starts_with("the fold file cannot be read, so the witness cannot tell which days are already folded: "));
}

// There are two thresholds. At exactly 8 MiB free a namespace that has rows still grows but a new
// one is not started; one byte less stops both. The refused field tells them apart, "namespace"
// for the first and "storage" for the second.
TEST_F(Rules, LowRoomTurnsPinsAwayBeforeAnythingIsLocked) {
  std::uint64_t free_bytes = 100ull << 20;
  std::optional<std::uint64_t> free_inodes;
  LogOptions options;
  // The lambda captures both variables by reference, so later assignments change what the open log
  // sees. An empty free_inodes does not count as a shortage, as the first pin shows.
  options.room = [&](const std::filesystem::path&) { return log::Room{free_bytes, free_inodes}; };
  keep_room_ = true;
  auto log = open(options);
  auto key = owner_key_of(1);
  placed(pin(*log, key, "held", 1));
  free_bytes = 8ull << 20;
  Verdict v = refused(pin(*log, key, "fresh", 1));
  EXPECT_EQ(v.field, "namespace");
  EXPECT_EQ(v.kind, VerdictKind::no_room);
  placed(pin(*log, key, "held", 2));
  free_bytes = (8ull << 20) - 1;
  v = refused(pin(*log, key, "held", 3));
  EXPECT_EQ(v.field, "storage");
  EXPECT_EQ(v.kind, VerdictKind::no_room);
  // Bytes are plentiful again, so the 99 free inodes alone must cause the next refusal. It can
  // reuse n 3 because the earlier refusal stored nothing.
  free_bytes = 100ull << 20;
  free_inodes = 99;
  EXPECT_EQ(refused(pin(*log, key, "held", 3)).field, "storage");
  EXPECT_FALSE(platform::anything_at(log_file("fresh")));
}

TEST_F(Rules, PlansNeedTheWitnessIdentifier) {
  LogOptions options;
  options.plans = std::make_shared<usage::Plans>();
  // The refusal comes from opening the log, before any pin is sent. The exception is caught by
  // hand because its text is checked as well as its type.
  try {
    open(options);
    FAIL() << "no refusal";
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "plan limits count only pins bound to this witness, so the store needs its identifier");
  }
}

TEST_F(Rules, AnOlderRowEditedInPlaceFreezesTheNamespaceForGood) {
  auto key = owner_key_of(1);
  {
    // The inner scope closes the first log before the next one opens, so the second has to take
    // its rows from the file.
    auto log = open();
    for (int n = 1; n <= 3; ++n) placed(pin(*log, key, "alpha", n));
  }
  auto log = open();
  placed(pin(*log, key, "alpha", 4));  // the log is held in memory now
  // Change one character of the first row's received_at, keeping the size.
  std::string bytes = read(log_file("alpha"));
  const auto at = bytes.find("2026-12-14T10:00:00Z");
  // Offset 18 is the last digit of the seconds, so 10:00:00 becomes 10:00:01. The line stays valid
  // JSON of the same length, and neither a parse nor a size comparison would notice the change.
  bytes[at + 18] = '1';
  write(log_file("alpha"), bytes, 0644);
  // The log already holds four rows in memory and the edit is far from the newest one, yet the
  // append must still find it in the file.
  Verdict v = refused(pin(*log, key, "alpha", 5));
  EXPECT_EQ(v.field, "namespace");
  EXPECT_TRUE(v.reason.starts_with("the stored log for this namespace does not verify: line 1 of the log "))
      << v.reason;
  // Every later append and read, in this process and in a new one, names the namespace.
  EXPECT_EQ(refused(pin(*log, key, "alpha", 5)).field, "namespace");
  EXPECT_THROW(log->rows("alpha"), LogRefused);
  // A new log gives a different reason, "it was frozen", which shows that the freeze was stored
  // and outlives the object that found the damage.
  auto fresh = open();
  Verdict again = refused(pin(*fresh, key, "alpha", 5));
  EXPECT_EQ(again.field, "namespace");
  EXPECT_TRUE(
      again.reason.starts_with("the stored log for this namespace does not verify, so nothing more is added to it: it "
                               "was frozen: line 1 of the log "))
      << again.reason;
  try {
    fresh->rows("alpha");
    FAIL();
  } catch (const LogRefused& e) {
    EXPECT_EQ(e.verdict().field, "namespace");
  }
}

TEST_F(Rules, ATornLastLineFreezesUntilAPersonLiftsIt) {
  auto key = owner_key_of(1);
  auto log = open();
  placed(pin(*log, key, "alpha", 1));
  // The bytes end without a newline, as a write cut short would leave them.
  platform::append_line(log_file("alpha"), "{\"chain\":\"0");
  auto other = open();  // another process's view
  Verdict v = refused(pin(*other, key, "alpha", 2));
  EXPECT_EQ(v.field, "namespace");
  EXPECT_TRUE(v.reason.ends_with("the last line of the log is incomplete")) << v.reason;
  // This log was opened before the torn bytes arrived and holds only the good row in memory, but
  // it must refuse as well.
  EXPECT_EQ(refused(pin(*log, key, "alpha", 2)).field, "namespace");
  // Nothing cuts the file; the freeze stays across restarts.
  EXPECT_TRUE(read(log_file("alpha")).ends_with("{\"chain\":\"0"));
  EXPECT_EQ(log->backend().frozen().count("alpha"), 1u);
}

}  // namespace
}  // namespace witness

namespace witness {
namespace {

// The limit counts rows by day of receipt, and a pin that adds no row costs nothing. That is why
// the resend at 13:00 still gets its answer after the limit of 2 is reached.
TEST_F(Rules, PlanLimitsAreCheckedLastAndCountOnlyTheDay) {
  LogOptions options;
  // The byte limit is set far above what these few pins need, so the pin count decides for
  // "alpha". The entry for "tight" replaces the default with zeros, and zero means nothing is
  // allowed, not unlimited.
  options.plans = std::make_shared<usage::Plans>(usage::parse_plans(
      R"({"v":1,"default":{"pins_per_day":2,"bytes_per_day":1000000},"namespaces":{"tight":{"pins_per_day":0,"bytes_per_day":0}}})"));
  options.witness = "did:key:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK";
  auto log = open(options);
  auto key = owner_key_of(1);
  placed(pin(*log, key, "alpha", 1, "2026-12-14T10:00:00Z"));
  placed(pin(*log, key, "alpha", 2, "2026-12-14T11:00:00Z"));
  Verdict v = refused(pin(*log, key, "alpha", 3, "2026-12-14T12:00:00Z"));
  EXPECT_EQ(v.field, "plan");
  EXPECT_EQ(v.kind, VerdictKind::plan);
  EXPECT_EQ(v.reason,
            "this namespace has reached its limit of 2 pins per day for 2026-12-14; the limit resets at midnight UTC, "
            "2026-12-15T00:00:00Z");
  // A resend of the newest pin is no new row, and the next day starts again.
  EXPECT_FALSE(placed(pin(*log, key, "alpha", 2, "2026-12-14T13:00:00Z")).created);
  EXPECT_EQ(placed(pin(*log, key, "alpha", 3, "2026-12-15T00:00:00Z")).seq_in_day, 1);
  // A namespace with no pins allowed never gets its first row, and nothing is made for it.
  EXPECT_EQ(refused(pin(*log, key, "tight", 1)).field, "plan");
  EXPECT_FALSE(platform::anything_at(log_file("tight")));
}

}  // namespace
}  // namespace witness
