// The person's declines of facts waiting for them and the mistakes log, over a real engine
// store: the decline line's exact form, the reason rule, the seven days and the five minutes
// ahead, the fail-closed log read; the mistakes log's ids, problems, dates and line endings.
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/memory/declines.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"
#include "desktop/pelorin_desktop/memory/mistakes_log.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "memory_store_fixture.h"
#include "seal/public/seal.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;
using memory::Decline;

class DeclineTest : public MemoryStoreTest {};

TEST_F(DeclineTest, ADeclineSealsOneLineAndLeavesTheFactAsItWas) {
  const std::string path = pending("editor");
  const std::string fact = read(path);
  const std::size_t before = rows().size();
  const memory::DeclineAnswer answer = memory::decline(engine(), path, seal::sha256_hex(fact), "  not now ");
  EXPECT_EQ(read(path), fact);
  EXPECT_EQ(answer.status, "pending");
  ASSERT_EQ(rows().size(), before + 1);
  const nlohmann::json row = rows().back();
  EXPECT_EQ(row["path"], "memory/declined.jsonl");
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["note"], "declined " + path + " for now: not now");
  const std::string line = read("memory/declined.jsonl");
  const std::string expected = R"({"declined": ")" + path + R"(", "reason": "not now", "sha256": ")" +
                               seal::sha256_hex(fact) + R"(", "ts": ")" + answer.declined.ts + "\"}\n";
  EXPECT_EQ(line, expected);
  EXPECT_EQ(read("sealed/notes/memory/declined.jsonl"), line);
  const std::optional<TimePoint> at = parse_utc_micro(answer.declined.ts);
  ASSERT_TRUE(at);
  EXPECT_EQ(answer.until, utc_micro_text(*at + std::chrono::hours(24 * 7)));
  // Within its days the fact is declined; a second decline of the same bytes grows the log.
  const memory::Waiting waits = memory::waiting(engine(), *at + 1h);
  EXPECT_TRUE(waits.readable);
  EXPECT_EQ(waits.facts.at(path).first, memory::DECLINED);
  memory::decline(engine(), path, seal::sha256_hex(fact), "still not now");
  ASSERT_EQ(memory::read_declines(engine())->size(), 2U);
}

TEST_F(DeclineTest, TheReasonRuleRefusesWithItsSentences) {
  const std::string path = pending("editor");
  const std::string digest = seal::sha256_hex(read(path));
  const struct {
    std::optional<std::string> reason;
    std::string sentence;
  } cases[] = {
      {std::nullopt, "a decline needs a reason, as text"},
      {"", "a decline needs a reason: say in a few words why not now"},
      {" \t ", "a decline needs a reason: say in a few words why not now"},
      {std::string(301, 'x'), "the reason is longer than 300 characters"},
      {"not\nnow", "the reason holds a line break or another control or invisible character"},
      {"not\xE2\x80\x8Bnow", "the reason holds a line break or another control or invisible character"},
  };
  const std::size_t before = rows().size();
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { memory::decline(engine(), path, digest, c.reason); }), c.sentence);
  }
  EXPECT_EQ(rows().size(), before);
  // 300 characters, some of them outside ASCII, pass.
  std::string most;
  for (int i = 0; i < 300; ++i) most += "\xC3\xA9";
  EXPECT_EQ(memory::reason_problem(most), std::nullopt);
  // Only a pending fact whose bytes the page showed is declined.
  EXPECT_EQ(refusal([&] { memory::decline(engine(), path, std::string(64, '0'), "no"); }),
            path + " changed since the page showed it; look again before you confirm, decline or drop it");
}

TEST(DeclineState, SevenDaysAndFiveMinutesAhead) {
  const memory::Fact fact = memory::judge_fact("memory/facts/a.md", "bytes");
  const TimePoint now = *parse_utc_micro("2026-03-10T12:00:00.000000Z");
  const struct {
    std::chrono::system_clock::duration age;
    std::string_view state;
  } cases[] = {
      {-6min, memory::RAN_OUT},   {-5min - 1s, memory::RAN_OUT}, {-5min, memory::DECLINED},
      {-4min, memory::DECLINED},  {0s, memory::DECLINED},        {24h * 7 - 1s, memory::DECLINED},
      {24h * 7, memory::RAN_OUT}, {24h * 8, memory::RAN_OUT},
  };
  for (const auto& c : cases) {
    const Decline d{fact.rel, "not now", seal::sha256_hex("bytes"), utc_micro_text(now - c.age)};
    EXPECT_EQ(memory::decline_state(fact, {d}, now).first, c.state) << utc_micro_text(now - c.age);
  }
  // Another path or other bytes: untouched; of several, the newest decides.
  const Decline other{"memory/facts/b.md", "x", seal::sha256_hex("bytes"), utc_micro_text(now)};
  const Decline old_bytes{fact.rel, "x", seal::sha256_hex("older"), utc_micro_text(now)};
  EXPECT_EQ(memory::decline_state(fact, {other, old_bytes}, now).first, memory::UNTOUCHED);
  const Decline ran{fact.rel, "first", seal::sha256_hex("bytes"), utc_micro_text(now - 24h * 9)};
  const Decline again{fact.rel, "second", seal::sha256_hex("bytes"), utc_micro_text(now - 1h)};
  const auto [state, by] = memory::decline_state(fact, {ran, again}, now);
  EXPECT_EQ(state, memory::DECLINED);
  EXPECT_EQ(by->reason, "second");
}

