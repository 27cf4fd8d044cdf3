/*
 * Maps the names callers give to full fact paths, and makes a path from a subject when no name is
 * given. fact_rel normalises first and judges afterwards, so the rules in good_name apply to the
 * bare name with its suffix. new_name builds its slug from characters those rules already accept.
 */
#include "desktop/pelorin_desktop/memory/fact_name.h"

#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::memory {
namespace {

constexpr std::string_view FACTS_SHORT = "facts/";
constexpr std::string_view SUFFIX = ".md";
constexpr std::size_t STEM_MAX = 100;
constexpr std::size_t SLUG_MAX = 60;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool good_name(std::string_view name) {
  // At least one character must precede the suffix, which is what makes stem[0] below valid.
  if (name.size() < SUFFIX.size() + 1 || !name.ends_with(SUFFIX)) return false;
  const std::string_view stem = name.substr(0, name.size() - SUFFIX.size());
  if (stem.size() > STEM_MAX || !ascii_alnum(stem[0])) return false;
  for (char c : stem) {
    if (!ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return name.find("..") == std::string_view::npos;
}

}  // namespace

std::string fact_rel(std::string_view given) {
  std::string name = strip_space(given);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // Only one prefix is removed, so any slash still left makes good_name refuse the name.
  if (name.starts_with(FACTS)) {
    name.erase(0, FACTS.size());
  } else if (name.starts_with(FACTS_SHORT)) {
    name.erase(0, FACTS_SHORT.size());
  }
  if (!name.ends_with(SUFFIX)) name += SUFFIX;
  if (!good_name(name)) {
    throw Refused(quoted_literal(name) +
                  " is not a fact file name: use letters, digits, dots, hyphens and underscores");
  }
  return std::string(FACTS) + name;
}

std::string new_name(std::string_view subject, const std::set<std::string, std::less<>>& listed) {
  // Each byte outside a-z and 0-9 joins a run that becomes one hyphen: "Café Plans" gives
  // "caf-plans".
  const std::string folded = casefold(strip_space(subject));
  std::string slug;
  bool in_run = false;
  for (char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
      in_run = false;
    } else if (!in_run) {
      slug += '-';
      in_run = true;
    }
  }
  const std::size_t first = slug.find_first_not_of('-');
  slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of('-') - first + 1);
  slug = slug.substr(0, SLUG_MAX);
  // A subject with no ASCII letter or digit leaves nothing after the hyphens are trimmed.
  if (slug.empty()) slug = "fact";
  std::string path = std::string(FACTS) + slug + std::string(SUFFIX);
  for (int n = 2; listed.contains(path); ++n) {
    path = std::string(FACTS) + slug + "-" + std::to_string(n) + std::string(SUFFIX);
  }
  return path;
}

}  // namespace desktop::memory
