/*
 * Checks whether a path is judged to lie inside a folder, using real folders and links on disk.
 * InsidePlaces lays out the same small scene for each test, and tables of InsideCase pair a path
 * and a folder with the expected answer. The first test uses the default way of resolving, which
 * follows a path as far as it exists; the second asks for all of it to be resolved, where anything
 * missing counts as inside.
 */
#include "seal/platform/inside.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// A folder "store" with "sub", a sibling "store2" whose name begins with the folder's, a link
// into the store from beside it and a link out of the store to the sibling.
struct InsidePlaces {
  // Members are initialised in the order declared, and base and root are built from the ones above
  // them, so this order must be kept.
  ScratchFolder scratch;
  fs::path base = scratch.path();
  fs::path root = base / "store";
  InsidePlaces() {
    fs::create_directories(root / "sub");
    fs::create_directories(base / "store2");
    fs::create_directory_symlink(root / "sub", base / "alias");
    fs::create_directory_symlink(base / "store2", root / "out");
  }
};

struct InsideCase {
  std::string what;
  fs::path path, folder;
  bool in;
};

TEST(Inside, PlacesResolvedAsFarAsTheyExist) {
  InsidePlaces at;
  // The same places named from the working folder, through as many ".." as it takes.
  const fs::path relative_root = fs::relative(at.root, fs::current_path());
  ASSERT_TRUE(relative_root.is_relative());
  // Names are compared part by part, so store2 is not in store. In x/../../cp.json the first ".."
  // undoes x, though x does not exist, and the second leaves the store.
  const std::vector<InsideCase> cases = {
      {"the folder itself", at.root, at.root, true},
      {"the folder with a trailing separator", at.root, at.root.string() + "/", true},
      {"a file directly in it", at.root / "cp.json", at.root, true},
      {"a place not made yet deep below it", at.root / "x" / "y" / "cp.json", at.root, true},
      {"a name that only begins with the folder's", at.base / "store2" / "cp.json", at.root, false},
      {"the folder's parent", at.base, at.root, false},
      {"a file beside the folder", at.base / "cp.json", at.root, false},
      {"a '..' that stays within", at.root / "sub" / ".." / "cp.json", at.root, true},
      {"a '..' that climbs out", at.root / "x" / ".." / ".." / "cp.json", at.root, false},
      {"a relative path inside", relative_root / "cp.json", at.root, true},
      {"a relative path outside", relative_root / ".." / "cp.json", at.root, false},
      {"a relative folder", at.root / "sub", relative_root, true},
      {"a link from outside into the folder", at.base / "alias" / "cp.json", at.root, true},
      {"a link inside that leads out", at.root / "out" / "cp.json", at.root, false},
      {"a folder named through a link", at.root / "sub" / "cp.json", at.base / "alias", true},
      {"a folder not made yet", at.base / "later" / "cp.json", at.base / "later", true},
  };
  for (const InsideCase& c : cases)
    EXPECT_EQ(inside(c.path, c.folder), c.in) << c.what << ": " << c.path << " in " << c.folder;
}

TEST(Inside, ResolvingAllOfItTakesWhatIsMissingAsInside) {
  InsidePlaces at;
  // Here sub/../.. ends at the store's parent, so it is outside. The store2 row shows the cautious
  // side: it exists, but the folder it is compared with does not, so the answer is still inside.
  const std::vector<InsideCase> cases = {
      {"the folder itself", at.root, at.root, true},
      {"a folder below it", at.root / "sub", at.root, true},
      {"a name that only begins with the folder's", at.base / "store2", at.root, false},
      {"a link from outside into the folder", at.base / "alias", at.root, true},
      {"a link inside that leads out", at.root / "out", at.root, false},
      {"a '..' that climbs out", at.root / "sub" / ".." / "..", at.root, false},
      // What cannot be resolved is never trusted to lie outside.
      {"a missing path", at.base / "missing", at.root, true},
      {"a missing folder", at.base / "store2", at.base / "missing", true},
  };
  for (const InsideCase& c : cases)
    EXPECT_EQ(inside(c.path, c.folder, Resolving::all_of_it), c.in) << c.what << ": " << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace seal
