/*
 * Carries what a command prints, in one of two modes. In plain mode text goes to the streams as it
 * comes; in JSON mode it is held, and nothing appears until finish_json writes it all as one
 * object, so that call must come last. Verdicts and problems are recorded in both modes and also
 * printed through line.
 */
#include "seal/cli/output.h"

#include "seal/core/json_text.h"
#include "seal/core/quoted.h"
#include "seal/ledger/text_form.h"

namespace seal::cli {
namespace {

// A JSON string in ASCII, as python's json.dumps writes one; bytes that are not UTF-8 are
// shown as U+FFFD first.
void append_ascii_text(std::string& out, std::string_view text) {
  // The replaced copy is a temporary that lives until this call ends, which is long enough for the
  // view of it.
  append_json_text(out, valid_utf8(text) ? text : std::string_view(utf8_replacing(text)), JsonText::ascii);
}

// One template serves both JSON types, so members keep the order of the type given: sorted by key
// for json, as inserted for ordered_json.
template <typename JsonValue>
void append_ascii_json(std::string& out, const JsonValue& v) {
  if (v.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out += ", ";
      first = false;
      append_ascii_text(out, key);
      out += ": ";
      append_ascii_json(out, member);
    }
    out.push_back('}');
  } else if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ", ";
      first = false;
      append_ascii_json(out, item);
    }
    out.push_back(']');
  } else if (v.is_string()) {
    append_ascii_text(out, v.template get_ref<const std::string&>());
  } else {
    // Numbers, booleans and null are left, and their dump is plain ASCII already.
    out += v.dump();
  }
}

}  // namespace

std::string ascii_json(const nlohmann::json& value) {
  std::string out;
  append_ascii_json(out, value);
  return out;
}

std::string ascii_json(const nlohmann::ordered_json& value) {
  std::string out;
  append_ascii_json(out, value);
  return out;
}

std::string shown_path(std::string_view path) { return all_printable(path) ? std::string(path) : quoted(path); }

void Output::line(std::string_view text) {
  if (json_) {
    held_out_.append(text).push_back('\n');
  } else {
    out_.write(printable(text));
    out_.write("\n");
  }
}

void Output::verdict(std::string_view text) {
  // Keeps the first word: "OK row 3 is in" gives "OK". A text with no space is kept whole.
  verdict_ = std::string(text.substr(0, text.find(' ')));
  line(text);
}

void Output::problem(const Problem& p) {
  problems_.push_back(p);
  line(p.line());
}

void Output::raw(std::string_view bytes) {
  if (json_) {
    held_out_.append(bytes);
  } else {
    out_.flush();
    out_.write(bytes);
    out_.flush();
  }
}

void Output::error(std::string_view text) {
  if (json_) {
    held_err_.emplace_back(text);
  } else {
    // Flushes the output first, so that on a shared terminal the error comes after the lines
    // printed before it.
    out_.flush();
    err_.write(printable(text));
    err_.write("\n");
    err_.flush();
  }
}

void Output::finish_json(const std::optional<std::string>& command, int code) {
  // Made as arrays from the start, so that a list with nothing in it is written as [] and not
  // null.
  nlohmann::json lines = nlohmann::json::array(), objects = nlohmann::json::array(), problems = nlohmann::json::array();
  std::string text = utf8_replacing(held_out_);
  std::size_t from = 0;
  // "a\nb\n" gives the lines "a" and "b": the loop stops at the end of the text, so a closing line
  // feed adds no empty line.
  while (from < text.size()) {
    std::size_t lf = text.find('\n', from);
    std::string one = text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
    // A line that parses as JSON goes into objects and stays in lines as well. Parsing is told not
    // to throw, so a line that merely starts with a bracket is left as text.
    if (!one.empty() && (one[0] == '{' || one[0] == '[')) {
      auto value = nlohmann::json::parse(one, nullptr, false);
      if (!value.is_discarded()) objects.push_back(std::move(value));
    }
    lines.push_back(std::move(one));
    if (lf == std::string::npos) break;
    from = lf + 1;
  }
  for (const auto& p : problems_) problems.push_back({{"code", p.code}, {"sentence", p.message}});
  nlohmann::json result = {
      {"command", command ? nlohmann::json(*command) : nlohmann::json(nullptr)},
      {"errors", held_err_},
      {"exit", code},
      {"kind", "seal_result"},
      {"lines", lines},
      {"objects", objects},
      {"ok", code == 0},
      {"problems", problems},
      {"v", 1},
      {"verdict", verdict_ ? nlohmann::json(*verdict_) : nlohmann::json(nullptr)},
  };
  out_.write(ascii_json(result));
  out_.write("\n");
  out_.flush();
  err_.flush();
}

}  // namespace seal::cli
