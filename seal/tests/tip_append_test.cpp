// What the append side makes of the ledger's last line: whether the store counts as paused,
// and the place in the chain, "seq", time and unsealed mark of the row a write and a heartbeat
// add after it. Every tip here is one the store never wrote, so each outcome is the store's
// careful reading of an odd end, and must not drift when the reading changes.
#include <ostream>
#include <string>
#include <vector>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

const std::string NOT_A_ROW = "refused: the ledger tip is not a valid row, run verify";
const std::string LATER = "2026-10-17T10:00:00.000000Z";  // after the test clock's 09:00
const std::string NOW = "2026-10-17T09:00:00.000000Z";

// A list nested so that the row holding it as a member's value opens `depth` brackets in all.
std::string nest_in_member(int depth) { return std::string(depth - 1, '[') + std::string(depth - 1, ']'); }

std::string chain_of_letter(char c) { return std::string(32, c); }

class TipAppend : public StoreTest {
 protected:
  struct Outcome {
    std::string paused;  // "yes", "no" or the refusal
    std::string write;   // the appended row's place and time, or the refusal
    std::string beat;    // the heartbeat's, "none" when it adds none, or the refusal
    bool operator==(const Outcome&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Outcome& o) {
      return os << "{" << o.paused << " | " << o.write << " | " << o.beat << "}";
    }
  };

  // The first row the store writes, under its namespace, at the test clock's 09:00.
  std::string first_line() {
    if (first_.empty()) {
      store().write("a.md", "one");
      first_ = ledger_text();
      std::filesystem::remove(store_root() / "ledger.jsonl");
      store_.reset();
    }
    return first_;
  }

