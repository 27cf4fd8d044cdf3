#pragma once
// The strict JSON reader: standard JSON with three refusals of its own, each a desktop::Error
// of the refused kind:
//   NaN, Infinity or -Infinity anywhere: "it holds {name}, which is not JSON";
//   a key given twice in one object, at any depth: "it holds the key '{key}' twice in one object";
//   anything else that is not JSON (a trailing comma, a byte order mark, cut-off text, text
//   after the value, a text that is not UTF-8): "it is not readable JSON ({where it stopped})".
// It reads settings files and hook inputs as the agent tools read them, so a file it refuses
// is one the tool would refuse. Callers put the file's name before the sentence.
#include <nlohmann/json.hpp>
#include <string_view>

namespace desktop {

// Objects deeper than this are refused as not readable: nothing the program reads nests so.
inline constexpr int JSON_DEPTH_LIMIT = 512;

nlohmann::json strict_json(std::string_view text);

// The same reader for files the program reads, edits and writes back: every object keeps its
// keys in the order of the text, and every number is kept so that the writers put back the
// value read (a whole number too large for 64 bits as its digits, KEPT_NUMBER_SUBTYPE). A
// number past the largest double (1e999) is refused by both as not readable.
nlohmann::ordered_json strict_json_ordered(std::string_view text);

// A text as python's repr shows it: in single quotes (double quotes when it holds a single
// quote and no double one), with characters that do not print escaped.
std::string python_repr(std::string_view text);

}  // namespace desktop
