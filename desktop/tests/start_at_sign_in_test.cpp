// Start at sign-in against a registry the test holds: the rules for each system, the refresh of
// a value an earlier version wrote, and its comparison with Windows's leniency for paths.
#include "desktop/pelorin_desktop/install_check/start_at_sign_in.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/install_check/user_run_key.h"

namespace desktop::testing {
namespace {

using autostart::Place;

// A Run key in memory: its one value, the writes made, and a failure to raise when set.
class FakeRunKey : public autostart::RunKey {
 public:
  // No value and an empty string are different states: nullopt stands for a Run key that holds no
  // entry at all.
  std::optional<std::string> value;
  int writes = 0;
  int removes = 0;
  // While this is set, every operation throws before it counts or changes anything, so writes and
  // removes count only the steps that succeeded.
  std::optional<std::string> fails;

  std::optional<std::string> read() override {
    if (fails) throw autostart::RegistryError(*fails);
    return value;
  }
  void write(const std::string& data) override {
    if (fails) throw autostart::RegistryError(*fails);
    ++writes;
    value = data;
  }
  void remove() override {
    if (fails) throw autostart::RegistryError(*fails);
    ++removes;
    value.reset();
  }
};

const std::string SIGN_IN_PROGRAM = R"(C:\Program Files\Pelorin\pelorin.exe)";
const std::string SIGN_IN_VALUE = "\"" + SIGN_IN_PROGRAM + "\" --background";

// The defaults describe an installed program on Windows, so the Windows rules can be tested on any
// system. Place keeps a pointer to the key, so the key must outlive it.
Place sign_in_place(FakeRunKey& key, System system = System::windows, bool installed = true) {
  return {.system = system, .installed = installed, .program = SIGN_IN_PROGRAM, .key = &key};
}

TEST(StartAtSignIn, TheValueNamesTheProgramInQuotesWithTheQuietStart) {
  EXPECT_EQ(autostart::run_value(SIGN_IN_PROGRAM), SIGN_IN_VALUE);
}

TEST(StartAtSignIn, OffWindowsNothingIsBuiltAndNothingWritten) {
  FakeRunKey key;
  // The key already holds the right value, so an is_on of nullopt below must come from the system
  // and not from an empty key, and a stray removal would be counted.
  key.value = SIGN_IN_VALUE;
  for (const System system : {System::other, System::macos}) {
    const Place elsewhere = sign_in_place(key, system);
    for (const bool on : {true, false}) {
      EXPECT_EQ(autostart::set_on(on, elsewhere),
                (autostart::Answer{false, std::nullopt, std::string(autostart::NOT_BUILT)}));
    }
    EXPECT_EQ(autostart::is_on(elsewhere), std::nullopt);
    EXPECT_FALSE(autostart::refresh(elsewhere));
  }
  EXPECT_EQ(key.writes + key.removes, 0);
}

TEST(StartAtSignIn, SetOnWritesOrRemovesTheValueAndSaysWhy) {
  FakeRunKey key;
  // A program that is not installed is refused before the key is written, and the answer leaves
  // the on or off state unset.
  EXPECT_EQ(autostart::set_on(true, sign_in_place(key, System::windows, false)),
            (autostart::Answer{false, std::nullopt, std::string(autostart::NOT_INSTALLED)}));
  EXPECT_EQ(key.writes, 0);

  // False means the key was read and holds no value; nullopt, further down, means the state could
  // not be found out. Turning it off when it is already off still succeeds.
  EXPECT_EQ(autostart::is_on(sign_in_place(key)), false);
  EXPECT_EQ(autostart::set_on(false, sign_in_place(key)),
            (autostart::Answer{true, false, "This app will not start by itself when your computer starts."}));
  EXPECT_EQ(autostart::set_on(true, sign_in_place(key)),
            (autostart::Answer{true, true, "This app will start when your computer starts."}));
  EXPECT_EQ(key.value, SIGN_IN_VALUE);
  EXPECT_EQ(autostart::is_on(sign_in_place(key)), true);

  // From here each registry call throws. set_on puts the message at the end of its sentence, is_on
  // gives nullopt rather than false, and refresh reports no rewrite instead of letting the error
  // out.
  key.fails = "access denied";
  EXPECT_EQ(autostart::set_on(false, sign_in_place(key)),
            (autostart::Answer{false, std::nullopt,
                               "Could not change whether this app starts when your computer starts: access denied"}));
  EXPECT_EQ(autostart::is_on(sign_in_place(key)), std::nullopt);
  EXPECT_FALSE(autostart::refresh(sign_in_place(key)));
}

TEST(StartAtSignIn, RefreshRewritesOnlyAValueInAnotherForm) {
  struct Case {
    std::optional<std::string> value;
    bool rewritten;
  };
  // Letter case and slash direction in the program path don't matter, nor does the number of
  // spaces before the flag. The flag itself must match exactly, nothing may follow it, and the
  // quotes must close right after the path. The empty string is a value in the wrong form, so it
  // is rewritten, while a missing value is left missing.
  const std::vector<Case> cases{
      {std::nullopt, false},
      {SIGN_IN_VALUE, false},
      {R"("c:\program files\PELORIN\Pelorin.EXE" --background)", false},
      {R"("C:/Program Files/Pelorin/pelorin.exe" --background)", false},
      {R"("C:\Program Files\Pelorin\pelorin.exe"   --background)", false},
      {"\"" + SIGN_IN_PROGRAM + "\"", true},
      {"\"" + SIGN_IN_PROGRAM + "\" --BACKGROUND", true},
      {"\"" + SIGN_IN_PROGRAM + "\" --background --debug", true},
      {R"("C:\Program Files\Pelorin 1\pelorin.exe" --background)", true},
      {R"("C:\Program Files\Pelorin\pelorin.exe --background)", true},
      {R"(C:\Program Files\Pelorin\pelorin.exe --background)", true},
      {"", true},
  };
  for (const Case& c : cases) {
    // A new key for each case lets the count of writes be exactly 0 or 1.
    FakeRunKey key;
    key.value = c.value;
    EXPECT_EQ(autostart::refresh(sign_in_place(key)), c.rewritten) << c.value.value_or("(no value)");
    EXPECT_EQ(key.writes, c.rewritten ? 1 : 0);
    EXPECT_EQ(key.value, c.rewritten ? std::optional<std::string>(SIGN_IN_VALUE) : c.value) << "never created";
    // A missing value is never the same as the expected one, although refresh leaves it alone;
    // hence the extra test of c.value.
    EXPECT_EQ(autostart::same_run_value(c.value, SIGN_IN_VALUE), c.value && !c.rewritten);
  }
}

// A system with no registry: the real key raises the registry's own error for each step, so
// start at sign-in turns it into its sentence rather than failing some other way.
TEST(StartAtSignIn, TheRealKeyWithoutARegistrySaysSo) {
  autostart::UserRunKey key;
  const std::vector<std::function<void()>> steps{[&] { key.read(); }, [&] { key.write("x"); }, [&] { key.remove(); }};
  for (const auto& step : steps) {
    try {
      step();
      // This records a failure without throwing, so the loop goes on to the other steps. An
      // exception of another type would leave the loop and fail the test.
      ADD_FAILURE() << "no registry, yet the step went through";
    } catch (const autostart::RegistryError& e) {
      EXPECT_STREQ(e.what(), "this system has no registry");
    }
  }
  // System::windows is claimed here on a system without a registry, so that set_on gets past its
  // check of the system and reaches the real key's error.
  const Place place{.system = System::windows, .installed = true, .program = SIGN_IN_PROGRAM, .key = &key};
  EXPECT_EQ(autostart::is_on(place), std::nullopt);
  const autostart::Answer answer = autostart::set_on(true, place);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.line, std::string(autostart::NOT_CHANGED) + "this system has no registry");
}

}  // namespace
}  // namespace desktop::testing
