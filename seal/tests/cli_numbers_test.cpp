// The two number readers every seal command shares: what reads as a whole number and as a
// decimal number, and the usage error for everything else.
#include <gtest/gtest.h>

#include "seal/cli/args.h"

namespace seal::testing {
namespace {

TEST(CliNumbers, WholeNumbersAreASignAndDigitsOnly) {
  const std::vector<std::pair<std::string, long long>> reads = {
      {"0", 0}, {"+7", 7}, {"-3", -3}, {"007", 7}, {"-0", 0}, {"9223372036854775807", 9223372036854775807LL},
  };
  for (const auto& [text, value] : reads) EXPECT_EQ(cli::whole_number("--k", text), value) << text;
  for (const std::string text :
       {"", "-", "+", " 5", "5 ", "1.0", "1e3", "0x10", "1_000", "--1", "five", "9223372036854775808"}) {
    try {
      cli::whole_number("--k", text);
      ADD_FAILURE() << "read: '" << text << "'";
    } catch (const cli::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), "argument --k: invalid int value: '" + text + "'");
    }
  }
  // Past 64 bits a whole number still reads as text, in its shortest decimal form.
  const cli::WholeText big = cli::whole_number_text("INDEX", "+00099999999999999999999");
  EXPECT_FALSE(big.value.has_value());
  EXPECT_FALSE(big.negative);
  EXPECT_EQ(big.decimal, "99999999999999999999");
  EXPECT_EQ(cli::whole_number_text("N", "-000").decimal, "0");
  EXPECT_EQ(cli::whole_number_text("N", "-0012").decimal, "-12");
}

TEST(CliNumbers, DecimalNumbersAreFiniteAndWrittenAsPeopleWriteThem) {
  const std::vector<std::pair<std::string, double>> reads = {
      {"1", 1},      {"-0.5", -0.5}, {".25", 0.25},    {"2.", 2},  {"+1.5", 1.5},
      {"2e3", 2000}, {"1E-2", 0.01}, {"0.001", 0.001}, {"-7", -7}, {"3600", 3600},
  };
  for (const auto& [text, value] : reads) EXPECT_DOUBLE_EQ(cli::decimal_number("--deadline", text), value) << text;
  // Forms a looser reader would take: spaces, hex, inf and nan (a nan maximum age would
  // compare false with every age, so it could never fail a check).
  for (const std::string text : {"",    ".",    "-",        "e3",    "1e",   "1e+",   " 1",  "1 ",    "nan", "NaN",
                                 "inf", "-inf", "infinity", "0x1p3", "0x10", "1e999", "--1", "1.2.3", "1,5", "soon"}) {
    try {
      cli::decimal_number("--deadline", text);
      ADD_FAILURE() << "read: '" << text << "'";
    } catch (const cli::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), "argument --deadline: invalid float value: '" + text + "'");
    }
  }
}

}  // namespace
}  // namespace seal::testing
