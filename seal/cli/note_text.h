#pragma once
// What the write and correct commands print, and where their text comes from.
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "seal/cli/command.h"
#include "seal/core/refused.h"
#include "seal/core/utf8.h"
#include "seal/platform/link_safety.h"

namespace seal::cli {

// TEXT when given, else all of standard input. A read of standard input that fails is not
// text, and neither are bytes that are not UTF-8 (a note's bytes are its text in UTF-8):
// both are refused before anything is written.
inline std::string note_text(Context& ctx) {
  std::string text;
  if (auto given = ctx.args.get("TEXT")) {
    text = *given;
  } else {
    try {
      text.assign(std::istreambuf_iterator<char>(&ctx.in.buffer()), std::istreambuf_iterator<char>());
    } catch (const std::system_error& e) {
      throw Refused("standard input could not be read (" + error_text(e.code()) + "), so nothing was written");
    }
  }
  if (!is_strict_utf8(text)) throw Refused("the note's text is not UTF-8, so nothing was written");
  return text;
}

// " (unsealed, store is paused)" for a row written inside a pause.
inline std::string unsealed_mark(const Row& row) {
  auto mark = row.find("unsealed");
  return mark != row.end() && truthy(*mark) ? " (unsealed, store is paused)" : "";
}

// "<the row's path> chain <the row's chain>", the path in its printable form.
inline std::string path_and_chain(const Row& row) {
  return shown_path(row["path"].get<std::string>()) + " chain " + row["chain"].get<std::string>();
}

}  // namespace seal::cli
