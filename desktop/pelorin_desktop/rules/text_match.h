#pragma once
// The match of a text against the rules: both the phrase and the text are case folded in full
// and their runs of white space made one space; a rule is broken when its phrase occurs
// anywhere in the text, with no word boundaries and no other normalisation.
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/rules/rules_file.h"

namespace desktop::rules {

// The text case folded (the sharp s to "ss") with every run of white space one space and none
// at either end. The text must be UTF-8 (refused otherwise).
std::string normalise(std::string_view text);

struct Verdict {
  // The rules the text breaks, in file order.
  std::vector<Rule> broken;
  bool ok() const { return broken.empty(); }
  // "OK", or one "BLOCK: rule {id} "{phrase}": {reason}" a broken rule, as stored.
  std::vector<std::string> lines() const;
};

// The rules that are on and whose normalised phrase is not empty and occurs in the normalised
// text.
Verdict check(std::string_view text, const std::vector<Rule>& rules);

// The same on a text normalised already, taking every rule as on when all_on is set.
Verdict check_normalised(std::string_view normalised_text, const std::vector<Rule>& rules, bool all_on = false);

}  // namespace desktop::rules
