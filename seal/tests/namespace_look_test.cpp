// The look for a row carrying "namespace": one search over the bytes, lines parsed only where
// the key's text stands, from a line boundary on.
#include "seal/store/namespace_look.h"

#include <gtest/gtest.h>

#include <fstream>

#include "scratch_folder.h"

namespace seal {
namespace {

class NamespaceLookTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& bytes) {
    const auto path = scratch_.path() / "ledger.jsonl";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testing::ScratchFolder scratch_;
};

// Rows long enough that a few thousand of them pass the 1 MiB pieces the look reads.
std::string filler(int rows) {
  std::string out;
  for (int i = 0; i < rows; ++i)
    out += R"({"path":"notes-on-a-namespace-of-their-own.md","reason":")" + std::string(400, 'x') + R"(","seq":)" +
           std::to_string(i) + "}\n";
  return out;
}

TEST_F(NamespaceLookTest, FindsOnlyARowThatCarriesTheKey) {
  struct Case {
    std::string bytes;
    bool found;
  };
  const Case cases[] = {
      {"", false},
      {filler(3000), false},
      {filler(3000) + R"({"namespace":"acme","seq":3000})"
                      "\n",
       true},                                                       // past the first piece
      {filler(3000) + R"({"namespace":"acme","seq":3000})", true},  // a cut-off last line
      {R"({"reason":"the \"namespace\" is not sealed"})"
       "\n",
       false},  // the text inside a value
      {R"({"namespace":"acme",)"
       "\n",
       false},  // not a row
      {R"({"a":1})"
       "\n"
       R"({"namespace":7})"
       "\n",
       true},  // a bad one still says something
      {R"({"x":{"namespace":"acme"}})"
       "\n",
       false},  // nested, not the row's own
  };
  for (const Case& c : cases) {
    const NamespaceLook look = look_for_namespace_row(write(c.bytes), 0);
    EXPECT_EQ(look.found, c.found) << c.bytes.substr(c.bytes.size() > 80 ? c.bytes.size() - 80 : 0);
    EXPECT_FALSE(look.short_file);
  }
}

TEST_F(NamespaceLookTest, StartsWhereItIsToldAndSaysHowFarItRead) {
  const std::string before = R"({"namespace":"acme"})"
                             "\n";
  const std::string after = filler(3000);
  const auto path = write(before + after + R"({"cut":)");
  EXPECT_TRUE(look_for_namespace_row(path, 0).found);
  const NamespaceLook look = look_for_namespace_row(path, static_cast<std::int64_t>(before.size()));
  EXPECT_FALSE(look.found);
  EXPECT_EQ(look.lines_end, static_cast<std::int64_t>(before.size() + after.size()));
  EXPECT_TRUE(look_for_namespace_row(path, 1 << 30).short_file);
  EXPECT_FALSE(look_for_namespace_row(scratch_.path() / "none.jsonl", 0).found);
}

}  // namespace
}  // namespace seal
