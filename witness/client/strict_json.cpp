/*
 * Reads one JSON value from bytes while refusing inputs that a plain parse would let through.
 * read_json checks the encoding first, then drives the library's event parser into StrictSax,
 * which builds the value as events arrive. StrictSax keeps a stack of pointers to the open
 * containers and, beside it, one set of seen keys for each open object. A callback that returns
 * false stops the parse, and the text left in failure becomes the message of the JsonRefused
 * thrown.
 */
#include "witness/client/strict_json.h"

#include <utf8proc.h>

#include <set>
#include <vector>

namespace witness::client {

namespace {

using json = nlohmann::json;

bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    utf8proc_int32_t cp = -1;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data() + i),
                                static_cast<utf8proc_ssize_t>(bytes.size() - i), &cp);
    // A negative length marks a bad sequence. Refusing zero as well means each pass moves forward,
    // so the loop must end.
    if (len <= 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// Builds the value while watching for repeated keys and nesting depth; the parser's own
// errors are kept so that a NaN or Infinity can be named.
class StrictSax : public nlohmann::json_sax<json> {
 public:
  explicit StrictSax(std::string_view text) : text_(text) {}

  json result;
  std::string failure;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override { return fail("holds a value JSON does not have"); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // The key is remembered until its value arrives, since the parser reports the two as separate
  // events. Repeats are judged within the innermost object only, so {"a":{"a":1}} passes and
  // {"a":1,"a":2} does not.
  bool key(string_t& k) override {
    auto& seen = keys_.back();
    if (!seen.insert(k).second) return fail("a key appears more than once");
    pending_key_ = k;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    // The parser stops at the first character it cannot place; see whether that starts
    // one of the non-numbers some writers emit.
    if (failure.empty()) {
      // The position counts characters already read, including the offending one. For "[NaN" it is
      // 2, so at is 1 and the rest starts with "NaN".
      std::size_t at = position == 0 ? 0 : position - 1;
      std::string_view rest = at < text_.size() ? text_.substr(at) : std::string_view{};
      if (rest.starts_with("NaN")) {
        failure = "holds NaN, which is not a JSON number";
      } else if (rest.starts_with("Infinity")) {
        bool negative = at > 0 && text_[at - 1] == '-';
        failure =
            negative ? "holds -Infinity, which is not a JSON number" : "holds Infinity, which is not a JSON number";
      } else {
        failure = "is not valid JSON";
      }
    }
    return false;
  }

 private:
  bool fail(std::string reason) {
    failure = std::move(reason);
    return false;
  }

  bool put(json v) {
    if (stack_.empty()) {
      result = std::move(v);
    } else if (stack_.back()->is_object()) {
      (*stack_.back())[pending_key_] = std::move(v);
    } else {
      stack_.back()->push_back(std::move(v));
    }
    return true;
  }

  // Stores a new container and returns its address inside the tree. That address holds while the
  // container is open, because events go to the innermost container and its parent gets no new
  // element until it closes.
  json* place(json v) {
    if (stack_.empty()) {
      result = std::move(v);
      return &result;
    }
    json& parent = *stack_.back();
    if (parent.is_object()) {
      parent[pending_key_] = std::move(v);
      return &parent[pending_key_];
    }
    parent.push_back(std::move(v));
    return &parent.back();
  }

  bool open(json v) {
    // The check comes before the push, so 128 open containers are allowed and the 129th is
    // refused.
    if (stack_.size() >= JSON_MAX_DEPTH) return fail("is nested too deeply");
    bool is_object = v.is_object();
    stack_.push_back(place(std::move(v)));
    if (is_object) keys_.emplace_back();
    return true;
  }

  bool close() {
    if (stack_.back()->is_object()) keys_.pop_back();
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  std::vector<json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
};

}  // namespace

json read_json(std::string_view bytes) {
  if (!valid_utf8(bytes)) throw JsonRefused("is not UTF-8");
  // The library's parser skips a leading byte order mark by itself, so it has to be caught before
  // parsing.
  if (bytes.starts_with("\xEF\xBB\xBF")) throw JsonRefused("starts with a byte order mark");
  StrictSax sax(bytes);
  // The true asks for the whole input to be consumed, so text after the value is an error; the
  // false keeps comments from being accepted.
  bool ok = json::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) throw JsonRefused(sax.failure.empty() ? "is not valid JSON" : sax.failure);
  return std::move(sax.result);
}

}  // namespace witness::client
