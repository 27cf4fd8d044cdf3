#pragma once
// Fact file names: the full path a fact's name stands for, and the name a new fact gets from
// its subject.
#include <set>
#include <string>
#include <string_view>

namespace desktop::memory {

// "memory/facts/<name>.md" for a bare file name, the same after "facts/", or the full path;
// Refused when the name breaks the name rules.
std::string fact_rel(std::string_view name);

// The path a new fact about subject gets: a slug of the case-folded subject, with "-2", "-3"
// and so on added while a listed fact holds that path.
std::string new_name(std::string_view subject, const std::set<std::string, std::less<>>& listed);

}  // namespace desktop::memory
