#pragma once
// The fact file's text: fields between two fences, an empty line, the body. Parsing reads the
// fenced form without judging values; rendering writes the one exact form.
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/memory/fact_fields.h"

namespace desktop::memory {

struct ParsedFact {
  Fields fields;  // as parsed: trimmed values, not checked
  std::string body;
};

// The fields and body of a fact file's text (every CR LF pair read as a line feed, as often as
// one is left), or Refused.
ParsedFact parse_fact(std::string_view text);

// The bytes of a fact file from checked fields (supersedes as its full path) and a checked body.
std::string render_fact(const Fields& fields, std::string_view body);

// A body for a write, normalised as parse_fact reads it back from the file: CR LF pairs made line
// feeds as parse_fact makes them, carriage returns at its end dropped with the line feed that
// follows them in the file, line feeds at both ends removed; Refused when it is not UTF-8 text,
// when nothing but white space is left or when it is longer than the most a body may be.
std::string check_body(std::string_view body);

}  // namespace desktop::memory
