// Every fixed JSON layout against the bytes python3's json.dumps writes (text_vectors.py).
#include "desktop/pelorin_desktop/text/json_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "text_vectors.h"

namespace desktop::testing {
namespace {

// Layouts are looked up here by the name each test vector gives, and each vector's source is
// parsed with the order-keeping reader, so a sorted layout has to do its own sorting. The
// remaining tests use values built in code to check escapes, refusals and float spelling.
const std::map<std::string, JsonLayout>& layouts() {
  static const std::map<std::string, JsonLayout> all{
      {"SORTED_LINE", SORTED_LINE},
      {"ORDERED_LINE", ORDERED_LINE},
      {"ORDERED_LINE_RAW", ORDERED_LINE_RAW},
      {"INDENTED_RAW", INDENTED_RAW},
      {"INDENTED_ESCAPED", INDENTED_ESCAPED},
      {"INDENTED_SORTED_RAW", INDENTED_SORTED_RAW},
      {"INDENTED_SORTED_ESCAPED", INDENTED_SORTED_ESCAPED},
      {"COMPACT_SORTED", COMPACT_SORTED},
      {"COMPACT_ESCAPED", COMPACT_ESCAPED},
  };
  return all;
}

TEST(JsonLayout, EveryLayoutWritesTheBytesPythonWrites) {
  const nlohmann::json& cases = text_vectors().at("json");
  // With an empty list the loop would pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string source = c.at("source");
    const std::string layout = c.at("layout");
    const nlohmann::ordered_json value = strict_json_ordered(source);
    // at() throws on a name the map lacks, so a layout used in the vectors needs an entry in
    // layouts().
    EXPECT_EQ(dump_json(value, layouts().at(layout)), c.at("expected").get<std::string>())
        << layout << " of " << source;
  }
}

TEST(JsonLayout, SortedLayoutsSortAPlainObjectAlike) {
  // A value built in code (keys kept sorted by the plain type) writes as the parsed one does.
  nlohmann::json value{{"b", 2}, {"a", nlohmann::json::array({1.0, "\xc3\xa9"})}};
  EXPECT_EQ(dump_json(value, SORTED_LINE), "{\"a\": [1.0, \"\\u00e9\"], \"b\": 2}");
  EXPECT_EQ(dump_json(value, COMPACT_SORTED), "{\"a\":[1.0,\"\\u00e9\"],\"b\":2}");
}

TEST(JsonLayout, RefusesTextThatIsNotUtf8AndNumbersThatAreNotFinite) {
  EXPECT_THROW(dump_json(nlohmann::json("a\xff"), ORDERED_LINE_RAW), Error);
  EXPECT_THROW(dump_json(nlohmann::json("\xed\xa0\x80"), ORDERED_LINE), Error);  // a surrogate
  EXPECT_THROW(dump_json(nlohmann::json(std::nan("")), ORDERED_LINE), std::logic_error);
}

TEST(JsonLayout, FloatsAsPythonReprWritesThem) {
  // The cases stand on both sides of each switch to an exponent: 1e15 is written out in full and
  // 1e16 is not, 0.0001 stays decimal and 1e-05 does not. A one-digit exponent is padded to two,
  // and negative zero keeps its sign.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},          {1e3, "1000.0"},      {1e16, "1e+16"},    {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},    {1e-05, "1e-05"},     {-0.0, "-0.0"},     {0.1, "0.1"},
      {1.5e300, "1.5e+300"}, {123.456, "123.456"}, {5e-324, "5e-324"}, {-2.5, "-2.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(python_float_text(value), text) << value;
}

}  // namespace
}  // namespace desktop::testing
