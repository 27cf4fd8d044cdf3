// The flat table a read for the notes alone keeps each note's newest row in: every path found
// again after the table grows and its path text spills into later blocks, and a copy that
// goes on alone after the table it was made from is gone.
#include "seal/verify/note_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace seal::testing {
namespace {

std::string path_of(int i) { return "folder " + std::to_string(i % 13) + "/note number " + std::to_string(i) + ".md"; }

TEST(NoteTable, FindsEveryPathAndACopyGoesOnAlone) {
  auto table = std::make_unique<NoteTable>();
  const std::string longest(10000, 'x');  // longer than any block before it
  std::vector<std::string> paths;
  for (int i = 0; i < 2000; ++i) paths.push_back(path_of(i));
  paths.push_back(longest);
  paths.push_back("");
  for (std::size_t i = 0; i < paths.size(); ++i)
    table->at(paths[i], NoteTable::hash_of(paths[i])).index = static_cast<std::int64_t>(i);
  // A path met again is the same entry.
  table->at(paths[5], NoteTable::hash_of(paths[5])).removed = true;
  EXPECT_EQ(table->size(), paths.size());

  NoteTable copy(*table);
  table.reset();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const NoteMarks* marks = copy.find(paths[i]);
    ASSERT_NE(marks, nullptr) << paths[i];
    EXPECT_EQ(marks->index, static_cast<std::int64_t>(i));
    EXPECT_EQ(marks->removed, i == 5);
  }
  EXPECT_EQ(copy.find("folder 1/note number 2001.md"), nullptr);
  std::size_t k = 0;
  copy.each([&](std::string_view path, const NoteMarks& marks) {
    ASSERT_LT(k, paths.size());
    EXPECT_EQ(path, paths[k]);  // in the order first met
    EXPECT_EQ(marks.index, static_cast<std::int64_t>(k));
    ++k;
  });
  EXPECT_EQ(k, paths.size());

  // Added to after the copy, each keeps its own.
  NoteTable second = copy;
  second.at("new.md", NoteTable::hash_of("new.md")).index = 7;
  EXPECT_EQ(copy.find("new.md"), nullptr);
  ASSERT_NE(second.find("new.md"), nullptr);
  EXPECT_EQ(second.find(longest)->index, static_cast<std::int64_t>(paths.size() - 2));
}

}  // namespace
}  // namespace seal::testing