TEST(DeclineLog, OneLineNotTheProgramsMakesTheWholeLogUnreadable) {
  const std::string digest = std::string(64, 'a');
  const std::string good = R"({"declined": "memory/facts/a.md", "reason": "no", "sha256": ")" + digest +
                           R"(", "ts": "2026-01-01T00:00:00.000000Z"})";
  ASSERT_TRUE(memory::parse_declines(good + "\n\n" + good + "\n"));
  EXPECT_EQ(memory::parse_declines(good + "\n")->size(), 1U);
  const std::string bad[] = {
      R"({"declined": "memory/facts/a.md", "extra": "x", "reason": "no", "sha256": ")" + digest +
          R"(", "ts": "2026-01-01T00:00:00.000000Z"})",
      R"({"declined": "memory/facts/a.md", "reason": "no", "sha256": ")" + std::string(64, 'A') +
          R"(", "ts": "2026-01-01T00:00:00.000000Z"})",
      R"({"declined": "notes.md", "reason": "no", "sha256": ")" + digest + R"(", "ts": "2026-01-01T00:00:00.000000Z"})",
      R"({"declined": "memory/facts/a.md", "reason": " ", "sha256": ")" + digest +
          R"(", "ts": "2026-01-01T00:00:00.000000Z"})",
      R"({"declined": "memory/facts/a.md", "reason": "no", "sha256": ")" + digest + R"(", "ts": "2026-01-01"})",
      R"({"declined": "memory/facts/a.md", "reason": "no", "sha256": ")" + digest + R"(", "ts": 5})",
      "[1]",
      "{not json",
  };
  for (const std::string& line : bad) EXPECT_FALSE(memory::parse_declines(good + "\n" + line + "\n")) << line;
  EXPECT_FALSE(memory::parse_declines("\xff\n"));
}

TEST_F(DeclineTest, ALiveLogOffItsSealedCopyCountsNoDecline) {
  const std::string path = pending("editor");
  const std::string digest = seal::sha256_hex(read(path));
  const memory::DeclineAnswer answer = memory::decline(engine(), path, digest, "not now");
  const TimePoint soon = *parse_utc_micro(answer.declined.ts) + 1min;
  ASSERT_EQ(memory::waiting(engine(), soon).facts.at(path).first, memory::DECLINED);
  std::string log = read("memory/declined.jsonl");
  log.back() = ' ';
  put("memory/declined.jsonl", log + "\n");
  const memory::Waiting waits = memory::waiting(engine(), soon);
  EXPECT_FALSE(waits.readable);
  EXPECT_EQ(waits.facts.at(path).first, memory::UNTOUCHED);
  EXPECT_EQ(memory::declines_problem(engine()), std::string(memory::DECLINES_UNREADABLE));
  EXPECT_EQ(refusal([&] { memory::decline(engine(), path, digest, "no"); }),
            "memory/declined.jsonl cannot be read, so nothing is added to it");
}

class MistakesTest : public MemoryStoreTest {};

memory::GivenFields mistake_fields(const std::string& what, std::optional<std::string> date = "2026-02-03") {
  memory::GivenFields fields{
      {"what happened", what}, {"root cause", "hurry"}, {"rule taken", "look twice"}, {"enforced by", "rule r1"}};
  if (date) fields["date"] = *date;
  return fields;
}

