// Old versions: the keep rule, the kept tier from pins and receipts, and the trim that takes
// copies away only after a clean verify.
#include "seal/verify/trim.h"

#include <gtest/gtest.h>

#include "seal/core/sha256.h"
#include "seal/verify/verify.h"
#include "seal/witness/pin_step.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace std::chrono_literals;

// Runs on a clock the tests move by hand with advance, so the age of a version and the times in
// logs and reports are exact.
class TrimTest : public StoreTest {
 protected:
  std::filesystem::path versions() const { return store_root() / "versions"; }
  std::filesystem::path log() const { return store_root() / "versions_trimmed.jsonl"; }
  // Writes the texts to one note in turn, a minute apart.
  void write_all(const std::string& path, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      // The clock moves before the write, so the first text is sealed a minute after the call and
      // no two rows of one call share a time.
      advance(1min);
      store().write(path, text);
    }
  }
  // A saved copy is a file named by the hash of its bytes, so this asks about a text, not a
  // version. Two versions with the same text would share one answer, which is why the tests on
  // this fixture give each version its own text.
  bool kept(const std::string& text) const { return std::filesystem::exists(versions() / sha256_hex(text)); }
};

// Rows 0 to 3 are old and row 4 is current. Counting back, v3, v2 and v1 fill the three places, so
// v0 goes on count alone, though it is only minutes old.
TEST_F(TrimTest, ANoteWrittenFiveTimesKeepsItsNewestThreeOldVersions) {
  write_all("a.md", {"v0", "v1", "v2", "v3", "v4"});
  // Read with no advance before the trim, so it equals the time written into the log line.
  const std::string trim_time = format_ts(now_);
  Trim t = trim(store(), Policy());
  ASSERT_TRUE(t.done) << t.why.value_or("");
  EXPECT_FALSE(kept("v0"));
  for (const char* text : {"v1", "v2", "v3"}) EXPECT_TRUE(kept(text)) << text;
  ASSERT_TRUE(t.notice);
  EXPECT_EQ(*t.notice,
            "Saved bytes of 1 old version expired and were trimmed (1 KB). The rule keeps at most the newest 3 old "
            "versions of each file, none older than 60 days, and anything a pin or a receipt points at. Their rows "
            "stay in the record; only the saved bytes are gone. From: notes/a.md (1). Each one is listed in "
            "versions_trimmed.jsonl in the store folder.");
  // rows is a list because several versions can share one copy. The log holds the exact 2 bytes,
  // while the notice says 1 KB, the least that size_text shows for anything above 0.
  EXPECT_EQ(read_text(log()), "{\"rows\":[0],\"sha256\":\"" + sha256_hex("v0") + "\",\"size\":2,\"ts\":\"" + trim_time +
                                  "\",\"why\":\"rule\"}\n");
  EXPECT_EQ(t.decision->why.at(0), "rule");
  EXPECT_EQ(t.decision->why.at(4), "current");
  EXPECT_EQ(t.decision->freed, 2);
  // Nothing more to take away: the log does not grow.
  Trim again = trim(store(), Policy());
  EXPECT_TRUE(again.done);
  EXPECT_FALSE(again.notice);
  EXPECT_EQ(read_text(log()).size(), std::string("{\"rows\":[0],\"sha256\":\"").size() + 64 +
                                         std::string("\",\"size\":2,\"ts\":\"").size() + trim_time.size() +
                                         std::string("\",\"why\":\"rule\"}\n").size());
  // A trimmed copy is no problem to verify. If it were, the first trim would block every later
  // one.
  EXPECT_TRUE(verify(store()).empty());
}

