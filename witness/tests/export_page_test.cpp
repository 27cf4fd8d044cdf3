/*
 * Draws pages with render_page and compares them, whole or in part, with HTML spelled out here.
 * Rows come from the shared log vectors by label, index_of wraps them and an optional fold into an
 * index, and the full logs go in beside it, keyed by namespace. Two tests compare the page byte
 * for byte; the later ones look for single cells, for escaped text, and for inputs that yield no
 * page. The result is an optional, so tests that search a page first assert that there is one.
 */
#include "witness/lib/exports/export_page.h"

#include <gtest/gtest.h>

#include "witness/lib/core/json_read.h"
#include "witness/tests/log_vectors.h"

namespace witness::exports {
namespace {

using witness::testing::log_vector;

// The text stops right after the Service heading, so an expected page must go on with the key_id
// line. Any changed byte in the writer's fixed wording fails both exact comparisons.
const std::string kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">\n"
    "<title>Witness record</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Witness record</h1>\n"
    "<p>This folder is a public copy of what this witness has stored. Each namespace holds the signed pins one pinner "
    "sent, in the order they arrived, each row chained to the row before it. Once a day the witness folds every row "
    "received that day into one digest and signs it with its own key.</p>\n"
    "<h2>Service</h2>\n";
const std::string kEnd =
    "<p>Anyone can check this copy with the witness tools: <code>verify-export &lt;folder&gt;</code></p>\n"
    "</body>\n"
    "</html>\n";
const std::string kKeyId = "39f713d0a644253f04529421b9f51b9b08979d08295959c4f3990ee617f5139f";

Json row(const std::string& label) { return read_json(log_vector(label)); }

// Without a fold the latest_fold member is left out altogether, not set to null; the empty-page
// test covers the null form by setting it afterwards.
Json index_of(JsonObject namespaces, std::optional<Json> latest_fold = std::nullopt) {
  Json index =
      JsonObject{{"key_id", kKeyId}, {"kind", "witness_export"}, {"namespaces", std::move(namespaces)}, {"v", 2}};
  if (latest_fold) index["latest_fold"] = *latest_fold;
  return index;
}

// Both "none yet" sentences must appear when there is no fold and no namespace. The 19 newlines
// are 11 from kHead, 1 for the key_id, 2 each for the fold and namespace sections, and 3 from
// kEnd.
TEST(ExportPage, EmptyExportIsExactlyTheFixedLines) {
  const std::string expected = kHead + "<p>Witness key_id: <code>" + kKeyId + "</code></p>\n" +
                               "<h2>Latest daily fold</h2>\n<p>No day has been folded yet.</p>\n" +
                               "<h2>Namespaces</h2>\n<p>No namespace has been pinned yet.</p>\n" + kEnd;
  const auto page = render_page(index_of({}), {});
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, expected);
  EXPECT_EQ(std::count(page->begin(), page->end(), '\n'), 19);
  // A latest_fold given as null draws the same page.
  Json null_fold = index_of({});
  null_fold["latest_fold"] = nullptr;
  EXPECT_EQ(render_page(null_fold, {}), page);
}

TEST(ExportPage, FoldAndNamespaceLines) {
  const Json fold = row("fold");
  const Json alpha = row("alpha"), r1 = row("row1"), r2 = row("row2"), r3 = row("row3");
  // "old" holds older pins only: its newest has a null fold, so the one before it is shown.
  const NamespaceRows logs = {{"pelorin-test", {r1, r2, r3}}, {"alpha", {alpha}}, {"old", {r2, r1}}};
  // The index is given out of order, yet the table comes out by name: alpha, old, pelorin-test.
  // The Rows cell is the newest row's seq, not the length of the log: "old" has two rows here but
  // shows 1, because r1 ends it. For pelorin-test the fold cell reads "none" although its log
  // holds r2, whose fold "old" does show, so a fold from an older kind of pin is not carried over
  // to a newer pin.
  const auto page = render_page(index_of({{"pelorin-test", r3}, {"old", r1}, {"alpha", alpha}}, fold), logs);
  ASSERT_TRUE(page);
  const std::string expected =
      kHead + "<p>Witness key_id: <code>" + kKeyId + "</code></p>\n" + "<h2>Latest daily fold</h2>\n" +
      "<p>Day <code>2026-01-02</code>: 4 rows in 2 namespaces. Digest <code>" + fold.find("digest")->as_string() +
      "</code>, chain <code>" + fold.find("chain")->as_string() + "</code>.</p>\n" + "<h2>Namespaces</h2>\n" +
      "<table>\n"
      "<thead><tr><th>Namespace</th><th>Rows</th><th>Latest tip</th><th>Latest fold</th><th>Received</th><th>Row "
      "chain</th></tr></thead>\n"
      "<tbody>\n"
      "<tr><td>alpha</td><td>1</td><td>1 <code>3434343434343434343434343434343434343434343434343434343434343434"
      "</code></td><td>root at n <code>1</code> "
      "<code>5656565656565656565656565656565656565656565656565656565656565656</code></td>"
      "<td><code>2026-01-02T05:00:01Z</code></td><td><code>" +
      alpha.find("chain")->as_string() +
      "</code></td></tr>\n"
      "<tr><td>old</td><td>1</td><td>5 <code>abababababababababababababababab</code></td><td><code>2026-01-01</code> "
      "<code>efefefefefefefefefefefefefefefefefefefefefefefefefefefefefefefef</code></td>"
      "<td><code>2026-01-02T03:04:09Z</code></td><td><code>" +
      r1.find("chain")->as_string() +
      "</code></td></tr>\n"
      "<tr><td>pelorin-test</td><td>3</td><td>7 "
      "<code>1212121212121212121212121212121212121212121212121212121212121212</code>"
      "</td><td>none</td><td><code>2026-01-02T04:00:00Z</code></td><td><code>" +
      r3.find("chain")->as_string() +
      "</code></td></tr>\n"
      "</tbody>\n"
      "</table>\n" +
      kEnd;
  EXPECT_EQ(*page, expected);
}

TEST(ExportPage, AnEarlierContractRootIsShown) {
  const Json alpha = row("alpha");
  Json later = alpha;
  // The second row is a copy of the first with a new seq and without its root pair, so the "root
  // at n 1" found below can only have come from the earlier row in the log, not from the index.
  later["seq"] = 2;
  later["pin"].as_object().erase("root");
  later["pin"].as_object().erase("root_n");
  const auto page = render_page(index_of({{"alpha", later}}), {{"alpha", {alpha, later}}});
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<td>root at n <code>1</code> <code>5656"), std::string::npos);
}

TEST(ExportPage, EveryOutsideValueIsEscaped) {
  // Holds all five characters that html_escape replaces. The final x makes the raw quote
  // searchable: the page's own policy line has quotes around none, so a search for a bare quote
  // would match there, while 'x would match only unescaped input.
  const std::string hostile = "<script>&\"'x";
  const std::string escaped = "&lt;script&gt;&amp;&quot;&#x27;x";
  Json r = row("row3");
  r["received_at"] = hostile;
  r["chain"] = hostile;
  r["seq"] = hostile;
  r["pin"]["head"]["chain"] = hostile;
  // The hostile name is used as the key in both the index and the logs, since a namespace without
  // its log would give no page at all. Counts are set to strings as well, so number cells must be
  // escaped too.
  Json index = index_of(
      {{hostile, r}},
      JsonObject{
          {"day", hostile}, {"rows", hostile}, {"namespaces", hostile}, {"digest", hostile}, {"chain", hostile}});
  index["key_id"] = hostile;
  const auto page = render_page(index, {{hostile, {r}}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("<script>"), std::string::npos);
  EXPECT_EQ(page->find("'x"), std::string::npos);
  EXPECT_NE(page->find("<p>Witness key_id: <code>" + escaped + "</code></p>"), std::string::npos);
  EXPECT_NE(page->find("<p>Day <code>" + escaped + "</code>: " + escaped + " rows in " + escaped + " namespaces."),
            std::string::npos);
  EXPECT_NE(page->find("<tr><td>" + escaped + "</td><td>" + escaped + "</td><td>7 <code>" + escaped +
                       "</code></td><td>none</td><td><code>" + escaped + "</code></td><td><code>" + escaped +
                       "</code></td></tr>"),
            std::string::npos);
  // The line's fixed parts are never escaped.
  EXPECT_NE(page->find("content=\"default-src 'none'\""), std::string::npos);
  // The ampersands that the escapes bring in are not escaped a second time, and a slash passes
  // through unchanged.
  EXPECT_EQ(html_escape("a&b<c>d\"e'f/g"), "a&amp;b&lt;c&gt;d&quot;e&#x27;f/g");
}

TEST(ExportPage, MissingValuesLeaveThePageUnmade) {
  const Json r3 = row("row3");
  // Each case lacks one needed thing: the log of an indexed namespace, the key_id, the fold's
  // members other than day, or the row's pin. No partial page is returned.
  EXPECT_FALSE(render_page(index_of({{"pelorin-test", r3}}), {}));
  Json no_key = index_of({});
  no_key.as_object().erase("key_id");
  EXPECT_FALSE(render_page(no_key, {}));
  EXPECT_FALSE(render_page(index_of({}, JsonObject{{"day", "2026-01-02"}}), {}));
  Json no_pin = r3;
  no_pin.as_object().erase("pin");
  EXPECT_FALSE(render_page(index_of({{"pelorin-test", no_pin}}), {{"pelorin-test", {no_pin}}}));
}

}  // namespace
}  // namespace witness::exports
