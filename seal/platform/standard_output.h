#pragma once
// The program's own standard output and error, written straight to their descriptors. A
// stream over them would build the C++ locale as the program starts, a good part of a short
// command's start, for text that is only ever bytes.
#include <string>
#include <string_view>

namespace seal {

// Bytes for one of the process's descriptors, held until flush() or until enough are held to
// be worth a write; on a terminal each line goes out as it ends, as the C library does for its
// standard output. A write that fails (the descriptor is closed) is dropped, as a stream drops
// it. What is still held is written when the object ends.
class DescriptorText {
 public:
  explicit DescriptorText(int fd) : fd_(fd) {}
  ~DescriptorText() { flush(); }
  DescriptorText(const DescriptorText&) = delete;
  DescriptorText& operator=(const DescriptorText&) = delete;

  void write(std::string_view bytes);
  void flush();

 private:
  void write_through(std::string_view bytes);

  int fd_;
  int terminal_ = -1;  // looked at with the first write
  bool failed_ = false;
  std::string held_;
};

}  // namespace seal