TEST_F(TrimTest, AStoreThatFailsVerifyTrimsNothing) {
  write_all("a.md", {"v0", "v1", "v2", "v3", "v4"});
  // Changes the note file without adding a ledger row, so verify finds a problem. v0 is due to go
  // by count, so its survival shows that the failed verify stopped the removal.
  write_text(store_root() / "notes" / "a.md", "changed behind the store's back");
  Trim t = trim(store(), Policy());
  EXPECT_FALSE(t.done);
  ASSERT_TRUE(t.why);
  EXPECT_TRUE(t.why->starts_with("the record does not check out (")) << *t.why;
  EXPECT_EQ(*t.notice,
            "No old version was trimmed: " + *t.why + ". Nothing was taken away, so nothing you may need is lost.");
  EXPECT_TRUE(kept("v0"));
  EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(TrimTest, ForeverTrimsNothing) {
  write_all("a.md", {"v0", "v1", "v2", "v3", "v4"});
  // The third argument turns on keeping forever. The result is not done and gives a why but no
  // notice, whereas a failed verify gives both.
  Trim t = trim(store(), Policy(3, 60, true));
  EXPECT_FALSE(t.done);
  EXPECT_EQ(t.why, "keep old versions forever is on, so no old version is trimmed");
  EXPECT_FALSE(t.notice);
  EXPECT_TRUE(kept("v0"));
}

TEST_F(TrimTest, VersionsAPinOrAReceiptNamesAreKeptBeyondTheRule) {
  // Rows 0 to 2 are v0, v1 and w0, and the pin is made there. Rows 3 to 7 are v2 to v6 and row 8
  // is w1, so a receipt for 4 rows reaches one row past the pin, to v2.
  write_all("a.md", {"v0", "v1"});
  write_all("b.md", {"w0"});
  const std::filesystem::path pins = scratch_.path() / "pins";
  pin(store(), PinOptions{.pins_folder = pins});
  write_all("a.md", {"v2", "v3", "v4", "v5", "v6"});
  write_all("b.md", {"w1"});
  const std::filesystem::path receipts = scratch_.path() / "receipts";
  std::filesystem::create_directories(receipts);
  write_text(receipts / "store.1.json", "{\"kind\": \"receipt\", \"head\": {\"n\": 4}}");
  // This file names no head, yet the trim goes on. In the pins folder a file without a head stops
  // it, as WhatCannotBeToldStopsTheTrim shows.
  write_text(receipts / "witness.json", "{\"v\": 2}");
  // Past the 60-day window, so being among the newest three no longer saves v3, v4 and v5.
  advance(24h * 90);
  Trim t = trim(store(), Policy(), TrimOptions{.pins_dir = pins, .receipts_dir = receipts});
  ASSERT_TRUE(t.done) << t.why.value_or("");
  // The pin saw a.md at v1 and b.md at w0; the receipt's head of 4 rows saw a.md at v2.
  EXPECT_TRUE(kept("v1"));
  EXPECT_TRUE(kept("w0"));
  EXPECT_TRUE(kept("v2"));
  for (const char* gone : {"v0", "v3", "v4", "v5"}) EXPECT_FALSE(kept(gone)) << gone;
  // Keyed by row index: row 1 is v1. The receipt adds no second reason, since at 4 rows the
  // current text of a.md was already v2.
  EXPECT_EQ(t.decision->kept.at(1), std::vector<std::string>{KEPT_BY_PIN});
}

TEST_F(TrimTest, WhatCannotBeToldStopsTheTrim) {
  write_all("a.md", {"v0", "v1", "v2", "v3", "v4"});
  const std::filesystem::path pins = scratch_.path() / "pins";
  std::filesystem::create_directories(pins);
  // Valid JSON without a head and text that is not JSON both stop the trim, each with its own
  // sentence. Passing over such a file could remove a version it points at.
  write_text(pins / "pin-x.json", "{\"nothing\": 1}");
  Trim no_head = trim(store(), Policy(), TrimOptions{.pins_dir = pins});
  EXPECT_FALSE(no_head.done);
  EXPECT_EQ(no_head.why, "the pin pin-x.json names no head this can read, so what it points at cannot be told");
  write_text(pins / "pin-x.json", "{not json");
  EXPECT_EQ(trim(store(), Policy(), TrimOptions{.pins_dir = pins}).why,
            "the pins file pin-x.json cannot be read, so what it points at cannot be told");
  const std::filesystem::path gone = scratch_.path() / "gone";
  EXPECT_EQ(trim(store(), Policy(), TrimOptions{.pins_dir = gone, .pinned = true}).why,
            "the record says it was pinned, but neither its pins nor its receipts are there (" + gone.string() +
                "), so what they keep cannot be told");
  // One folder missing is said, and the trim goes on.
  Trim one = trim(store(), Policy(), TrimOptions{.receipts_dir = gone});
  // pinned is left at its default here, so the missing folder only adds a line and the count rule
  // takes v0 as usual.
  EXPECT_TRUE(one.done);
  EXPECT_EQ(one.lines, std::vector<std::string>{"the receipts folder " + gone.string() +
                                                " is not there, so no receipt in it keeps a version"});
  EXPECT_TRUE(kept("v1"));
  EXPECT_FALSE(kept("v0"));
}

TEST_F(TrimTest, ATrimLogThatIsALinkIsRefused) {
  write_all("a.md", {"v0", "v1", "v2", "v3", "v4"});
  write_text(scratch_.path() / "elsewhere", "");
  std::filesystem::create_symlink(scratch_.path() / "elsewhere", log());
  // The lambda drops the returned Trim, so the sentence can only arrive by a throw, not through
  // why. That v0 survives shows the log is checked before any copy goes.
  EXPECT_EQ(refusal([&] { trim(store(), Policy()); }),
            "versions_trimmed.jsonl is not a plain file, so no old version was trimmed");
  EXPECT_TRUE(kept("v0"));
  EXPECT_EQ(read_text(scratch_.path() / "elsewhere"), "");
}

TEST_F(TrimTest, ACopyGoneBeforeTheTrimIsLeftAloneAndTheReportSaysSo) {
  write_all("a.md", {"v0", "v1", "v2", "v3", "v4"});
  // v0 expires, but its copy is deleted by hand first.
  Decision d = decide(versions_of(store().rows()), Policy(), now_, {}, copies(store()));
  // decide only lists the hashes due to go; it removes nothing. This confirms v0 is due, so the
  // missing notice below comes from the absent copy and not from the rule.
  ASSERT_EQ(d.remove, std::vector<std::string>{sha256_hex("v0")});
  std::filesystem::remove(versions() / sha256_hex("v0"));
  // Gone before the trim looks: nothing on disk is named, so nothing is taken away or logged.
  Trim t = trim(store(), Policy());
  EXPECT_TRUE(t.done);
  EXPECT_FALSE(t.notice);
  EXPECT_FALSE(std::filesystem::exists(log()));
  // A report line for every old version.
  EXPECT_EQ(report(store()), (std::vector<std::string>{"notes/a.md, row 0, sealed 2026-10-17 09:01 UTC: bytes not kept",
                                                       "notes/a.md, row 1, sealed 2026-10-17 09:02 UTC: bytes kept",
                                                       "notes/a.md, row 2, sealed 2026-10-17 09:03 UTC: bytes kept",
                                                       "notes/a.md, row 3, sealed 2026-10-17 09:04 UTC: bytes kept"}));
  // The file name still stands for v1, but the bytes hash to something else. The report tells this
  // apart from a missing copy, and read_copy returns nothing rather than the wrong bytes.
  write_text(versions() / sha256_hex("v1"), "not v1");
  EXPECT_EQ(report(store())[1], "notes/a.md, row 1, sealed 2026-10-17 09:02 UTC: saved bytes do not match");
  EXPECT_EQ(read_copy(store(), sha256_hex("v1")), std::nullopt);
  EXPECT_EQ(read_copy(store(), sha256_hex("v2")), "v2");
}

// Builds a Version without a store. The hash comes from bytes, so two versions given the same text
// share a copy.
Version version(std::int64_t index, const std::string& path, const std::string& bytes, const std::string& ts,
                bool current = false) {
  return Version{index, path, sha256_hex(bytes), static_cast<std::int64_t>(bytes.size()), ts, current};
}

TEST(KeepRule, SharedBytesWindowAndUnreadableTimes) {
  const Moment now = parse_ts("2026-10-17T12:00:00.000000Z");
  const std::string old = "2026-10-17T09:00:00.000000Z";
  std::map<std::string, std::int64_t> have;
  for (const char* b : {"x", "y", "z"}) have[sha256_hex(b)] = 1;
  // Two notes share "x": it stays while either version is wanted.
  const std::vector<Version> shared = {version(0, "a.md", "x", old), version(1, "b.md", "x", old),
                                       version(2, "a.md", "y", old, true), version(3, "b.md", "z", old, true)};
  // Each note has one old version, three hours old, so it is within both the count of 1 and the 60
  // days.
  Decision keep_all = decide(shared, Policy(1, 60), now, {}, have);
  EXPECT_TRUE(keep_all.remove.empty());
  // With a window of 0 days, every old version sealed before now expires.
  Decision none = decide(shared, Policy(1, 0), now, {}, have);
  // Two versions expire but share one copy, so remove names the hash once while trimmed holds
  // both.
  EXPECT_EQ(none.remove, std::vector<std::string>{sha256_hex("x")});
  EXPECT_EQ(none.trimmed.size(), 2u);
  // A time that cannot be read expires only by count; changed back, a version keeps its copy.
  const std::vector<Version> back = {version(0, "a.md", "x", old),
                                     {1, "a.md", sha256_hex("z"), 1, std::nullopt, false},
                                     version(2, "a.md", "x", old, true)};
  Decision d = decide(back, Policy(1, 0), now, {}, have);
  // Row 1 is the newer old version and takes the only place, so row 0 expires. Row 1 stays even
  // with a 0-day window because it has no time to measure.
  EXPECT_EQ(d.why.at(0), "rule");
  EXPECT_EQ(d.why.at(1), "newest");
  EXPECT_TRUE(d.remove.empty());  // the current version holds "x"
}

TEST(KeepRule, PolicyWordsAndRefusals) {
  EXPECT_EQ(Policy().name(), "at most the newest 3 old versions of each file, none older than 60 days");
  EXPECT_EQ(Policy(1, 1).name(), "at most the newest 1 old version of each file, none older than 1 day");
  EXPECT_EQ(Policy(3, 60, true).name(), "Keep old versions forever");
  // Only a JSON true turns keeping forever on; the number 1, the string "true" and an absent value
  // do not.
  EXPECT_FALSE(policy(Json(1)).forever());
  EXPECT_FALSE(policy(Json("true")).forever());
  EXPECT_FALSE(policy(std::nullopt).forever());
  EXPECT_TRUE(policy(Json(true)).forever());
  auto refusal = [](auto make) -> std::string {
    try {
      make();
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    // Returned when the constructor accepts the numbers, so a lost range check shows up as a
    // failed comparison.
    return "(made)";
  };
  EXPECT_EQ(refusal([] { Policy(0, 60); }), "the old versions always kept per file is a whole number from 1 up, not 0");
  EXPECT_EQ(refusal([] { Policy(3, 36501); }),
            "the days every version is kept for is a whole number from 0 to 36500, not 36501");
}

TEST(KeepRule, SizeTexts) {
  // Megabytes get one decimal below 10 and none from there up: 10433331 bytes is just under 9.95
  // MB and gives 9.9. One byte short of 1 MB stays in KB and rounds to 1024.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 KB"},          {1, "1 KB"},
      {512, "1 KB"},   // half a kilobyte rounds to 0, and something is at least 1
      {1536, "2 KB"},  // 1.5: halves to even
      {2560, "2 KB"},  // 2.5: halves to even
      {1048575, "1024 KB"}, {1048576, "1.0 MB"},
      {3670016, "3.5 MB"},  {10433331, "9.9 MB"},
      {10485760, "10 MB"},  {1293942784, "1,234 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

}  // namespace
}  // namespace seal::testing
