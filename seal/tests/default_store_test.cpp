// The default store and its pins folder, as the environment names them.
#include "seal/store/default_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "scratch_folder.h"
#include "seal/public/environment.h"
#include "seal/public/front_door.h"
#include "seal/public/seal.h"
#include "seal/store/first_namespace.h"
#include "seal/verify/removed_root.h"

namespace seal::testing {
namespace {

// Sets an environment variable for one test and puts back what was there.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvironmentValue() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultStore, FoldersComeFromTheEnvironmentWhenSetAndNotEmpty) {
  ScratchFolder scratch;
  {
    EnvironmentValue root("SEAL_ROOT", "");
    EnvironmentValue pins("SEAL_PINS", std::nullopt);
    EXPECT_EQ(default_store()->root, ".");
    EXPECT_EQ(default_pins(), "./pins");
  }
  EnvironmentValue root("SEAL_ROOT", scratch.path().string());
  {
    EnvironmentValue pins("SEAL_PINS", "");
    EXPECT_EQ(default_store()->root, scratch.path());
    EXPECT_EQ(default_pins(), (scratch.path() / "pins").string());
  }
  EnvironmentValue pins("SEAL_PINS", "/elsewhere/pins");
  EXPECT_EQ(default_pins(), "/elsewhere/pins");
}

TEST(DefaultStore, APinsFolderHoldsAPinOnlyWithAPinNamedFile) {
  ScratchFolder scratch;
  EnvironmentValue pins("SEAL_PINS", std::nullopt);
  StoreCore store(scratch.path());
  EXPECT_EQ(default_pins_held(store), std::nullopt);  // no folder
  std::filesystem::create_directories(scratch.path() / "pins");
  write_text(scratch.path() / "pins" / "pin-.jso", "");
  write_text(scratch.path() / "pins" / "latest.json", "");
  EXPECT_EQ(default_pins_held(store), std::nullopt);
  write_text(scratch.path() / "pins" / "pin-2026-10-17T090000Z.json", "{}");
  EXPECT_EQ(default_pins_held(store), (scratch.path() / "pins").string());
}

// The entry reads the environment once into the store's settings; below it only those count,
// whatever the environment says by then.
TEST(DefaultStore, BelowTheEntryOnlyTheSettingsHandedDownCount) {
  ScratchFolder scratch;
  EnvironmentValue pins("SEAL_PINS", "/from/the/environment/pins");
  EnvironmentValue receipts("SEAL_RECEIPTS", "/from/the/environment/receipts");
  EnvironmentValue cadence("SEAL_PIN_INTERVAL_SECONDS", "60");
  EXPECT_EQ(settings_from_environment().pins, "/from/the/environment/pins");
  EXPECT_EQ(settings_from_environment().receipts, "/from/the/environment/receipts");
  EXPECT_EQ(settings_from_environment().cadence, "60");
  EXPECT_EQ(default_store()->settings->pins, "/from/the/environment/pins");

  StoreCore store(scratch.path());
  EXPECT_EQ(witness_folders(store), (WitnessFolders{scratch.path() / "pins", std::nullopt}));
  store.settings = StoreSettings{.pins = scratch.path() / "handed", .receipts = scratch.path() / "receipts"};
  EXPECT_EQ(witness_folders(store), (WitnessFolders{scratch.path() / "handed", scratch.path() / "receipts"}));
  std::filesystem::create_directories(scratch.path() / "handed");
  write_text(scratch.path() / "handed" / "pin-2026-10-17T090000Z.json", "{}");
  EXPECT_EQ(default_pins_held(store), (scratch.path() / "handed").string());
  store.pins_dir = scratch.path() / "named";  // a folder the caller names wins over the setting
  EXPECT_EQ(witness_folders(store).first, scratch.path() / "named");
}

// The public interface reads the environment only for a folder or the default store: a Store
// carries the settings it was opened with, none of them read from the environment.
TEST(DefaultStore, APublicCallReadsTheEnvironmentOnlyForAFolderOrTheDefault) {
  ScratchFolder scratch;
  EnvironmentValue pins("SEAL_PINS", "/from/the/environment/pins");
  auto pins_seen = [](StoreCore& s) { return s.settings ? s.settings->pins : std::nullopt; };
  Store store(scratch.path());
  EXPECT_EQ(with_store(StoreRoot(store), pins_seen), std::nullopt);
  Store handed(scratch.path(), StoreOptions{.pins = "/handed/pins"});
  EXPECT_EQ(with_store(StoreRoot(handed), pins_seen), "/handed/pins");
  EXPECT_EQ(with_store(StoreRoot(scratch.path()), pins_seen), "/from/the/environment/pins");
}

TEST(DefaultStore, AMissingStoreFolderIsNeverAPass) {
  ScratchFolder scratch;
  StoreCore there(scratch.path());
  EXPECT_EQ(removed_root_problem(there.root), std::nullopt);
  StoreCore gone(scratch.path() / "gone");
  auto problem = removed_root_problem(gone.root);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->line(), "EMPTY_STORE: the store folder " + (scratch.path() / "gone").string() +
                                 " is not there; a removed store is never a pass");
  EXPECT_FALSE(problem->index);
  EXPECT_FALSE(problem->path);
}

}  // namespace
}  // namespace seal::testing