TEST_F(MistakesTest, EntriesAreNumberedFromTheLargestId) {
  const memory::MistakeAnswer first = memory::add_mistake(engine(), mistake_fields("deleted a file"));
  EXPECT_EQ(first.id, "M1");
  EXPECT_EQ(first.line, "OK: added mistake M1 to MISTAKES.md");
  EXPECT_EQ(read("MISTAKES.md"),
            "# Mistakes\n\nThe error ledger.\n\n## M1\n\ndate: 2026-02-03\nwhat happened: deleted a file\nroot cause: "
            "hurry\nrule taken: look twice\nenforced by: rule r1\n");
  const nlohmann::json row = rows().back();
  EXPECT_EQ(row["by"], "agent");
  EXPECT_EQ(row["note"], "added mistake M1");
  EXPECT_EQ(row["part"], "1 of 1");
  EXPECT_TRUE(row.contains("write"));
  EXPECT_EQ(memory::add_mistake(engine(), mistake_fields("again"), "person").id, "M2");
  EXPECT_EQ(rows().back()["by"], "person");
  // An entry written by hand (and sealed) with a larger id: the next follows it.
  seal_now(engine(), "MISTAKES.md",
           read("MISTAKES.md") +
               "\n## M7 by hand\n\ndate: 2026-02-04\nwhat happened: x\nroot cause: y\nrule taken: z\nenforced by: w\n",
           "person");
  EXPECT_EQ(memory::add_mistake(engine(), mistake_fields("third")).id, "M8");
  const std::optional<memory::Mistake> found = memory::find_mistake(engine(), "M7");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->fields.at("root cause"), "y");
  EXPECT_FALSE(memory::find_mistake(engine(), "M3"));
  EXPECT_TRUE(memory::mistakes(engine()).problems.empty());
}

TEST_F(MistakesTest, RefusalsWriteNothing) {
  const std::string before = read("MISTAKES.md");
  const struct {
    memory::GivenFields fields;
    std::string sentence;
  } cases[] = {
      {mistake_fields("x", "2026-13-01"), "the field date is '2026-13-01'; write it as YYYY-MM-DD"},
      {mistake_fields("x", "20260101"), "the field date is '20260101'; write it as YYYY-MM-DD"},
      {mistake_fields("x", " 2026-01-01"), "the field date is ' 2026-01-01'; write it as YYYY-MM-DD"},
      {mistake_fields(""), "the field what happened is empty"},
      {mistake_fields(std::string(301, 'x')), "the field what happened is longer than 300 characters"},
      {{{"what happened", "x"}, {"root cause", "y"}, {"enforced by", "z"}}, "the field rule taken is empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { memory::add_mistake(engine(), c.fields); }), c.sentence);
  EXPECT_EQ(read("MISTAKES.md"), before);
  // A hand entry without its rule blocks every new one.
  seal_now(engine(), "MISTAKES.md",
           before + "\n## M3\n\ndate: 2026-02-04\nwhat happened: x\nroot cause: y\nenforced by: w\n", "person");
  EXPECT_EQ(refusal([&] { memory::add_mistake(engine(), mistake_fields("x")); }),
            "nothing was written, MISTAKES.md needs fixing first: MISTAKES.md: entry M3 has no rule taken");
  std::filesystem::remove(root() / "MISTAKES.md");
  EXPECT_EQ(refusal([&] { memory::add_mistake(engine(), mistake_fields("x")); }),
            "MISTAKES.md is missing; run setup first");
}

TEST_F(MistakesTest, CrLfEndingsAreKeptThroughout) {
  seal_now(engine(), "MISTAKES.md", std::string("# Mistakes\r\n\r\n(no entries yet)\r\n"), "person");
  memory::add_mistake(engine(), mistake_fields("x"));
  EXPECT_EQ(read("MISTAKES.md"),
            "# Mistakes\r\n\r\n## M1\r\n\r\ndate: 2026-02-03\r\nwhat happened: x\r\nroot cause: hurry\r\nrule taken: "
            "look twice\r\nenforced by: rule r1\r\n");
}

TEST(MistakesRead, HeadingsFieldsAndProblems) {
  const memory::MistakesRead read = memory::parse_mistakes(
      "date: before any heading is not read\n"
      "## M1\n\n  date : 2026-01-01\nwhat happened: a\nroot cause: b\nrule taken: c\nenforced by: d\nrule taken: "
      "later is not read\n\n"
      "## M1x is no heading\n"
      "## M2\n\ndate: 20260101\nwhat happened: a\nroot cause: b\nrule taken: c\nenforced by: d\n"
      "## M1\n\ndate: 2026-01-01\n"
      "## M4: with words\n\ndate: 2026-01-01\nwhat happened:\nroot cause: b\n");
  ASSERT_EQ(read.entries.size(), 4U);
  EXPECT_EQ(read.entries[0].fields.at("rule taken"), "c");
  EXPECT_EQ(read.entries[0].fields.at("date"), "2026-01-01");
  EXPECT_EQ(read.entries[3].id, "M4");
  EXPECT_EQ(read.problems, (std::vector<std::string>{"MISTAKES.md: entry M2 has a date that is not YYYY-MM-DD",
                                                     "MISTAKES.md: entry M1 is given twice",
                                                     "MISTAKES.md: entry M4 has no what happened"}));
}

}  // namespace
}  // namespace desktop::testing
