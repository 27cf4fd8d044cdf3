#pragma once
// Standard input read straight from the process's descriptor 0, so that a read that fails
// (standard input is a folder, or was closed) is told apart from the end of the input: the
// buffer throws std::system_error instead of ending the text early.
#include <array>
#include <streambuf>

namespace seal {

// Checks that descriptor 0 is open. When it is closed, holds its place with the null device,
// so that no file the program opens later is ever taken for its standard input, and gives
// EBADF; else 0. Called once at a program's entry.
int hold_standard_input_place();

class StandardInputBuffer : public std::streambuf {
 public:
  // Made once at a program's entry. When descriptor 0 is closed, it says so at the first
  // read, and meanwhile holds the descriptor's place with the null device, so that no file
  // the program opens later is ever taken for its standard input.
  StandardInputBuffer();
  // The same over what hold_standard_input_place() gave at the entry, for a program that
  // makes the buffer only when a command reads standard input.
  explicit StandardInputBuffer(int closed_error) : closed_error_(closed_error) {}

 protected:
  int_type underflow() override;

 private:
  int closed_error_ = 0;
  // Not cleared: only bytes a read put there are handed out. Clearing it first touched
  // sixteen pages of every command's stack, most of which never read standard input.
  std::array<char, 65536> buffer_;
};

}  // namespace seal
