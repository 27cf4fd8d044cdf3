#pragma once
// The desktop library's one error family. Every failure it raises for the person or a caller to
// see is a desktop::Error carrying one plain sentence and what kind of failure it is; a program
// catches the base at its entry and turns the kind into its line and exit code.
#include <stdexcept>
#include <string>

namespace desktop {

enum class ErrorKind {
  // The input or the state of a file is not acceptable: nothing was done.
  refused,
  // A lock was not had within its wait.
  timed_out,
  // The operating system would not do or say what was asked.
  system,
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& sentence) : std::runtime_error(sentence), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

// The common kinds, spelt short at the place that raises them.
[[noreturn]] void refuse(const std::string& sentence);
[[noreturn]] void system_failure(const std::string& sentence);

}  // namespace desktop
