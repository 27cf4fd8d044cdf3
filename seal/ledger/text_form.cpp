/*
 * Turns JSON values into the store text form, and tests or repairs UTF-8. canonical and
 * detail::append_json both go through append_value, which calls itself for lists and objects and
 * hands keys and strings to detail::append_text. row_texts builds its two texts from the same two
 * functions, so its bytes agree with canonical's for the same row. valid_utf8 and utf8_replacing
 * share utf8_sequence, while the writing side leaves the UTF-8 test to append_json_text. No state
 * is kept between calls.
 */
#include "seal/ledger/text_form.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "seal/core/json_text.h"
#include "seal/core/refused.h"

namespace seal {
namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is ill-formed.
// On failure *valid_prefix is the number of bytes that began a sequence that could still
// have been valid (at least 1), so a reader can replace them with one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* valid_prefix) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t need;
  // lo and hi bound the second byte only; later bytes take the full 80 to BF. The narrower bounds
  // after E0 and F0 shut out overlong forms, and the one after F4 shuts out anything above
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only begin an overlong form.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    if (valid_prefix) *valid_prefix = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    unsigned char d = b(i + k);
    unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (d < l || d > h) break;
  }
  // k stops at the first byte that does not fit. E2 82 AC runs to k = 3 and gives length 3; E2 82
  // 41 stops at k = 2, so the valid prefix is 2 and 41 is read afresh as its own character.
  if (k == need + 1) return need + 1;
  if (valid_prefix) *valid_prefix = k;
  return 0;
}

void append_value(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // nlohmann's object is a std::map ordered by byte-wise key comparison, which for UTF-8
      // is the same as code point order.
      for (const auto& [key, member] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        detail::append_text(out, key);
        out.push_back(':');
        append_value(out, member);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string:
      detail::append_text(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // The JSON library prints NaN and infinity as null, which would silently write a different
      // value, so they are refused before dump.
      if (!std::isfinite(d)) throw Refused("the store text form cannot hold a number that is not finite");
      out += v.dump();
      return;
    }
    default:
      throw Refused("the store text form cannot hold this value");
  }
}

}  // namespace

namespace detail {

void append_text(std::string& out, std::string_view text) {
  if (!append_json_text(out, text, JsonText::utf8))
    throw Refused("the store text form holds only text with a UTF-8 form");
}

void append_json(std::string& out, const Json& value) { append_value(out, value); }

}  // namespace detail

std::string canonical(const Json& value) {
  std::string out;
  out.reserve(256);
  append_value(out, value);
  return out;
}

std::pair<std::string, std::string> row_texts(const Json& row) {
  if (!row.is_object()) throw Refused("a row is a JSON object");
  std::string before, after, chain;
  bool has_chain = false;
  for (const auto& [key, member] : row.items()) {
    // Keys arrive in byte order, so one pass sorts them into the parts on either side of "chain",
    // each with its own inner commas. For {"a":1,"chain":"x","prev":"y"}, before is "a":1 and
    // after is "prev":"y"; chain holds the value alone, without its key.
    int order = key.compare("chain");
    std::string& part = order < 0 ? before : (order == 0 ? chain : after);
    if (order == 0) {
      has_chain = true;
      append_value(part, member);
      continue;
    }
    if (!part.empty()) part.push_back(',');
    detail::append_text(part, key);
    part.push_back(':');
    append_value(part, member);
  }
  std::string without;
  without.reserve(before.size() + after.size() + 3);
  without.push_back('{');
  without += before;
  // The joining comma belongs only between two parts that both have members; with either one empty
  // it would stand next to a brace and break the JSON.
  if (!before.empty() && !after.empty()) without.push_back(',');
  without += after;
  without.push_back('}');
  if (!has_chain) return {without, without};
  std::string whole;
  whole.reserve(without.size() + chain.size() + 12);
  whole.push_back('{');
  whole += before;
  if (!before.empty()) whole.push_back(',');
  whole += "\"chain\":";
  whole += chain;
  if (!after.empty()) whole.push_back(',');
  whole += after;
  whole.push_back('}');
  return {whole, without};
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence(bytes, i, nullptr);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_replacing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t prefix = 1;
    std::size_t len = utf8_sequence(bytes, i, &prefix);
    if (len > 0) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // prefix is at least 1, so the loop moves on even over a byte that can begin nothing.
      i += prefix;
    }
  }
  return out;
}

}  // namespace seal
