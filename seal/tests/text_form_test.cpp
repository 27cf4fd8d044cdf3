// Known answers for the store text form and the chain, computed by gen_text_form_vectors.py
// with python3's json and hashlib.
#include "seal/ledger/text_form.h"

#include <gtest/gtest.h>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"

namespace seal {
namespace {

struct FormVector {
  const char* text_hex;
  const char* chain;
};

const FormVector kVectors[] = {
    {"7b22636861696e223a223531393234636638333661376335613831313161353833616137333435316139222c226e616d"
     "657370616365223a2273746f7265222c226e616d6573706163655f6279223a22666f6c646572222c2270617468223a22"
     "6e6f74652e6d64222c2270726576223a2230303030303030303030303030303030303030303030303030303030303030"
     "30222c22736571223a302c22736861323536223a22326366323464626135666230613330653236653833623261633562"
     "39653239653162313631653563316661373432356537333034333336323933386239383234222c2273697a65223a352c"
     "227473223a22323032362d31302d31375430393a30303a30302e3030303030305a227d",
     "51924cf836a7c5a8111a583aa73451a9"},
    {"7b22636861696e223a223261366531636432353730663139316666343563323236653636323566633666222c226b696e"
     "64223a227061757365222c2270726576223a223531393234636638333661376335613831313161353833616137333435"
     "316139222c22726561736f6e223a226c696e655c6e666565645c74746162205c2271756f74655c22206261636b5c5c73"
     "6c617368205c753030316620756e6974207f2064656c205c753030316220657363205c625c665c72222c22736571223a"
     "312c227473223a22323032362d31302d31375430393a30303a30312e3030303030305a227d",
     "2a6e1cd2570f191ff45c226e6625fc6f"},
    {"7b225a6564223a5b312c2d322c747275652c66616c73652c6e756c6c2c7b2261223a2278222c2262223a317d5d2c2263"
     "6861696e223a223439646133376330643736343334626230346335376536336234643437386237222c22636f72726563"
     "7473223a6e756c6c2c226b696e64223a22636f7272656374696f6e222c2270617468223a22636166c3a92ff09f98802e"
     "6d64222c2270726576223a223261366531636432353730663139316666343563323236653636323566633666222c2272"
     "6561736f6e223a22c3a920e280a820f09f988020c285202f736c617368222c22736571223a322c22736861323536223a"
     "223030303030303030303030303030303030303030303030303030303030303030303030303030303030303030303030"
     "3030303030303030303030303030303030222c2273697a65223a302c227473223a22323032362d31302d31375430393a"
     "30303a30322e3030303030305a227d",
     "49da37c0d76434bb04c57e63b4d478b7"},
};

std::vector<Row> rows_like_the_generator() {
  std::vector<Row> rows(3);
  rows[0] = {{"ts", "2026-10-17T09:00:00.000000Z"},
             {"path", "note.md"},
             {"sha256", sha256_hex("hello")},
             {"size", 5},
             {"seq", 0},
             {"prev", GENESIS},
             {"namespace", "store"},
             {"namespace_by", "folder"}};
  rows[1] = {{"ts", "2026-10-17T09:00:01.000000Z"},
             {"kind", "pause"},
             {"seq", 1},
             {"reason", std::string("line\nfeed\ttab \"quote\" back\\slash \x1f unit \x7f del \x1b esc \b\f\r")}};
  rows[2] = {{"ts", "2026-10-17T09:00:02.000000Z"},
             {"kind", "correction"},
             {"path", "caf\u00e9/\U0001F600.md"},
             {"sha256", std::string(64, '0')},
             {"size", 0},
             {"reason", "\u00e9 \u2028 \U0001F600 \u0085 /slash"},
             {"corrects", nullptr},
             {"seq", 2},
             {"Zed", Json::array({1, -2, true, false, nullptr, Json{{"b", 1}, {"a", "x"}}})}};
  return rows;
}

std::string hex_of(const std::string& s) { return to_hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

TEST(TextForm, RowsMatchIndependentlyComputedBytesAndChains) {
  auto rows = rows_like_the_generator();
  std::string prev = GENESIS;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i]["prev"] = prev;
    rows[i]["chain"] = chain_of(rows[i]);
    EXPECT_EQ(rows[i]["chain"].get<std::string>(), kVectors[i].chain) << i;
    auto [whole, without] = row_texts(rows[i]);
    EXPECT_EQ(hex_of(whole), kVectors[i].text_hex) << i;
    EXPECT_EQ(whole, canonical(rows[i]));
    Row copy = rows[i];
    copy.erase("chain");
    EXPECT_EQ(without, canonical(copy));
    // Reading the bytes back gives the same row, in the fixed form.
    LineRead read = parse_line_body(whole + "\n");
    EXPECT_TRUE(read.fixed);
    EXPECT_EQ(read.row, rows[i]);
    EXPECT_EQ(read.text_without_chain, without);
    prev = rows[i]["chain"];
  }
}

TEST(TextForm, PlainWriteKeyOrderAndCapitalsFirst) {
  Row row = {{"ts", "t"}, {"size", 1}, {"sha256", "h"}, {"seq", 0}, {"prev", "p"}, {"path", "a"}, {"chain", "c"}};
  EXPECT_EQ(canonical(row), R"({"chain":"c","path":"a","prev":"p","seq":0,"sha256":"h","size":1,"ts":"t"})");
  EXPECT_EQ(canonical(Json{{"a", 1}, {"Z", 2}, {"\u00e9", 3}}), "{\"Z\":2,\"a\":1,\"\u00e9\":3}");
}

TEST(TextForm, RefusesTextWithoutUtf8Form) {
  for (std::string bad :
       {std::string("\xed\xa0\x80"), std::string("\xc0\xaf"), std::string("\xff"), std::string("a\xe2\x82")})
    EXPECT_THROW(canonical(Json(bad)), std::invalid_argument) << hex_of(bad);
  EXPECT_THROW(canonical(Json(std::nan(""))), std::invalid_argument);
}

TEST(LineReader, FixedFormFlagAndPlaceholders) {
  std::string row = R"({"chain":"c","prev":"p","ts":"t"})";
  EXPECT_TRUE(parse_line_body(row).fixed);
  EXPECT_TRUE(parse_line_body(row + "\r\n").fixed);  // the whole-file reader flags the CR
  EXPECT_FALSE(parse_line_body(R"({"ts":"t", "prev":"p"})").fixed);
  auto dup = parse_line_body(R"({"a":1,"a":2})");
  EXPECT_FALSE(dup.fixed);
  EXPECT_EQ(dup.row["a"], 2);
  EXPECT_FALSE(parse_line_body(R"({"a":"\u00e9"})").fixed);  // escaped where the form writes raw
  for (std::string not_row : {std::string("[1,2]"), std::string("5"), std::string("null"), std::string(""),
                              std::string("{\"a\":\"\\ud800\"}"), std::string("{\"a\":\"\xff\"}"), std::string("{nope"),
                              std::string(200, '[') + std::string(200, ']')}) {
    auto read = parse_line_body(not_row);
    EXPECT_TRUE(read.placeholder()) << not_row;
    EXPECT_TRUE(read.fixed);
    EXPECT_TRUE(read.row["_unreadable"].is_string());
  }
  EXPECT_EQ(parse_line_body("{\"a\":\"\xff\"}").row["_unreadable"], "{\"a\":\"\xef\xbf\xbd\"}");
}

TEST(Chain, NeedsPrevAsTextAndLeavesItsOwnChainOut) {
  EXPECT_THROW(chain_of(Json{{"ts", "t"}}), std::invalid_argument);
  EXPECT_THROW(chain_of(Json{{"prev", 1}}), std::invalid_argument);
  Row a = {{"prev", GENESIS}, {"ts", "t"}};
  Row b = a;
  b["chain"] = "anything";
  EXPECT_EQ(chain_of(a), chain_of(b));
}

}  // namespace
}  // namespace seal
