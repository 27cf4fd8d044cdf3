#pragma once
// Everything the seal program writes goes through one Output: plain lines on its standard
// output and error, or, under --json, held and given back as one result object.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/cli/text_ends.h"
#include "seal/core/problem.h"

namespace seal::cli {

class Output {
 public:
  Output(TextSink& out, TextSink& err, bool json) : out_(out), err_(err), json_(json) {}
  // Over two streams, for a run inside another program or a test.
  Output(std::ostream& out, std::ostream& err, bool json)
      : stream_out_(out), stream_err_(err), out_(*stream_out_), err_(*stream_err_), json_(json) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool json() const { return json_; }
  // A plain line on standard output.
  void line(std::string_view text);
  // A line whose first word is the verdict (OK, FAIL, ALLOW, ...).
  void verdict(std::string_view text);
  // "<CODE>: <sentence>" for one problem.
  void problem(const Problem& p);
  // Bytes on standard output with nothing added (anything before is flushed first).
  void raw(std::string_view bytes);
  // A line on standard error.
  void error(std::string_view text);
  void refused(std::string_view sentence) { error("refused: " + std::string(sentence)); }

  // The one result object, written with its line ending, for a run that ended with code.
  void finish_json(const std::optional<std::string>& command, int code);
  // Asks that the process end at once once the run's output is written (the gate past its
  // deadline, whose check may still be running).
  void end_at_once() { end_at_once_ = true; }
  bool ending_at_once() const { return end_at_once_; }

 private:
  std::optional<StreamSink> stream_out_, stream_err_;  // set only over streams
  TextSink& out_;
  TextSink& err_;
  bool json_;
  std::string held_out_;
  std::vector<std::string> held_err_;
  std::optional<std::string> verdict_;
  std::vector<Problem> problems_;
  bool end_at_once_ = false;
};

// A note path as it may be shown to a person: as given when every character prints, else
// in the quoted form, so a path can never carry a terminal escape.
std::string shown_path(std::string_view path);

// JSON with keys sorted, ", " and ": " between items, every character outside ASCII written
// as a \u escape: the form of the result object.
std::string ascii_json(const nlohmann::json& value);
// The same with the keys in the order the value holds them.
std::string ascii_json(const nlohmann::ordered_json& value);

}  // namespace seal::cli
