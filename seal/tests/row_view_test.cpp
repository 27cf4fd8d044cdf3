// The one-pass reader of the store text form: what it accepts reads exactly as the general
// reader reads it, and a line that is almost in the fixed form goes to the general reader,
// which keeps judging it as before.
#include "seal/ledger/row_view.h"

#include <gtest/gtest.h>

#include <string>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"

namespace seal {
namespace {

// A fixed-form row with the store's fields, a field it does not know, text that needs
// escapes and raw non-ASCII; the chain is the second vector of the text form's known answers.
const std::string KNOWN = from_hex(
    "7b22636861696e223a223261366531636432353730663139316666343563323236653636323566633666222c226b696e"
    "64223a227061757365222c2270726576223a223531393234636638333661376335613831313161353833616137333435"
    "316139222c22726561736f6e223a226c696e655c6e666565645c74746162205c2271756f74655c22206261636b5c5c73"
    "6c617368205c753030316620756e6974207f2064656c205c753030316220657363205c625c665c72222c22736571223a"
    "312c227473223a22323032362d31302d31375430393a30303a30312e3030303030305a227d");

TEST(RowView, ReadsTheFixedFormInOnePassAsTheGeneralReaderDoes) {
  const std::optional<RowView> view = read_fixed_row(KNOWN);
  ASSERT_TRUE(view.has_value());
  const LineRead slow = parse_line_body(KNOWN);
  ASSERT_TRUE(slow.fixed);
  EXPECT_EQ(view->kind(), RowKind::pause);
  EXPECT_EQ(view->members(), slow.row.size());
  EXPECT_EQ(view->text_without_chain(), *slow.text_without_chain);
  EXPECT_EQ((*view)[Field::reason].text(), slow.row["reason"].get<std::string>());
  EXPECT_EQ((*view)[Field::seq].as_int64(), 1);
  EXPECT_FALSE(view->has(Field::path));
  EXPECT_EQ(chain_from((*view)[Field::prev].text(), view->text_without_chain()), "2a6e1cd2570f191ff45c226e6625fc6f");
}

TEST(RowView, TheChainMemberIsCutOutWhereverItStands) {
  struct Case {
    const char* line;
    const char* without;
  };
  const Case cases[] = {
      {R"({"a":1,"chain":"x","z":2})", R"({"a":1,"z":2})"},
      {R"({"chain":"x","z":2})", R"({"z":2})"},
      {R"({"a":1,"chain":"x"})", R"({"a":1})"},
      {R"({"chain":"x"})", R"({})"},
      {R"({"a":{"chain":"inner"},"b":2})", R"({"a":{"chain":"inner"},"b":2})"},
      {R"({})", R"({})"},
  };
  for (const Case& c : cases) {
    const std::optional<RowView> view = read_fixed_row(c.line);
    ASSERT_TRUE(view.has_value()) << c.line;
    EXPECT_EQ(view->text_without_chain(), c.without) << c.line;
    EXPECT_EQ(view->text_without_chain(), *parse_line_body(c.line).text_without_chain) << c.line;
  }
}

TEST(RowView, KindsAreDecidedOnce) {
  struct Case {
    const char* line;
    RowKind kind;
  };
  const Case cases[] = {
      {R"({"path":"a.md"})", RowKind::write},
      {R"({"kind":"write","path":"a.md"})", RowKind::write},
      {R"({"kind":"correction"})", RowKind::correction},
      {R"({"kind":"heartbeat"})", RowKind::heartbeat},
      {R"({"kind":"removed"})", RowKind::removed},
      {R"({"kind":"Pause"})", RowKind::other},
      {R"({"kind":1})", RowKind::other},
      {R"({"kind":null})", RowKind::other},
      {R"({"kind":"pause\n"})", RowKind::other},
  };
  for (const Case& c : cases) {
    const std::optional<RowView> view = read_fixed_row(c.line);
    ASSERT_TRUE(view.has_value()) << c.line;
    EXPECT_EQ(view->kind(), c.kind) << c.line;
  }
}

// Lines that are almost in the fixed form: the fast reader hands every one to the general
// reader, which reads them exactly as before (a row not in the fixed form, or not a row).
TEST(RowView, LinesAlmostInTheFixedFormGoToTheGeneralReader) {
  struct Case {
    std::string line;
    bool readable;  // the general reader still reads a row
    bool fixed;     // and still calls it fixed (a fraction the JSON library prints alike)
  };
  const Case cases[] = {
      {R"({"a":1, "b":2})", true, false},                  // a space after a comma
      {R"({"a":1,"b" :2})", true, false},                  // a space before a colon
      {R"( {"a":1})", true, false},                        // white space before the object
      {R"({"b":1,"a":2})", true, false},                   // keys out of order
      {R"({"a":1.0})", true, true},                        // a fraction: the general reader decides
      {R"({"a":1.5})", true, true},                        //
      {R"({"a":1e3})", true, false},                       // an exponent
      {R"({"a":-0})", true, false},                        // a negative zero
      {R"({"a":01})", false, false},                       // a leading zero is not JSON
      {R"({"a":"x\/y"})", true, false},                    // an escaped solidus
      {R"({"a":"\u00e9"})", true, false},                  // an escaped non-ASCII character
      {R"({"a":"\u001F"})", true, false},                  // upper-case hex
      {R"({"a":"\u000a"})", true, false},                  // an escape with a short form
      {R"({"a":"\u0041"})", true, false},                  // an escape for a plain character
      {R"({"a":1,"a":2})", true, false},                   // a key given twice
      {"{\"a\":\"\xff\"}", false, false},                  // not UTF-8
      {"{\"a\":\"\xc3\xa9\xed\xa0\x80\"}", false, false},  // an encoded surrogate
      {R"({"a":"\ud800"})", false, false},                 // a lone surrogate escape
      {R"({"a":18446744073709551616})", true, false},      // past 64 bits
      {R"({"a":-9223372036854775809})", true, false},      // below 64 signed bits
      {R"({"a":"x"}x)", false, false},                     // bytes after the object
      {"{\"a\":1}\r", true, true},                         // a CR before the LF (flagged by its reader)
      {R"({"\u0061":1})", true, false},                    // an escaped key
      {R"({"a":True})", false, false},                     // not a literal
      {R"([1,2])", false, false},                          // not an object
      {"", false, false},                                  // an empty line
      {"{\"a\":\"tab\there\"}", false, false},             // a raw control character
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read_fixed_row(c.line).has_value()) << c.line;
    const LineRead slow = parse_line_body(c.line);
    EXPECT_EQ(!slow.placeholder(), c.readable) << c.line;
    if (c.readable) {
      EXPECT_EQ(slow.fixed, c.fixed) << c.line;
      // And every row the general reader gives reads back as a view of its own text form.
      const OwnedRow owned(slow.row);
      EXPECT_EQ(owned.view().text_without_chain(), *slow.text_without_chain) << c.line;
    }
  }
  // Numbers at the edges of 64 bits are whole numbers in the fixed form.
  for (const char* edge : {R"({"a":18446744073709551615})", R"({"a":-9223372036854775808})", R"({"a":0})"}) {
    EXPECT_TRUE(read_fixed_row(edge).has_value()) << edge;
    EXPECT_TRUE(parse_line_body(edge).fixed) << edge;
  }
}

TEST(RowView, FieldsAnswerAsTheirJsonValues) {
  const std::string line =
      R"({"a":[1,{"b":null}],"backdated":true,"reason":"tab\there \"q\" \\ \u0001","seq":-3,"size":0,"unsealed":false})";
  const std::optional<RowView> view = read_fixed_row(line);
  ASSERT_TRUE(view.has_value());
  const Json row = Json::parse(line);
  EXPECT_EQ((*view)[Field::reason].text(), row["reason"].get<std::string>());
  EXPECT_TRUE((*view)[Field::reason].text_is(row["reason"].get<std::string>()));
  EXPECT_FALSE((*view)[Field::reason].plain_text());
  EXPECT_EQ((*view)[Field::seq].as_int64(), -3);
  EXPECT_TRUE((*view)[Field::backdated].is_true());
  EXPECT_FALSE((*view)[Field::unsealed].truthy());
  EXPECT_FALSE((*view)[Field::size].truthy());
  EXPECT_FALSE((*view)[Field::path].present());
  EXPECT_EQ(view->members(), 6u);
  EXPECT_EQ(view->json(), row);
}

