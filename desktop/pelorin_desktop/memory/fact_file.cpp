#include "desktop/pelorin_desktop/memory/fact_file.h"

#include <vector>

#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"

namespace desktop::memory {
namespace {

std::vector<std::string_view> split_at_line_feeds(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) {
      // A final line feed ends the last line; it does not start an empty one.
      if (from < text.size() || lines.empty()) lines.push_back(text.substr(from));
      return lines;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
}

// "name: value" with optional white space around the name and the colon; the name of
// lower-case ASCII letters. False when the line is not in that form.
bool field_line(std::string_view line, std::string& name, std::string& value) {
  std::size_t at = skip_space(line, 0);
  const std::size_t name_from = at;
  while (at < line.size() && line[at] >= 'a' && line[at] <= 'z') ++at;
  if (at == name_from) return false;
  name.assign(line.substr(name_from, at - name_from));
  at = skip_space(line, at);
  if (at >= line.size() || line[at] != ':') return false;
  value = strip_space(line.substr(at + 1));
  return true;
}

bool known_field(std::string_view name) {
  if (name == OPTIONAL_FIELD) return true;
  for (std::string_view field : FIELDS) {
    if (field == name) return true;
  }
  return false;
}

}  // namespace

ParsedFact parse_fact(std::string_view given) {
  const std::string text = line_feeds_only(given);
  const std::vector<std::string_view> lines = split_at_line_feeds(text);
  if (strip_space(lines[0]) != FENCE) throw Refused("it does not start with a line of --- and its fields");
  ParsedFact fact;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    if (strip_space(lines[n]) == FENCE) {
      std::string body;
      for (std::size_t later = n + 1; later < lines.size(); ++later) {
        if (later > n + 1) body += '\n';
        body.append(lines[later]);
      }
      fact.body = strip_line_feeds(body);
      return fact;
    }
    std::string name;
    std::string value;
    if (!field_line(lines[n], name, value)) {
      throw Refused("line " + std::to_string(n + 1) + " of its fields is not in the form name: value");
    }
    if (!known_field(name)) throw Refused("it has a field " + name + " that a fact does not have");
    if (fact.fields.contains(name)) throw Refused("the field " + name + " is given twice");
    fact.fields.emplace(std::move(name), std::move(value));
  }
  throw Refused("its fields are not closed by a line of ---");
}

std::string render_fact(const Fields& fields, std::string_view body) {
  std::string out(FENCE);
  out += '\n';
  for (std::string_view key : FIELDS) {
    auto found = fields.find(key);
    out.append(key).append(": ").append(found == fields.end() ? std::string() : found->second) += '\n';
  }
  if (auto supersedes = fields.find(OPTIONAL_FIELD); supersedes != fields.end()) {
    std::string_view name = supersedes->second;
    if (name.starts_with(FACTS)) name.remove_prefix(FACTS.size());
    out.append(OPTIONAL_FIELD).append(": ").append(name) += '\n';
  }
  out.append(FENCE).append("\n\n");
  out += strip_line_feeds(body);
  out += '\n';
  return out;
}

std::string check_body(std::string_view given) {
  if (!is_utf8_text(given)) throw Refused("the fact itself must be text");
  // The body as it will stand in the file, before the line feed that ends it: so the text
  // checked is the text a read of the file gives back (a carriage return at its end meets that
  // line feed and is part of the line's end).
  std::string body = strip_line_feeds(line_feeds_only(std::string(given) + '\n'));
  if (!has_visible(body)) throw Refused("the fact itself is empty");
  if (char_count(body) > BODY_MAX) {
    throw Refused("the fact itself is longer than " + std::to_string(BODY_MAX) + " characters");
  }
  return body;
}

}  // namespace desktop::memory
