#pragma once
// Where the seal program's text goes and where a command's standard input comes from: streams,
// for a run inside a test or another program, or the process's own descriptors, for the
// program itself. The program builds no stream unless a command reads standard input: a
// stream builds the C++ locale, a good part of a short command's start.
#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "seal/platform/standard_input.h"
#include "seal/platform/standard_output.h"

namespace seal::cli {

// Bytes out, as they are given.
class TextSink {
 public:
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;

 protected:
  ~TextSink() = default;
};

class StreamSink final : public TextSink {
 public:
  explicit StreamSink(std::ostream& stream) : stream_(stream) {}
  void write(std::string_view bytes) override {
    stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void flush() override { stream_.flush(); }

 private:
  std::ostream& stream_;
};

// One of the process's descriptors (1 or 2).
class DescriptorSink final : public TextSink {
 public:
  explicit DescriptorSink(int fd) : text_(fd) {}
  void write(std::string_view bytes) override { text_.write(bytes); }
  void flush() override { text_.flush(); }

 private:
  DescriptorText text_;
};

// Standard input, as a buffer made when a command first reads it.
class TextSource {
 public:
  virtual std::streambuf& buffer() = 0;

 protected:
  ~TextSource() = default;
};

class StreamSource final : public TextSource {
 public:
  explicit StreamSource(std::istream& stream) : stream_(stream) {}
  std::streambuf& buffer() override { return *stream_.rdbuf(); }

 private:
  std::istream& stream_;
};

// The process's descriptor 0. closed_error is what hold_standard_input_place() gave at the
// program's entry, before any file was opened.
class StandardInputSource final : public TextSource {
 public:
  explicit StandardInputSource(int closed_error) : closed_error_(closed_error) {}
  std::streambuf& buffer() override {
    if (!buffer_) buffer_.emplace(closed_error_);
    return *buffer_;
  }

 private:
  int closed_error_;
  std::optional<StandardInputBuffer> buffer_;
};

}  // namespace seal::cli