// A field's value as found is the JSON library's own, down to its number type (unsigned unless
// negative) and the way it prints, on the short road and the long one alike.
TEST(RowView, AFieldAsFoundIsTheJsonLibrarysValue) {
  for (const char* value : {"0", "17", "-3", "999999999999999999", "-999999999999999999", "9999999999999999999",
                            "18446744073709551615", "-9223372036854775808", "\"plain text\"", "\"tab\\there\"", "\"\"",
                            "true", "false", "null", "[1,2]", "{\"a\":1}"}) {
    const std::string line = std::string(R"({"seq":)") + value + "}";
    const std::optional<RowView> view = read_fixed_row(line);
    ASSERT_TRUE(view.has_value()) << line;
    const Json found = (*view)[Field::seq].json();
    const Json expected = Json::parse(line)["seq"];
    EXPECT_EQ(found.type(), expected.type()) << value;
    EXPECT_EQ(found.is_number_unsigned(), expected.is_number_unsigned()) << value;
    EXPECT_EQ(found.dump(), expected.dump()) << value;
    EXPECT_EQ(found, expected) << value;
  }
}

TEST(RowView, AnUnreadableLineIsToldApartByHowItReadNotByItsKeys) {
  const LineRead slow = parse_line_body("not json");
  ASSERT_TRUE(slow.placeholder());
  EXPECT_EQ(slow.unreadable->text, "not json");
  const OwnedRow owned(slow.row);  // its stand-in still reads as a view, for its leaf
  const OwnedRow copy(owned);      // a copy points into its own text
  EXPECT_EQ(copy.view().text().data(), copy.text().data());
  EXPECT_EQ(copy.view().json()["_unreadable"], "not json");

  // A line that is an object carrying a field of that name is a row like any other.
  for (const char* line : {R"({"_unreadable":"x"})", R"({"_unreadable":"x","prev":"p"})"}) {
    EXPECT_FALSE(parse_line_body(line).placeholder()) << line;
    ASSERT_TRUE(read_fixed_row(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace seal
