#pragma once
// Standard input read straight from the process's descriptor 0, so that a read that fails
// (standard input is a folder, or was closed) is told apart from the end of the input: the
// buffer throws std::system_error instead of ending the text early.
#include <array>
#include <streambuf>

namespace seal {

class StandardInputBuffer : public std::streambuf {
 public:
  // Made once at a program's entry. When descriptor 0 is closed, it says so at the first
  // read, and meanwhile holds the descriptor's place with the null device, so that no file
  // the program opens later is ever taken for its standard input.
  StandardInputBuffer();

 protected:
  int_type underflow() override;

 private:
  int closed_error_ = 0;
  // Not cleared: only bytes a read put there are handed out. Clearing it first touched
  // sixteen pages of every command's stack, most of which never read standard input.
  std::array<char, 65536> buffer_;
};

}  // namespace seal
