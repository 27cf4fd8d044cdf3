// The problem object the door passes on: the row read from the sentence, the code classes,
// record problems before file problems, and duplicates dropped.
#include "mcp_door/seal_door/core/problems.h"

#include <gtest/gtest.h>

namespace door_testing {
namespace {

using door::DoorProblem;

TEST(DoorProblems, TheRowIsReadFromTheSentence) {
  struct Case {
    const char* sentence;
    std::optional<std::int64_t> row;
  };
  // The search goes on past a "row" that no number follows, so "a rows count, then row 3" gives 3,
  // and the first fit wins, so "row\t 7 then row 9" gives 7. An opening bracket must stand right
  // against the digits. Nothing is asked of the letter before, so "arrow 5" gives 5. Twenty digits
  // overflow 64 bits and give no row.
  for (const Case& c : {
           Case{"chain broken at row 12", 12},
           Case{"see row (12) here", 12},
           Case{"row(12)", 12},
           Case{"row\t 7 then row 9", 7},
           Case{"rows 4 and 7", std::nullopt},
           Case{"row 4 and row 7", 4},
           Case{"a rows count, then row 3", 3},
           Case{"arrow 5", 5},
           Case{"row ( 5)", std::nullopt},
           Case{"row x 5", std::nullopt},
           Case{"Row 5", std::nullopt},
           Case{"no number here", std::nullopt},
           Case{"row 99999999999999999999", std::nullopt},
       }) {
    EXPECT_EQ(door::row_named(c.sentence), c.row) << c.sentence;
  }
  // The 8 in the seal problem does not come through: the sentence says row 3, and that is the row
  // kept.
  const DoorProblem made = door::door_problem(seal::Problem{"row 3 is cut short", 8, "a.md", "ROW_FORM"});
  EXPECT_EQ(made, (DoorProblem{"ROW_FORM", 3, "a.md", "row 3 is cut short"}));
  EXPECT_EQ(door::problem_json(made).dump(),
            R"({"code":"ROW_FORM","row":3,"path":"a.md","text":"row 3 is cut short"})");
  // Absent members are written as null, so a reader finds the same four keys in the same order.
  EXPECT_EQ(door::problem_json(DoorProblem{std::nullopt, std::nullopt, std::nullopt, "x"}).dump(),
            R"({"code":null,"row":null,"path":null,"text":"x"})");
}

TEST(DoorProblems, ClassesOrderAndDuplicates) {
  EXPECT_TRUE(door::is_benign_code("UNSEALED_TIP"));
  EXPECT_TRUE(door::is_benign_code("NO_NOTE"));
  // A problem without a code is not benign, so it stays among the blocking ones below.
  EXPECT_FALSE(door::is_benign_code(std::nullopt));
  for (const char* code : {"NO_ROW", "BAD_PATH", "FILE_CHANGED", "FILE_MISSING", "FILE_NOT_REMOVED"})
    EXPECT_TRUE(door::is_file_code(std::string(code))) << code;
  for (const char* code : {"NO_PINS", "PINS_STALE", "PIN_POINTER", "PIN_MISDATED", "PIN_VANISHED", "PIN_DISAGREES",
                           "PIN_UNREADABLE", "PINS_OUT_OF_ORDER"})
    EXPECT_TRUE(door::is_pin_code(std::string(code))) << code;
  EXPECT_FALSE(door::is_file_code(std::nullopt));
  EXPECT_TRUE(door::is_record_problem(DoorProblem{std::nullopt, std::nullopt, std::nullopt, "no code"}));

  const DoorProblem changed{"FILE_CHANGED", std::nullopt, "a.md", "a.md: changed"};
  const DoorProblem chain{"CHAIN_BROKEN", 4, std::nullopt, "row 4: chain broken"};
  const DoorProblem tip{"UNSEALED_TIP", 2, "b.md", "row 2: unsealed"};
  const DoorProblem bare{std::nullopt, std::nullopt, std::nullopt, "could not compare"};
  // The file problem moves to the end, while the other three keep the order they were given in.
  EXPECT_EQ(door::records_first({changed, chain, tip, bare}), (door::DoorProblems{chain, tip, bare, changed}));
  // Only the unsealed tip is dropped as benign, and the rest come out with record problems first.
  EXPECT_EQ(door::blocking_of({changed, tip, chain, bare}), (door::DoorProblems{chain, bare, changed}));
  door::DoorProblems joined{changed};
  // Both copies of changed are already held, so one problem grows to three: chain, and the one
  // that differs from changed in its text alone.
  door::add_new(joined, {changed, chain, changed, DoorProblem{"FILE_CHANGED", std::nullopt, "a.md", "other"}});
  EXPECT_EQ(joined.size(), 3u);
}

}  // namespace
}  // namespace door_testing
