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

// The fields and body of a fact file's text (CR LF read as a line feed), or Refused.
ParsedFact parse_fact(std::string_view text);

// The bytes of a fact file from checked fields (supersedes as its full path) and a checked body.
std::string render_fact(const Fields& fields, std::string_view body);

// A body for a write: CR LF made line feeds, line feeds at both ends removed; Refused when
// nothing but white space is left or it is longer than the most a body may be.
std::string check_body(std::string_view body);

}  // namespace desktop::memory
