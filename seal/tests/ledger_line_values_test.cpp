// The store hands each ledger line out as a row value read through its views; the readers of
// those lines must answer exactly as they did over the row the JSON library read. Lines
// almost in the fixed form (a fraction, a number past 64 bits, a key given twice, escapes the
// form does not write, white space, keys out of order) go to the general reader, and every
// answer taken from the views is compared with the one taken from the JSON row.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "seal/contract/contract_error.h"
#include "seal/contract/ledger_head.h"
#include "seal/ledger/ledger_line.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/day_folds.h"
#include "seal/verify/row_facts.h"

namespace seal {
namespace {

const std::string PREV(32, '1');
const std::string SHA(64, 'a');
const char* TS = "2026-10-17T09:00:00.000000Z";

// The row's line in the fixed form, with the chain its fields give it.
std::string chained(Json row) {
  row["prev"] = PREV;
  row["chain"] = chain_of(row);
  return canonical(row);
}

// The head after a row, or the refusal it gives, as one comparable text.
std::string head_or_refusal(const std::function<Json()>& head) {
  try {
    return head().dump();
  } catch (const ContractError& e) {
    return "refused " + e.field() + ": " + e.reason();
  }
}

TEST(LedgerLineValues, EveryReaderAnswersAsOverTheJsonRow) {
  const std::string row = chained({{"path", "a.md"}, {"seq", 1}, {"sha256", SHA}, {"size", 3}, {"ts", TS}});
  const std::string prev_chain = R"("prev":")" + PREV + R"(")";
  auto replaced = [&](std::string from, const std::string& what, const std::string& with) {
    from.replace(from.find(what), what.size(), with);
    return from;
  };
  const std::vector<std::string> lines = {
      row,                                                                // the fixed form
      replaced(row, R"("size":3)", R"("size":3.0)"),                      // a fraction
      replaced(row, R"("size":3)", R"("size":18446744073709551616)"),     // past 64 bits
      replaced(row, R"("size":3)", R"("size":1,"size":3)"),               // a key given twice
      replaced(row, R"("size":3)", R"("size":"3")"),                      // a number as text
      replaced(row, R"("ts":"2026-)", R"("ts":"2026\u002d)"),             // an escape in the time
      replaced(row, R"("path":"a.md")", R"("path":"\u00e9.md")"),         // an escaped non-ASCII path
      replaced(row, R"(,"seq")", R"(, "seq")"),                           // white space
      replaced(row, R"("ts":"2026-10-17T09)", R"("ts":"2026-10-17 09)"),  // not a store time
      replaced(chained({{"kind", "removed"}, {"path", "a.md"}, {"ts", TS}}), R"("removed")", R"("remov\u0065d")"),
      chained({{"kind", "pause"}, {"reason", "r"}, {"ts", TS}, {"unsealed", 1.0}}),
      chained({{"kind", 7}, {"path", "a.md"}, {"ts", TS}}),
      chained({{"path", "a.md"}, {"ts", TS}, {"z", {{"chain", "inner"}}}}),
      R"({"chain":7,"prev":")" + PREV + R"(","ts":")" + TS + R"("})",          // a chain that is not text
      R"({"chain":"c\u0061","prev":")" + PREV + R"(","ts":")" + TS + R"("})",  // an escaped chain
      R"({"ts":")" + std::string(TS) + R"(",)" + prev_chain + "}",             // keys out of order, no chain
      R"({"prev":7,"ts":")" + std::string(TS) + R"("})",                       // a prev that is not text
      R"({"_unreadable":"text"})",                                             // a row, whatever its field
      row + "\r",                                                              // a CR before the LF
      R"({"ts":"x"})",  // short enough to live inside the string object
      "not a row",
      "{\"a\":\"\xff\"}",
  };
  for (const std::string& line : lines) {
    const LedgerLine value = LedgerLine::of(line);
    const LineRead read = parse_line_body(line);
    // A line handed over with its own bytes reads the same as one read from a view.
    const LedgerLine taken = LedgerLine::of(std::string(line));
    EXPECT_EQ(taken.readable(), value.readable()) << line;
    EXPECT_EQ(taken.json(), value.json()) << line;
    if (taken.row && value.row) {
      EXPECT_EQ(taken.row->text(), value.row->text()) << line;
      EXPECT_EQ(taken.row->view().text_without_chain(), value.row->view().text_without_chain()) << line;
    }
    ASSERT_EQ(value.readable(), !read.placeholder()) << line;
    if (!value.readable()) {
      EXPECT_EQ(value.unreadable->text, read.unreadable->text) << line;
      EXPECT_FALSE(value.row) << line;
      EXPECT_FALSE(day_of(value)) << line;
      EXPECT_FALSE(version_facts(value).readable) << line;
      continue;
    }
    const Json& json = read.row;
    const RowValue& row_value = *value.row;
    EXPECT_EQ(value.json(), json) << line;
    EXPECT_EQ(row_value.fixed(), read.fixed) << line;
    EXPECT_EQ(row_value.kind() == RowKind::other ? kind_of(json) : std::string(kind_word(row_value.kind())),
              kind_of(json))
        << line;
    EXPECT_EQ(row_value.view().note(), is_note_row(json)) << line;
    EXPECT_EQ(day_of(row_value), day_of(json)) << line;
    EXPECT_EQ(chain_in_digest(row_value), chain_in_digest(json)) << line;
    EXPECT_EQ(head_or_refusal([&] { return head_after(5, &row_value); }),
              head_or_refusal([&] { return head_after(5, std::optional<Json>(json)); }))
        << line;

    const VersionFacts facts = version_facts(value);
    EXPECT_TRUE(facts.readable) << line;
    EXPECT_EQ(facts.kind, kind_of(json)) << line;
    EXPECT_EQ(facts.path, json.contains("path") && json["path"].is_string()
                              ? std::optional<std::string>(json["path"].get<std::string>())
                              : std::nullopt)
        << line;
    EXPECT_EQ(facts.sha256, json.value("sha256", Json())) << line;
    EXPECT_EQ(facts.size, json.value("size", Json())) << line;
    EXPECT_EQ(facts.ts, json.contains("ts") && valid_ts(json["ts"])
                            ? std::optional<std::string>(json["ts"].get<std::string>())
                            : std::nullopt)
        << line;
  }
}

}  // namespace
}  // namespace seal