  template <class F>
  std::string run(const std::string& ledger, F&& step) {
    write_text(store_root() / "ledger.jsonl", ledger);
    store_.reset();  // nothing carried over from the case before
    try {
      return step();
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  }

  // The last row of the ledger, in a few words, after checking its chain holds.
  std::string last_row() {
    const std::vector<Row> all = rows();
    const Row& r = all.back();
    EXPECT_EQ(r["chain"], chain_of(r));
    std::string out = "seq " + r["seq"].dump() + " prev " + r["prev"].get<std::string>().substr(0, 4) + " ts " +
                      r["ts"].get<std::string>().substr(11, 5);
    if (r.contains("claimed_ts")) out += " claimed " + r["claimed_ts"].get<std::string>().substr(11, 5);
    if (r.contains("backdated")) out += " backdated";
    if (r.contains("unsealed")) out += " unsealed";
    return out;
  }

  Outcome outcome(const std::string& ledger) {
    Outcome o;
    o.paused = run(ledger, [&] { return std::string(store().paused() ? "yes" : "no"); });
    o.write = run(ledger, [&] {
      store().write("n.md", "x");
      return last_row();
    });
    o.beat = run(ledger, [&] { return store().heartbeat(60) ? last_row() : std::string("none"); });
    return o;
  }

  std::string first_;
};

TEST_F(TipAppend, OddLastLinesReadAsTheyAlwaysHave) {
  const std::string first = first_line();
  const std::string d = chain_of_letter('d');
  // A tip with chain d..., seq 7 and a time after the clock's, then whatever the case adds.
  auto tip = [&](const std::string& more) {
    return first + "{\"chain\":\"" + d + "\",\"seq\":7,\"ts\":\"" + LATER + "\"" + more + "}\n";
  };
  const std::string backdated = "seq 8 prev dddd ts 10:00 claimed 09:00 backdated";
  const std::string beat_after = "seq 8 prev dddd ts 10:00";
  // After the first row alone, once the tail mend has set a cut-off last line aside.
  const std::string after_first = "seq 1 prev " + first.substr(first.find("\"chain\":\"") + 9, 4) + " ts 09:00";
  struct Case {
    const char* what;
    std::string ledger;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"an empty ledger", "", {"no", "seq 0 prev 0000 ts 09:00", "none"}},
      {"a plain tip", tip(""), {"no", backdated, beat_after}},
      {"a tip nested 16 deep", tip(",\"x\":" + nest_in_member(16)), {"no", backdated, beat_after}},
      {"a tip nested 17 deep", tip(",\"x\":" + nest_in_member(17)), {"no", backdated, beat_after}},
      {"a tip nested 63 deep", tip(",\"x\":" + nest_in_member(63)), {"no", backdated, beat_after}},
      {"a tip nested 64 deep", tip(",\"x\":" + nest_in_member(64)), {"no", backdated, beat_after}},
      {"a tip nested 65 deep", tip(",\"x\":" + nest_in_member(65)), {"no", backdated, beat_after}},
      {"a tip nested 256 deep", tip(",\"x\":" + nest_in_member(256)), {"no", backdated, beat_after}},
      {"a tip nested 257 deep", tip(",\"x\":" + nest_in_member(257)), {"no", backdated, beat_after}},
      {"a tip nested 300 deep", tip(",\"x\":" + nest_in_member(300)), {"no", backdated, beat_after}},
      {"a deep non-empty unsealed mark is one",
       tip(",\"unsealed\":" + nest_in_member(300)),
       {"yes", backdated + " unsealed", "none"}},
      {"a deep kind is not a pause",
       tip(",\"x\":1").insert(first.size() + 1, "\"kind\":" + nest_in_member(300) + ","),
       {"no", backdated, beat_after}},
      {"a tip without ts", first + "{\"chain\":\"" + d + "\",\"seq\":7}\n", {"no", "seq 8 prev dddd ts 09:00", "none"}},
      {"a ts that is a number",
       first + "{\"chain\":\"" + d + "\",\"seq\":7,\"ts\":5}\n",
       {"no", "seq 8 prev dddd ts 09:00", "none"}},
      {"a ts that is not a store time",
       first + "{\"chain\":\"" + d + "\",\"seq\":7,\"ts\":\"2026-10-17 10:00\"}\n",
       {"no", "seq 8 prev dddd ts 09:00", "none"}},
      {"a tip that is not an object", first + "[1]\n", {NOT_A_ROW, NOT_A_ROW, NOT_A_ROW}},
      {"a cut-off last line", first + "{\"chain\":\"" + d, {NOT_A_ROW, after_first, after_first}},
      {"a CR LF ending", tip("").insert(tip("").size() - 1, "\r"), {"no", backdated, beat_after}},
      {"an unreadable tip", first + "{broken}\n", {NOT_A_ROW, NOT_A_ROW, NOT_A_ROW}},
      {"white space and keys out of order",
       first + "{ \"ts\" : \"" + LATER + "\", \"seq\" : 7, \"chain\" : \"" + d + "\" }\n",
       {"no", backdated, beat_after}},
      {"a key given twice: the last one counts",
       first + "{\"chain\":\"" + chain_of_letter('e') + "\",\"chain\":\"" + d + "\",\"seq\":7,\"ts\":\"" + LATER +
           "\"}\n",
       {"no", backdated, beat_after}},
      {"a chain written with escapes",
       first + "{\"chain\":\"\\u0064" + d.substr(1) + "\",\"seq\":7,\"ts\":\"" + LATER + "\"}\n",
       {"no", backdated, beat_after}},
      {"a chain that is not text",
       first + "{\"chain\":5,\"seq\":7,\"ts\":\"" + LATER + "\"}\n",
       {"no", NOT_A_ROW, "refused: the ledger tip is not a valid row, run verify"}},
      {"a tip without chain", first + "{\"_unreadable\":\"x\"}\n", {"no", NOT_A_ROW, "none"}},
      {"invalid UTF-8 in a field", tip(",\"x\":\"\xff\""), {NOT_A_ROW, NOT_A_ROW, NOT_A_ROW}},
      {"a lone surrogate escape", tip(",\"x\":\"\\ud800\""), {NOT_A_ROW, NOT_A_ROW, NOT_A_ROW}},
      {"a number past any double", tip(",\"x\":1e999"), {NOT_A_ROW, NOT_A_ROW, NOT_A_ROW}},
      {"a whole number past 64 bits elsewhere",
       tip(",\"x\":123456789012345678901234567890"),
       {"no", backdated, beat_after}},
      {"a pause", tip(",\"kind\":\"pause\",\"reason\":\"r\""), {"yes", backdated + " unsealed", "none"}},
      {"an unsealed mark of 1", tip(",\"unsealed\":1"), {"yes", backdated + " unsealed", "none"}},
      {"an empty unsealed mark", tip(",\"unsealed\":\"\""), {"no", backdated, beat_after}},
      {"an unsealed mark of 0.0", tip(",\"unsealed\":0.0"), {"no", backdated, beat_after}},
      {"an unsealed mark of an empty object", tip(",\"unsealed\":{}"), {"no", backdated, beat_after}},
      {"an unsealed mark of [0]", tip(",\"unsealed\":[0]"), {"yes", backdated + " unsealed", "none"}},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.ledger), c.expected) << c.what;
}

