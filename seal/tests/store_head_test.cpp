/*
 * Works out a ledger's head in two ways and requires both to agree: store_head on the store, and a
 * plain reading that walks the lines, parses the tip as JSON and hands both to head_after. Each
 * way runs inside outcome, which turns a head or an exception into one string, so refusals are
 * compared as strictly as heads. The test takes rows the store wrote, alters the last one, and
 * writes each resulting ledger straight over the store's file.
 */
#include "seal/evidence/store_head.h"

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/text_form.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

class StoreHead : public StoreTest {
 protected:
  // The head as a reader of every line and of the tip as JSON works it out.
  Json head_read_through() {
    std::int64_t n = 0;
    for_each_line(store().ledger(), [&](std::int64_t i, std::string_view) {
      // The last index plus one is the count: rows 0 and 1 leave n at 2, and a ledger with no
      // lines leaves it at 0.
      n = i + 1;
      return true;
    });
    std::optional<Row> last;
    if (n > 0)
      if (const std::optional<RowValue> tip = store().tip()) last = tip->json();
    return head_after(n, last);
  }
  template <class F>
  static std::string outcome(F&& f) {
    // The prefix keeps a refusal from ever equalling a dumped head.
    try {
      return f().dump();
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  }
};

TEST_F(StoreHead, CountsLinesAndReadsTheLastRowAsAReaderOfEveryLineDoes) {
  EXPECT_EQ(store_head(store()), make_head(0, ZERO_CHAIN));  // no ledger yet
  store().write("a.md", "one");
  store().write("b.md", "two");
  const std::vector<Row> written = rows();
  const std::string first = row_texts(written[0]).first + "\n";
  // Takes the row by value and gives the copy a chain that fits its changed fields, so the case
  // tests the change and not a broken chain.
  auto with_chain = [](Row row) {
    row["chain"] = chain_of(row);
    return row;
  };
  auto text = [](const Row& row) { return row_texts(row).first; };
  Row escaped = written[1];
  escaped["prev"] = "quote \" and back\\slash";
  Row wrong_chain = written[1];
  wrong_chain["chain"] = std::string(32, '0');
  Row no_prev = written[1];
  no_prev.erase("prev");
  std::string spaced = text(written[1]);
  // A space after the first comma leaves the same JSON value in different bytes.
  spaced.insert(spaced.find(',') + 1, " ");
  Row fraction = written[1];
  fraction["a"] = 1.5;
  Row deep = written[1];
  Json nested = Json::array();
  // 200 wraps around one empty array make 201 levels.
  for (int i = 0; i < 200; ++i) nested = Json::array({nested});
  deep["x"] = nested;

  struct Case {
    const char* what;
    std::string ledger;
    std::string expected;  // the outcome itself, or empty to ask only that both readings agree
  };
  const std::vector<Case> cases = {
      {"rows as the store wrote them", first + text(written[1]) + "\n", ""},
      {"a last line without its LF", first + text(written[1]), ""},
      {"CR LF line endings", first + text(written[1]) + "\r\n", ""},
      {"an empty line after the last row", first + text(written[1]) + "\n\n", ""},
      {"a row whose prev holds escapes", first + text(with_chain(escaped)) + "\n", ""},
      {"a last line not in the fixed form", first + spaced + "\n", ""},
      {"a cut-off last line", first + "{\"a\"", "refused: the ledger tip is not a valid row, run verify"},
      {"nothing but line endings", "\n\r\n", "refused: the ledger tip is not a valid row, run verify"},
      {"a chain that is not the row's", first + text(wrong_chain) + "\n",
       "refused: row.chain: row 1's chain is not the first 32 characters of its own digest"},
      {"a row without prev", first + text(no_prev) + "\n",
       "refused: row.prev: is not text, so the row has no chain digest"},
      {"a number with a fraction", first + text(with_chain(fraction)) + "\n", ""},
      {"a value nested deeper than the store writes", first + text(with_chain(deep)) + "\n", ""},
      {"a number past any double", first + "{\"a\":1e999}\n", "refused: the ledger tip is not a valid row, run verify"},
      // A real row, judged as one: it has no prev.
      {"a row whose only field is named \"_unreadable\"", first + "{\"_unreadable\":\"x\"}\n",
       "refused: row.prev: is not text, so the row has no chain digest"},
  };
  for (const Case& c : cases) {
    // The same store object reads each case, so every ledger replaces one it has already read.
    write_text(store_root() / "ledger.jsonl", c.ledger);
    const std::string got = outcome([&] { return store_head(store()); });
    EXPECT_EQ(got, outcome([&] { return head_read_through(); })) << c.what;
    // Agreement alone would also pass if both readings failed in the same wrong way; the stated
    // text rules that out.
    if (!c.expected.empty()) {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
  // The head over rows the store wrote names the last row's digest.
  write_text(store_root() / "ledger.jsonl", first + text(written[1]) + "\n");
  const Json head = store_head(store());
  EXPECT_EQ(head["n"], 2);
  // The row holds only the first 32 characters of its digest, the head a longer one, so just the
  // beginning is compared.
  EXPECT_EQ(head["chain"].get<std::string>().substr(0, 32), written[1]["chain"]);
}

}  // namespace
}  // namespace seal::testing
