/*
 * Asks a question on standard output and accepts only the full word yes from the given input.
 */
#include "desktop/pelorin_desktop/app/terminal_answer.h"

#include <iostream>
#include <string>

namespace desktop {

bool typed_yes(std::string_view answer) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!answer.empty() && blank(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && blank(answer.back())) answer.remove_suffix(1);
  std::string lowered(answer);
  for (char& c : lowered) {
    // Only ASCII letters are lowered, whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered == "yes";
}

bool ask_yes(std::string_view question, std::istream& input) {
  std::cout << question << std::flush;
  std::string answer;
  // A yes closed by the end of input instead of a line end is still read, and counts.
  if (!std::getline(input, answer)) answer.clear();
  // The person's line end is not echoed back when input ends without one.
  if (input.eof()) std::cout << "\n" << std::flush;
  return typed_yes(answer);
}

}  // namespace desktop