// The "seq" after a tip: its own plus one when it is a whole number 0 or more, else the
// count of the ledger's lines.
TEST_F(TipAppend, TheNextSeqFollowsTheTipOrCountsLines) {
  const std::string first = first_line();
  auto with_seq = [&](const std::string& seq) {
    return first + first + "{\"chain\":\"" + chain_of_letter('d') + "\",\"seq\":" + seq + "}\n";
  };
  struct Case {
    const char* seq;
    const char* next;
  };
  const std::vector<Case> cases = {
      {"0", "1"},
      {"41", "42"},
      {"-1", "3"},
      {"3.0", "3"},
      {"1e2", "3"},
      {"\"5\"", "3"},
      {"null", "3"},
      {"true", "3"},
      {"[5]", "3"},
      {"{}", "3"},
      {"9223372036854775806", "9223372036854775807"},
  };
  for (const Case& c : cases) {
    const std::string got = run(with_seq(c.seq), [&] {
      store().write("n.md", "x");
      return rows().back()["seq"].dump();
    });
    EXPECT_EQ(got, c.next) << c.seq;
  }
}

// The tip as a value: the line itself when it is in the fixed form, else the text form of
// what the JSON reader found, at any depth.
TEST(TipValue, KeepsTheRowAsFoundAndOnlyFlattensWhatTheTextFormCannotHold) {
  const std::string fixed = "{\"chain\":\"c\",\"seq\":1}";
  const RowValue plain = tip_value(fixed);
  EXPECT_TRUE(plain.fixed());
  EXPECT_EQ(plain.text(), fixed);

  const RowValue spaced = tip_value("{ \"seq\" : 1, \"chain\" : \"c\" }");
  EXPECT_FALSE(spaced.fixed());
  EXPECT_EQ(spaced.text(), fixed);

  for (int depth : {63, 64, 65, 100, 256}) {
    const std::string line = "{\"chain\":\"c\",\"x\":" + nest_in_member(depth) + "}";
    const RowValue row = tip_value(line);
    EXPECT_FALSE(row.placeholder()) << depth;
    EXPECT_EQ(row.json(), Json::parse(line)) << depth;
  }

  // Past what the text form holds, every list and object member becomes a shallow one of
  // the same type, empty exactly when it was; text, numbers and marks stay as they were.
  const std::string deep = "{\"chain\":\"c\",\"deep\":" + nest_in_member(300) + ",\"empty\":[],\"none\":{},\"n\":1.5," +
                           "\"obj\":{\"a\":" + nest_in_member(5) + "},\"unsealed\":true}";
  const Json expected = {
      {"chain", "c"}, {"deep", Json::array({nullptr})},       {"empty", Json::array()}, {"none", Json::object()},
      {"n", 1.5},     {"obj", Json::object({{"", nullptr}})}, {"unsealed", true}};
  EXPECT_EQ(tip_value(deep).json(), expected);

  for (const std::string bad : {"[1]", "{broken}", "{\"a\":1e999}", "\"text\"", "{\"a\":\"\\ud800\"}"}) {
    EXPECT_FALSE(read_row_at_any_depth(bad)) << bad;
    EXPECT_THROW(tip_value(bad), Refused) << bad;
  }
}

}  // namespace
}  // namespace seal::testing
